"""The window announces the page's sentences for a screen reader: within bounds, answered at
once with success on every toolkit (GTK 4.8 has no announcements and does nothing), anything
else refused."""

import unittest

from zivra_run import AppTestCase

INVALID = "המידע אינו בפורמט תקין."


class Announce(AppTestCase):
    pages = "announce"

    def test_sentences_within_bounds_are_announced_and_the_rest_refused(self):
        app = self.launch_folder()
        process = app.start()
        state = app.wait_state("done", timeout=90)
        self.assertIsNotNone(state, "the page never saved its findings")
        findings = state["findings"]
        for name in ["sentence", "longest", "markup"]:
            with self.subTest(name):
                self.assertEqual(findings[name]["ok"], True, findings[name])
                self.assertEqual(findings[name]["value"], {"ok": True})
        self.assertRefused(findings, ["too-long", "number", "none", "lone-surrogate"], INVALID)
        self.assertAnsweredAtOnce(findings)
        self.assertIsNone(process.poll())


if __name__ == "__main__":
    unittest.main()
