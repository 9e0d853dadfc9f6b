"""Renaming a scenario in the real page with the keyboard: Enter saves the name and leaves the
scenario list closed (the key once reached the list after the focus moved to it, and opened
its popup)."""

import time
import unittest

from zivra_run import AppTestCase, built_page, wait_for

FORECAST = {"version": 1, "activeId": "a", "assistant": {"model": "", "messages": []},
            "scenarios": [{"id": "a", "name": "התוכנית שלי", "actuals": [], "actualsFile": None,
                           "inputs": {"mode": "forecast"}}]}
# After a click on the header's inline-start margin: the list, new, then rename.
TABS_TO_RENAME = 3


class ScenarioRename(AppTestCase):
    def test_enter_saves_the_name_and_leaves_the_list_closed(self):
        app = self.launch_folder()
        built_page(app, "ready/ready.js")
        app.save_state(FORECAST)
        process = app.start()
        window = app.find_window("זיברה · Tarvic.")
        self.assertIsNotNone(window)
        main = window[0]
        app.xdotool("windowmove", main, "0", "0")
        ready = app.wait_state("ready", timeout=90)
        self.assertIsNotNone(ready, "the page never drew its results")

        def visible():
            found = app.xdotool("search", "--onlyvisible", "--name", "")
            return set(found.stdout.split())
        before = visible()
        app.focus_start(main, ready["focusStart"])
        # The display delivers the keys in order, and the page focuses the name's field as it
        # takes the first Return.
        app.press(main, *["Tab"] * TABS_TO_RENAME, "Return", "ctrl+a")
        app.type_text(main, "pension")
        app.press(main, "Return")

        saved = wait_for(lambda: (s := app.state()) and s["scenarios"][0]["name"] == "pension", 30)
        self.assertIsNotNone(saved, "the new name was not saved: %r" % app.state())
        # What is checked is that no popup comes after the name is saved: an absence shows no
        # state to wait for, so a moment is left for one to be mapped.
        time.sleep(1)
        self.assertEqual(visible() - before, set(), "a popup opened after Enter")
        self.assertIsNone(process.poll())


if __name__ == "__main__":
    unittest.main()
