"""The band of outcomes in the real application: the page, loaded from its file URL inside
the engine's sandbox, starts its worker (from a Blob: the engine refuses a worker script from
a file page), gets 10,000 paths back and shows them, with the withdrawal years and a second
plan beside; and the page takes the dark scheme when the desktop's GTK theme is dark."""


from page_flow_test import seed_cache
from zivra_run import AppTestCase, built_page

PLAN = {"mode": "forecast", "initial": 10000, "monthly": 1500, "years": 25, "annualReturn": 6,
        "inflation": 2.5, "symbol": "^GSPC", "product": "study", "depositFee": 0,
        "balanceFee": 0.7, "taxMode": "study", "withdrawKind": "amount", "withdrawAmount": 4000,
        "withdrawYears": 25}
STATE = {"version": 1, "activeId": "a", "compareId": "b", "assistant": {"model": "", "messages": []},
         "scenarios": [
             {"id": "a", "name": "קרן השתלמות", "inputs": PLAN},
             {"id": "b", "name": "תיק עצמאי", "inputs": {**PLAN, "product": "etf", "depositFee": 0.1,
                                                         "balanceFee": 0.07, "taxMode": "real25",
                                                         "withdrawKind": "none"}}]}


def prepare(app, state=STATE):
    built_page(app, "band/report.js")
    seed_cache(str(app.cache))
    app.save_state(state)


class BandWorker(AppTestCase):
    def test_the_band_comes_back_from_its_worker_inside_the_sandbox(self):
        app = self.launch_folder()
        prepare(app)
        process = app.start()
        state = app.wait_state("report", timeout=120)
        self.assertIsNotNone(state, "the page never reported: %r" % app.state())
        report = state["report"]
        self.assertNotIn("timeout", report, report)
        self.assertEqual(report["errors"], [])
        self.assertEqual(report["bandReason"], "")
        self.assertIn("10,000", report["bandCaption"])
        self.assertEqual(len(report["bandStats"]), 5)
        self.assertGreater(report["bandMs"], 0)
        self.assertIn("הכסף", report["withdrawStats"])
        self.assertGreaterEqual(report["compareRows"], 6)
        self.assertFalse(report["dark"])
        self.assertIsNone(process.poll())

    def test_a_dark_gtk_theme_gives_the_page_its_dark_scheme(self):
        app = self.launch_folder()
        prepare(app)
        app.extra["GTK_THEME"] = "Adwaita:dark"
        app.start()
        state = app.wait_state("report", timeout=120)
        self.assertIsNotNone(state, "the page never reported: %r" % app.state())
        self.assertTrue(state["report"]["dark"], state["report"])
        self.assertEqual(state["report"]["background"], "rgb(17, 22, 24)")


if __name__ == "__main__":
    import unittest
    unittest.main()
