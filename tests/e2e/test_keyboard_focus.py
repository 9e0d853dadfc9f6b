"""The real page in the real window, driven by key presses alone (xdotool), sandbox on: Tab and
Shift+Tab never leave the focus nowhere. Walking forward from the first control comes back round
to it, walking back retraces the same controls, the skip link leads into the results and Shift+Tab
from there back to the form, on both tabs of the page, with no key stored and with one. The page
says after each press where its focus is; a press after which the web view no longer has the
focus gets no answer from it at all."""

import unittest

from page_flow_test import seed_cache
from zivra_run import AppTestCase, built_page, offline, wait_for

TITLE = "זיברה · Tarvic."
# Far more than the page has controls: a walk that does not come round by then is lost.
LONGEST_ROUND = 120


class KeyboardFocus(AppTestCase):
    def launch(self, key):
        app = self.launch_folder()
        built_page(app, "ready/ready.js", "focus/where.js")
        seed_cache(str(app.cache))
        if key:
            self.store_key(app)
        self.process = app.start(wrapper=offline())
        window = app.find_window(TITLE, timeout=60)
        self.assertIsNotNone(window, "no window")
        self.app, self.window, self.pressed = app, window[0], 0
        # The page has drawn its first results before the first press.
        self.assertIsNotNone(app.wait_state("ready", timeout=90), "the page never got ready")

    def store_key(self, app):
        """A keyring of the run's own on its own session bus, holding a key."""
        app.keyring("sk-ant-" + "k" * 40)

    def where(self, *keys):
        """Presses the keys in the window; where the page's focus is after each of them."""
        self.app.xdotool("windowfocus", "--sync", self.window)
        self.app.xdotool("key", "--clearmodifiers", "--delay", "120", *keys)
        self.pressed += len(keys)
        notes = wait_for(lambda: (found := (self.app.state() or {}).get("focus", []))
                         and len(found) >= self.pressed and found, 20, interval=0.2)
        notes = notes or (self.app.state() or {}).get("focus", [])
        self.assertEqual(len(notes), self.pressed,
                         "the page answered %d of %d presses; the last it saw: %r"
                         % (len(notes), self.pressed, notes[-5:]))
        places = [place for _, place in notes[-len(keys):]]
        self.assertNotIn("nowhere", places, notes[-len(keys):])
        return places

    def presses(self, key, count):
        places = []
        while len(places) < count:
            places += self.where(*[key] * min(10, count - len(places)))
        return places

    def rounds(self, start):
        """From the control that has the focus: Tab until the focus comes back to it, then
        Shift+Tab once round and one more. Each Shift+Tab must land on the control that Tab
        reached just before. The controls of the round in Tab order, from `start`, and the
        one the focus is on at the end."""
        met = []
        while start not in met:
            self.assertLess(len(met), LONGEST_ROUND, "Tab never came round to %s: %r"
                            % (start, met))
            met += self.presses("Tab", 10)
        cycle = [start] + met[:met.index(start)]
        self.assertGreater(len(cycle), 5, cycle)
        self.assertEqual(len(set(cycle)), len(cycle), "a control met twice in one round")
        at = met[-1]
        for place in self.presses("shift+Tab", len(cycle) + 1):
            self.assertEqual(cycle.index(place), (cycle.index(at) - 1) % len(cycle),
                             "Shift+Tab from %s went to %s; the round: %r" % (at, place, cycle))
            at = place
        return cycle, at

    def go_to(self, cycle, at, target):
        """Tabs from `at` to `target` along the round."""
        count = (cycle.index(target) - cycle.index(at)) % len(cycle)
        if count:
            self.assertEqual(self.presses("Tab", count)[-1], target)

    def check_page(self):
        self.assertEqual(self.where("Tab"), ["skip"])
        cycle, at = self.rounds("skip")
        self.assertEqual(cycle[0], "skip")
        self.assertIn("tab-plan", cycle)
        # The skip link leads to the results, Tab on to their first control, and Shift+Tab
        # back from there to the form's last.
        self.go_to(cycle, at, "skip")
        self.assertEqual(self.where("Return", "Tab"), ["results", "tab-plan"])
        self.go_to(cycle, "tab-plan", "skip")
        self.assertEqual(self.where("Return", "shift+Tab"),
                         ["results", cycle[cycle.index("tab-plan") - 1]])
        self.assertEqual(self.where("Tab"), ["tab-plan"])
        # The arrow moves to the assistant's tab, and the rounds hold there too.
        self.assertEqual(self.where("Left"), ["tab-assistant"])
        assistant, _ = self.rounds("tab-assistant")
        self.assertIn("chat-clear", assistant)
        self.assertIn("skip", assistant)
        self.assertIsNone(self.process.poll())
        return assistant

    def test_focus_goes_round_without_a_key(self):
        self.launch(key=False)
        assistant = self.check_page()
        self.assertNotIn("key-remove", assistant)

    def test_focus_goes_round_with_a_key(self):
        self.launch(key=True)
        assistant = self.check_page()
        self.assertIn("key-remove", assistant)


if __name__ == "__main__":
    unittest.main()
