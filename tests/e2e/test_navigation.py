"""Navigation policy in the real engine: the page never leaves its folder; followed https links
and new windows go to the default browser, which here is a recorder."""

import os
import time
import unittest
from pathlib import Path

from zivra_run import AppTestCase, wait_for


def install_recording_browser(app):
    """Makes a recorder the handler of https, http and mail links; it appends each URL."""
    log = app.root / "opened.txt"
    recorder = app.root / "recorder.sh"
    recorder.write_text('#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' % log)
    recorder.chmod(0o755)
    applications = app.data / "applications"
    applications.mkdir(parents=True)
    (applications / "zivra-test-browser.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=Recorder\nExec=%s %%u\nNoDisplay=true\n"
        "MimeType=x-scheme-handler/https;x-scheme-handler/http;x-scheme-handler/mailto;\n"
        % recorder)
    (app.config / "mimeapps.list").write_text(
        "[Default Applications]\n"
        "x-scheme-handler/https=zivra-test-browser.desktop\n"
        "x-scheme-handler/http=zivra-test-browser.desktop\n"
        "x-scheme-handler/mailto=zivra-test-browser.desktop\n")
    return log


def opened(log):
    return log.read_text().split() if log.exists() else []


class Navigation(AppTestCase):
    pages = "navigation"

    def test_links_windows_and_locations(self):
        app = self.launch_folder()
        log = install_recording_browser(app)
        process = app.start()
        state = app.wait_state("second", timeout=60)
        self.assertIsNotNone(state, "the page never finished its steps: %r" % app.state())
        expected = ["https://example.org/followed?q=1", "https://example.org/new-window",
                    "https://example.org/window-open"]
        self.assertIsNotNone(wait_for(lambda: len(opened(log)) >= 3, 20), opened(log))
        # A moment for a wrongly opened link to show up as well: what is checked is that no
        # fourth link comes, and an absence shows no state to wait for.
        time.sleep(1)
        self.assertEqual(sorted(opened(log)), sorted(expected))
        # The assigned location was cancelled, no window object came back, the outside file
        # never loaded in the frame, and a same-folder link loaded in the same view.
        self.assertTrue(state["stayed"])
        self.assertIsNone(state["openedWindow"])
        self.assertNotEqual(state["outside"], Path("/etc/hostname").read_text().strip())
        self.assertTrue(state["second"])
        windows = app.find_window("זיברה · Tarvic.")
        self.assertEqual(len(windows), 1)
        self.assertIsNone(process.poll())


if __name__ == "__main__":
    unittest.main()
