"""The printed report of the real page, saved as a PDF through the print dialog: every row of
the yearly table is on paper (the last rows were once cut off past the last page the engine
had counted), and each page that holds rows starts them with the table's header."""

import subprocess
import unittest

from zivra_run import AppTestCase, built_page, wait_for

TITLE = "זיברה · Tarvic."
PRINT = "^Print$"
YEARS = 45
FORECAST = {"version": 1, "activeId": "a", "assistant": {"model": "", "messages": []},
            "scenarios": [{"id": "a", "name": "דוח", "actuals": [], "actualsFile": None,
                           "inputs": {"mode": "forecast", "years": YEARS, "planStart": "2030-01",
                                      "initial": 50000, "monthly": 2000}}]}
# A word of the table's header that no other part of the report holds.
HEADER_WORD = "מושכים"
ROW_MONTH = "ינו׳"


def page_text(pdf, page):
    return subprocess.run(["pdftotext", "-f", str(page), "-l", str(page), str(pdf), "-"],
                          capture_output=True, text=True, check=True).stdout


class PrintedReport(AppTestCase):
    def test_every_row_is_printed_under_a_header(self):
        app = self.launch_folder()
        built_page(app, "ready/ready.js")
        app.save_state(FORECAST)
        app.extra.update({"LC_ALL": "C.UTF-8", "LANGUAGE": ""})
        process = app.start(cwd=app.home)
        main = app.find_window(TITLE)
        self.assertIsNotNone(main)
        self.assertIsNotNone(app.wait_state("ready", timeout=90), "the page never drew its results")

        pdf = app.home / "output.pdf"
        dialog = None
        for _ in range(3):
            app.xdotool("windowfocus", "--sync", main[0])
            app.xdotool("key", "--clearmodifiers", "ctrl+p")
            dialog = app.find_window(PRINT, timeout=30)
            if dialog:
                break
        self.assertIsNotNone(dialog, "no print dialog")

        self.assertTrue(app.print_to_file(dialog, pdf), "no PDF was saved, or the dialog stayed")

        def pages():
            info = subprocess.run(["pdfinfo", str(pdf)], capture_output=True, text=True).stdout
            count = [int(l.split()[-1]) for l in info.splitlines() if l.startswith("Pages:")]
            return count and count[0]
        count = wait_for(pages, 30)
        self.assertIsNotNone(count, "the PDF does not open")
        texts = [page_text(pdf, p) for p in range(1, count + 1)]
        self.assertTrue("דוח חיסכון" in texts[0], "the report does not start with the plan")
        # The rows name their month short ("ינו׳ 2031"); the summary and the chart do not.
        with_rows = [p for p, t in enumerate(texts, 1) if ROW_MONTH in t]
        missing = [year for year in range(2031, 2031 + YEARS)
                   if not any(str(year) in texts[p - 1] for p in with_rows)]
        self.assertEqual(missing, [], "years of the table not on paper")
        self.assertGreater(len(with_rows), 1, "the table spans more than one page")
        for p in with_rows:
            self.assertTrue(HEADER_WORD in texts[p - 1], "page %d has rows but no header" % p)
        self.assertIsNone(process.poll())


if __name__ == "__main__":
    unittest.main()
