"""What can be saved can be loaded, in the real window: one nesting limit and one size limit
hold for the page's messages, the state file and the replies, and every call settles once."""

import json
import unittest

from zivra_run import AppTestCase, wait_for

INVALID = "המידע אינו בפורמט תקין."
TOO_BIG = "המידע לשמירה גדול מדי."
SETTINGS = "קובץ ההגדרות אינו תקין."
EXPORT = "קובץ הייצוא גדול מדי או אינו תקין."


class Limits(AppTestCase):
    pages = "nesting"

    def findings(self, app):
        """The page's findings once it has saved them. The state file is read as text until
        then: on the way it holds states nested deeper than Python's reader goes."""
        path = app.support / "state.json"

        def done():
            try:
                text = path.read_text()
            except OSError:
                return None
            return text.startswith('{"done":true') and json.loads(text)
        app.start()
        found = wait_for(done, 180)
        self.assertTrue(found, "the page never saved its findings")
        return found

    def test_nesting_and_size_are_refused_at_save_or_load_again(self):
        app = self.launch_folder()
        state = self.findings(app)
        self.assertEqual(state["initial"]["ok"], True)
        findings = state["findings"]
        for depth in (1000, 3000, 5000, 9999, 10001, 20000, 1001):
            with self.subTest(depth=depth):
                found = findings["depth %d" % depth]
                saved, loaded = found["saved"], found["loaded"]
                # Every call settled by its answer, well within the bridge's own time.
                self.assertTrue(saved["settled"] and loaded["settled"], found)
                if depth <= 1000:
                    self.assertEqual(saved, {"settled": True, "ok": True, "value": {"ok": True},
                                             "ms": saved["ms"]})
                    self.assertEqual(loaded["value"], depth, "saved but not loaded again")
                else:
                    self.assertEqual((saved["ok"], saved.get("message")), (False, INVALID))
                    # The refused save changed nothing: the last state saved loads.
                    self.assertEqual(loaded["value"], 1000)
        exact, over = findings["size 4000000"], findings["size 4000001"]
        self.assertEqual(exact["saved"]["ok"], True, exact)
        self.assertEqual(exact["loaded"]["value"], 4000000)
        self.assertEqual((over["saved"]["ok"], over["saved"].get("message")), (False, TOO_BIG))
        self.assertEqual(over["loaded"]["value"], 4000000)

    def test_a_state_file_beyond_the_size_bound_is_told_at_load(self):
        for size, loads in ((4000000, True), (4000001, False)):
            with self.subTest(size=size):
                app = self.launch_folder()
                app.support.mkdir(mode=0o700, parents=True)
                (app.support / "state.json").write_text(
                    json.dumps({"s": "x" * (size - 8)}, separators=(",", ":")))
                self.assertEqual((app.support / "state.json").stat().st_size, size)
                initial = self.findings(app)["initial"]
                self.assertTrue(initial["settled"], initial)
                if loads:
                    self.assertEqual(initial["value"], {"keys": 1, "size": size})
                else:
                    self.assertEqual((initial["ok"], initial.get("message")), (False, SETTINGS))

    def test_a_message_is_read_up_to_its_size_bound_and_refused_at_once_past_it(self):
        # At the bound the application reads the message and answers (the state, empty on a
        # first run); one byte past it, in whatever characters, the call is refused with the
        # sentence its action gives a payload too large, never left to wait out its time.
        findings = self.findings(self.launch_folder("message_size"))["findings"]
        expected = {
            "loadState control at": {"ok": True, "value": {}},
            "loadState control past": {"ok": False, "message": INVALID},
            "loadState hebrew at": {"ok": True, "value": {}},
            "loadState hebrew past": {"ok": False, "message": INVALID},
            "loadState emoji at": {"ok": True, "value": {}},
            "saveState control past": {"ok": False, "message": TOO_BIG},
            "exportCSV control past": {"ok": False, "message": EXPORT},
        }
        self.assertEqual(set(findings), set(expected))
        for name, outcome in expected.items():
            with self.subTest(name):
                self.assertEqual(findings[name], dict(outcome, settled=True))


if __name__ == "__main__":
    unittest.main()
