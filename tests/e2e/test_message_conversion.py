"""The web process hands the page's messages over without changing them silently."""

import unittest

from zivra_run import AppTestCase

INVALID = "המידע אינו בפורמט תקין."


class MessageConversion(AppTestCase):
    pages = "conversion"

    def test_values_without_json_form_are_refused_and_every_call_is_answered(self):
        app = self.launch_folder()
        app.start()
        state = app.wait_state("done", timeout=90)
        self.assertIsNotNone(state, "the page never saved its findings")
        findings = state["findings"]
        refused = ["nan", "infinity", "date", "function", "symbol", "bigint", "date-in-array",
                   "lone-surrogate", "lone-surrogate-key", "cycle"]
        self.assertRefused(findings, refused, INVALID)
        self.assertAnsweredAtOnce(findings)
        self.assertEqual(findings["surrogate-symbol"]["ok"], False)
        self.assertEqual(findings["surrogate-action"],
                         {"ok": False, "message": "הפעולה אינה נתמכת.",
                          "ms": findings["surrogate-action"]["ms"]})
        # Nothing refused reached the state file: it still holds the baseline, pair intact.
        self.assertEqual(state["kept"], {"baseline": True, "pair": "\U0001F600"})
        self.assertNotIn("dropped", state)


if __name__ == "__main__":
    unittest.main()
