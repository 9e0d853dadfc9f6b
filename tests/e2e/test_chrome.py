"""The window's own chrome in the desktop's theme and the page's size: the menu bar legible
in a dark theme, the page larger with the desktop's text-scaling factor, and the zoom
shortcuts, whose zoom is kept with the window's size."""

import subprocess
import unittest

from zivra_run import AppTestCase, wait_for

TITLE = "זיברה · Tarvic."
# The toolkit's font resolution for a text-scaling factor of 1.5: 1024ths of 96 × 1.5 dpi.
SCALED_DPI = 147456


def grey(shot, box, measure):
    """A measure of the greyscale crop (width, height, x, y) of a screenshot, from 0 to 1."""
    out = subprocess.run(
        ["convert", str(shot), "-crop", "%dx%d+%d+%d" % box, "-colorspace", "Gray",
         "-format", "%%[fx:%s]" % measure, "info:"],
        capture_output=True, text=True, check=True).stdout
    return float(out)


class Chrome(AppTestCase):
    pages = "zoom"

    def started(self, app):
        # The width waited for is this launch's page's, which then counts the keys.
        (app.support / "state.json").unlink(missing_ok=True)
        process = app.start()
        window = app.find_window(TITLE)
        self.assertIsNotNone(window, "no window")
        self.assertIsNotNone(app.wait_state("width"), "the page never saved its width")
        self.window, self.marks = window[0], 0
        return process, window[0]

    def width(self, app, unlike=None, timeout=20):
        """The page's width once it has taken every key pressed so far, other than `unlike`:
        the page counts the key M, which reaches it after them."""
        self.marks += 1
        app.press(self.window, "m")
        found = wait_for(lambda: (s := app.state()) and s.get("marks", 0) >= self.marks
                         and s["width"] != unlike and s["width"], timeout)
        self.assertIsNotNone(found, "the page's width did not change from %s" % unlike)
        return found

    def page_height(self, app):
        """The page's height once it has taken the window's size (see width)."""
        self.width(app)
        return app.state()["height"]

    def quit(self, app, process, window):
        app.xdotool("windowfocus", "--sync", window)
        app.xdotool("key", "--clearmodifiers", "ctrl+q")
        self.assertEqual(process.wait(timeout=30), 0)

    def test_the_menu_bar_is_legible_in_a_dark_theme(self):
        app = self.launch_folder()
        app.extra["GTK_THEME"] = "Adwaita:dark"
        process, window = self.started(app)
        x, y, width, height = app.geometry(window)
        # The menu bar is what the page leaves of the window above it.
        bar_height = height - self.page_height(app)
        shot = app.root / "dark.png"
        below = (width, 40, x, y + 200)

        # The page's first frame comes after its script has run: until then the window shows
        # the theme's dark backing where the page will be. The shot is taken once it is drawn.
        def drawn():
            app.screenshot(shot)
            return grey(shot, below, "mean") > 0.8
        wait_for(drawn, 30, interval=0.3)
        bar = (width, bar_height, x, y)
        # A dark bar with light labels on it; the page below keeps its own light backing.
        self.assertLess(grey(shot, bar, "mean"), 0.35, "the menu bar is not dark")
        self.assertGreater(grey(shot, bar, "maxima"), 0.75, "no light labels on the bar")
        self.assertGreater(grey(shot, below, "mean"), 0.8, "the page below is not drawn light")
        self.assertIsNone(process.poll())

    def test_the_page_follows_the_desktop_text_scale(self):
        app = self.launch_folder()
        process, window = self.started(app)
        plain = self.width(app)
        self.quit(app, process, window)

        app.xsettings({"Xft/DPI": SCALED_DPI})
        process, window = self.started(app)
        scaled = self.width(app, unlike=plain)
        self.assertAlmostEqual(plain / scaled, 1.5, delta=0.05)
        self.assertIsNone(process.poll())

    def test_the_zoom_keys_zoom_the_page_and_the_zoom_is_kept(self):
        app = self.launch_folder()
        process, window = self.started(app)
        plain = self.width(app)
        app.xdotool("windowfocus", "--sync", window)

        app.xdotool("key", "--clearmodifiers", "ctrl+plus")
        larger = self.width(app, unlike=plain)
        self.assertAlmostEqual(plain / larger, 1.1, delta=0.02)
        app.xdotool("key", "--clearmodifiers", "ctrl+minus", "ctrl+minus")
        smaller = self.width(app, unlike=larger)
        self.assertAlmostEqual(plain / smaller, 0.9, delta=0.02)
        app.xdotool("key", "--clearmodifiers", "ctrl+0")
        self.assertEqual(self.width(app, unlike=smaller), plain)

        app.xdotool("key", "--clearmodifiers", "ctrl+KP_Add", "ctrl+equal")
        zoomed = self.width(app, unlike=plain)
        self.assertAlmostEqual(plain / zoomed, 1.25, delta=0.02)
        self.quit(app, process, window)
        self.assertIn('"zoom":125', (app.support / "windows.json").read_text())

        process, window = self.started(app)
        self.assertEqual(self.width(app), zoomed)
        self.assertIsNone(process.poll())


if __name__ == "__main__":
    unittest.main()
