"""The edit commands of the menu reach the focused field of the page in the real binary:
select all, copy, paste, cut and undo through their shortcuts, and paste from the menu."""

import unittest

from zivra_run import AppTestCase, wait_for

TITLE = "זיברה · Tarvic."
TEXT = "חיסכון 2030"


class EditMenu(AppTestCase):
    pages = "editing"

    def test_edit_shortcuts_act_on_the_focused_field(self):
        app = self.launch_folder()
        process = app.start()
        main = app.find_window(TITLE)
        self.assertIsNotNone(main)
        self.assertIsNotNone(app.wait_state("ready"), "the page never loaded")
        # Each step: the keys, then the two fields as the page saves them.
        steps = [
            ("copy the whole field into the empty one",
             ("ctrl+a", "ctrl+c", "Tab", "ctrl+v"), TEXT, TEXT),
            ("cut it out again", ("ctrl+a", "ctrl+x"), TEXT, ""),
            ("undo the cut", ("ctrl+z",), TEXT, TEXT),
            ("paste what was cut once more at the end", ("End", "ctrl+v"), TEXT, TEXT + TEXT),
            # The same command from the menu: F10 opens the application menu, Left goes to
            # the edit menu beside it, and Up twice from its top wraps round to paste.
            ("paste from the edit menu", ("F10", "Left", "Up", "Up", "Return"), TEXT,
             TEXT * 3),
        ]
        for name, keys, source, target in steps:
            with self.subTest(step=name):
                app.xdotool("windowfocus", "--sync", main[0])
                # A pause between keys lets each menu open before the next key.
                app.xdotool("key", "--clearmodifiers", "--delay", "400", *keys)
                expected = {"source": source, "target": target}

                def fields():
                    state = app.state() or {}
                    return {k: state.get(k) for k in expected} == expected
                self.assertIsNotNone(wait_for(fields, 20), app.state())
        self.assertIsNone(process.poll())


if __name__ == "__main__":
    unittest.main()
