"""The page's alert, confirm and prompt in the real binary: the application's own right-to-left
dialogs, named by the window's title and never by the page's address, answered with the keys
a person would press, and the answers reach the page."""

import os
import shutil
import unittest

from zivra_run import AppTestCase, wait_for

TITLE = "זיברה · Tarvic."


class ScriptDialogs(AppTestCase):
    pages = "script-dialogs"

    def next_dialog(self, app, main, seen):
        """The id of a dialog window titled like the main window that was not answered yet."""
        def search():
            found = app.find_window(TITLE, timeout=1) or []
            fresh = [w for w in found if w not in main and w not in seen]
            return fresh[0] if fresh else None
        dialog = wait_for(search, 30, interval=0.2)
        self.assertIsNotNone(dialog, "no dialog came up; state %r" % app.state())
        seen.append(dialog)
        return dialog

    def answer(self, app, dialog, *keys):
        app.xdotool("windowfocus", "--sync", dialog)
        for key in keys:
            if key.startswith("type:"):
                app.xdotool("type", "--delay", "50", key[len("type:"):])
            else:
                app.xdotool("key", "--clearmodifiers", key)

    def keep_shot(self, app, dialog, name):
        shot = app.root / name
        self.assertIsNotNone(app.screenshot_when_drawn(shot, dialog), "never drawn")
        if os.environ.get("ZIVRA_E2E_SHOTS"):
            shutil.copy(shot, os.path.join(os.environ["ZIVRA_E2E_SHOTS"], name))

    def test_confirm_prompt_and_alert_answers_reach_the_page(self):
        app = self.launch_folder()
        process = app.start()
        main = app.find_window(TITLE)
        self.assertIsNotNone(main)
        self.assertEqual(len(main), 1)
        seen = []
        # Each step: the keys pressed in the dialog, then the answer the page saves.
        steps = [
            (("Return",), "accepted", True),
            (("Escape",), "refused", False),
            (("ctrl+a", "type:Plan B", "Return"), "named", "Plan B"),
            (("Escape",), "dismissedPrompt", None),
            (("Return",), "alerted", True),
        ]
        for number, (keys, member, expected) in enumerate(steps):
            with self.subTest(member=member):
                dialog = self.next_dialog(app, main, seen)
                if number == 0:
                    self.keep_shot(app, dialog, "confirm.png")
                    # The engine's stock dialog would be named after the page's address.
                    for stock in ("JavaScript", "file:"):
                        self.assertIsNone(app.find_window(stock, timeout=0.5), stock)
                if member in ("named", "alerted"):
                    self.keep_shot(app, dialog, member + ".png")
                self.answer(app, dialog, *keys)
                state = app.wait_state(member)
                self.assertIsNotNone(state, "no answer for %s: %r" % (member, app.state()))
                self.assertEqual(state[member], expected)
        self.assertEqual(app.find_window(TITLE), main, "a dialog stayed open")
        self.assertIsNone(process.poll())


if __name__ == "__main__":
    unittest.main()
