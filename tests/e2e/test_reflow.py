"""The real page at larger text and zoom, in a wide window and at the window's minimum size:
at the desktop's text scaling 1.5 and 2.0, and at page zoom 200%, nothing of the page scrolls
sideways, lies beyond the window's sides or is cut off by its box, on either tab; the page
takes one column where two do not fit. The minimum size fits a 1024×600 screen with a panel
and the window's title bar."""

import json
import unittest

from page_flow_test import seed_cache
from zivra_run import AppTestCase, built_page, wait_for

TITLE = "זיברה · Tarvic."
# The window's smallest size, and the screen it must fit with a desktop panel (about 32 pixels)
# and a title bar (about 40).
MINIMUM = (800, 500)
SMALL_SCREEN = (1024, 600)
CHROME = 32 + 40
# The toolkit's font resolution for a text-scaling factor: 1024ths of 96 dpi times the factor.
DPI = 96 * 1024
SCENARIO = lambda key, name, mode: {
    "id": key, "name": name, "actuals": [], "actualsFile": None,
    "inputs": {"mode": mode, "symbol": "^GSPC", "startMonth": "2000-01", "endMonth": "2020-01"}}
# Two plans, so that the comparison is shown beside the historical results.
PLANS = {"version": 1, "activeId": "a", "compareId": "b",
         "assistant": {"model": "", "messages": []},
         "scenarios": [SCENARIO("a", "היסטורית ארוכה בשם ארוך", "historical"),
                       SCENARIO("b", "תחזית", "forecast")]}


class Reflow(AppTestCase):
    def measured(self, size, scale=1.0, zoom=100):
        app = self.launch_folder()
        built_page(app, "layout/reflow.js")
        seed_cache(str(app.cache))
        app.save_state(PLANS)
        (app.support / "windows.json").write_text(json.dumps(
            {"ZivraMainWindow": {"width": size[0], "height": size[1], "maximized": False,
                                 "zoom": zoom}}))
        if scale != 1.0:
            app.xsettings({"Xft/DPI": round(DPI * scale)})
        process = app.start()
        window = app.find_window(TITLE, timeout=60)
        self.assertIsNotNone(window, "no window")
        state = app.wait_state("reflow", timeout=120)
        self.assertIsNotNone(state, "the page never measured itself")
        geometry = app.geometry(window[0])
        self.assertEqual(geometry[2:], size)
        self.assertIsNone(process.poll())
        return state["reflow"]

    def check(self, size, scale=1.0, zoom=100):
        reflow = self.measured(size, scale, zoom)
        for tab, found in reflow.items():
            with self.subTest(size=size, scale=scale, zoom=zoom, tab=tab):
                # The page's own width shrinks by the factor: it really is larger.
                self.assertAlmostEqual(size[0] / found["width"], scale * zoom / 100, delta=0.1)
                self.assertLessEqual(found["scrollWidth"], found["clientWidth"], found)
                self.assertEqual(found["outside"], [], "beyond the window's sides")
                self.assertEqual(found["cut"], [], "cut off by their boxes")
                self.assertEqual(found["selects"], [], "select texts cut off")

    def test_larger_text_reflows_at_1280_and_at_the_minimum(self):
        for size in ((1280, 800), MINIMUM):
            for scale in (1.5, 2.0):
                self.check(size, scale=scale)

    def test_zoom_200_reflows_at_1280_and_at_the_minimum(self):
        for size in ((1280, 800), MINIMUM):
            self.check(size, zoom=200)

    def test_the_minimum_size_fits_a_small_screen(self):
        self.assertLessEqual(MINIMUM[0], SMALL_SCREEN[0])
        self.assertLessEqual(MINIMUM[1] + CHROME, SMALL_SCREEN[1])
        # The window cannot be made smaller than that, and can be made that small.
        app = self.launch_folder("plain")
        app.start()
        window = app.find_window(TITLE, timeout=60)
        self.assertIsNotNone(window, "no window")
        app.xdotool("windowsize", "--sync", window[0], "300", "200")
        self.assertIsNotNone(wait_for(lambda: app.geometry(window[0])[2:] == MINIMUM, 20,
                                      interval=0.5), app.geometry(window[0]))


if __name__ == "__main__":
    unittest.main()
