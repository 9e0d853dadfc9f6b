"""The smoke-test mode of the real binary, without network and without a session bus."""

import json
import os
import time
import unittest

from zivra_run import AppTestCase, offline, record, smoke_result

MARKET_UNAVAILABLE = ("נתוני Yahoo Finance אינם זמינים כרגע. אין נתונים שמורים לסמל זה. "
                      "יש לבדוק רשת ולנסות שוב.")

CHART = {"chart": {"result": [{"meta": {"symbol": "SPY"}, "timestamp": [1, 2, 3, 4],
                               "indicators": {"adjclose": [{"adjclose": [1, 2, 3, 4]}]}}],
                   "error": None}}
CPI = {"month": [{"code": 120010, "name": "מדד המחירים לצרכן",
                  "date": [{"year": 2024, "month": 1, "currBase": {"value": 104.1}},
                           {"year": 2024, "month": 2, "currBase": {"value": 104.5}}]}],
       "paging": {"last_page": 1}}


class Smoke(AppTestCase):
    pages = "smoke"

    def write_caches(self, app, market=True):
        app.cache_folder.mkdir(mode=0o700, parents=True)
        if market:
            (app.cache_folder / "SPY.json").write_text(record(CHART))
        (app.cache_folder / "cpi_israel.json").write_text(record(CPI))

    def test_cached_data_without_network(self):
        app = self.launch_folder()
        self.write_caches(app)
        status, out, err = app.run("--smoke-test", wrapper=offline())
        self.assertEqual(status, 0, err[-2000:])
        line = next(l for l in out.splitlines() if l.startswith("SMOKE_RESULT: "))
        report = smoke_result(out)
        # Compact JSON with sorted keys.
        self.assertEqual(line[len("SMOKE_RESULT: "):],
                         json.dumps(report, sort_keys=True, separators=(",", ":"),
                                    ensure_ascii=False))
        self.assertEqual(set(report), {
            "ok", "title", "rtl", "bodyCharacters", "buttons", "stateKeys", "keyConfigured",
            "marketPoints", "cached", "offline", "cpiRecords", "cpiSource", "cpiCached",
            "cpiOffline", "validCPI", "hasAppState", "blockedUnknown", "blockedSymbol",
            "blockedURL", "missingKeyError"})
        for member in ("ok", "cached", "offline", "cpiCached", "cpiOffline", "validCPI",
                       "hasAppState", "blockedUnknown", "blockedSymbol", "blockedURL",
                       "missingKeyError"):
            self.assertIs(report[member], True, member)
        self.assertEqual(report["rtl"], "rtl")
        self.assertEqual(report["title"], "זיברה · בדיקה")
        self.assertEqual(report["buttons"], 2)
        self.assertGreater(report["bodyCharacters"], 10)
        self.assertEqual(report["stateKeys"], [])
        self.assertIs(report["keyConfigured"], False)
        self.assertEqual(report["marketPoints"], 4)
        self.assertEqual(report["cpiRecords"], 2)

    def test_no_market_cache_reports_the_market_failure(self):
        app = self.launch_folder()
        self.write_caches(app, market=False)
        status, out, err = app.run("--smoke-test", wrapper=offline())
        self.assertEqual(status, 0, err[-2000:])
        self.assertEqual(smoke_result(out), {"ok": False, "error": MARKET_UNAVAILABLE})

    def test_a_page_that_never_loads_times_out(self):
        app = self.launch_folder("never-loads")
        os.mkfifo(app.web / "stalled.js")
        started = time.monotonic()
        status, out, err = app.run("--smoke-test", timeout=150)
        self.assertEqual(status, 2)
        self.assertGreaterEqual(time.monotonic() - started, 45)
        self.assertIn("SMOKE_ERROR: timeout\n", err)
        self.assertNotIn("SMOKE_RESULT", out)

    def test_the_report_is_refused_outside_the_smoke_test(self):
        app = self.launch_folder("smoke-report")
        process = app.start()
        state = app.wait_state("refused", timeout=60)
        self.assertEqual(state, {"refused": "הפעולה אינה נתמכת."})
        self.assertIsNone(process.poll())


if __name__ == "__main__":
    unittest.main()
