"""The page's web process failing to start: the run ends with one line that names the cause
and a failure status, never with the engine's trap, and a windowed run says so in Hebrew.

The engine's sandbox shows the web process the display only through the socket file that is
there when it starts, while the window process reaches the same display through the server's
abstract socket as well. So a display whose socket file is gone, or is a dead socket, is one
the window process has and the web process cannot open.
"""

import datetime
import os
import socket
import subprocess
import time
import unittest

from test_smoke import CHART, CPI
from zivra_run import AppTestCase, record, smoke_result

ALERT = "לא ניתן לפתוח את זיברה"
TITLE = "זיברה · Tarvic."
FAILURE = 1
SMOKE_LINE = "SMOKE_ERROR: the page's web process could not start: "
# From GTK 4.14 on (Debian 13) the engine's web process does not open the X display itself.
ENGINE_WITHOUT_DISPLAY = (4, 14)


def toolkit_version():
    """The GTK version the application is built against, as (major, minor)."""
    done = subprocess.run(["pkg-config", "--modversion", "gtk4"], capture_output=True,
                          text=True, check=True)
    return tuple(int(part) for part in done.stdout.split(".")[:2])


class WebProcessStart(AppTestCase):
    pages = "smoke"

    def prepared(self):
        """A run whose smoke test needs no network: both caches are fresh."""
        app = self.launch_folder()
        now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
        app.cache_folder.mkdir(mode=0o700, parents=True)
        (app.cache_folder / "SPY.json").write_text(record(CHART, now))
        (app.cache_folder / "cpi_israel.json").write_text(record(CPI, now))
        app.socket = "/tmp/.X11-unix/X" + app.display.name.lstrip(":")
        # A dead socket left behind must not outlive the test's display.
        self.addCleanup(lambda: os.path.lexists(app.socket) and os.unlink(app.socket))
        return app

    def break_socket(self, app, how):
        os.unlink(app.socket)
        if how == "dead":
            dead = socket.socket(socket.AF_UNIX)
            dead.bind(app.socket)
            dead.close()

    def assert_failed(self, status, out, err, cause):
        self.assertEqual(status, FAILURE, err[-2000:])
        lines = [line for line in err.splitlines() if line.startswith("SMOKE_ERROR: ")]
        self.assertEqual(len(lines), 1, err[-2000:])
        self.assertTrue(lines[0].startswith(SMOKE_LINE), lines[0])
        self.assertIn(cause, lines[0])
        self.assertNotIn("SMOKE_RESULT", out)

    def test_the_smoke_test_reports_a_display_out_of_the_web_process_reach(self):
        # Gone: seen before the web process starts. Dead: the web process starts, cannot open
        # the display and is gone before it reports in, which the engine takes as fatal.
        for how, cause in (("gone", "the display's socket /tmp/.X11-unix/X"),
                           ("dead", "sandbox")):
            with self.subTest(how=how):
                app = self.prepared()
                self.break_socket(app, how)
                status, out, err = app.run("--smoke-test")
                self.assertNotIn("readPIDFromPeer", err)
                if how == "dead" and status == 0 and toolkit_version() >= ENGINE_WITHOUT_DISPLAY:
                    # The newer engine's web process draws without opening the display: the
                    # dead socket is no fault there, and the run is the normal one.
                    self.assertIn("title", smoke_result(out), out)
                    self.assertNotIn("SMOKE_ERROR", err)
                    continue
                self.assert_failed(status, out, err, cause)

    def test_a_windowed_run_says_so_in_hebrew(self):
        app = self.prepared()
        self.break_socket(app, "gone")
        process = app.start()
        alert = app.find_window(ALERT, timeout=60)
        self.assertIsNotNone(alert, "no alert")
        self.assertIsNone(app.find_window(TITLE, timeout=1), "no main window")
        app.xdotool("windowfocus", "--sync", alert[0])
        app.xdotool("key", "--clearmodifiers", "Return")
        self.assertEqual(process.wait(timeout=30), FAILURE)
        err = process.stderr.read()
        self.assertIn("zivra: the page's web process could not start: the display's socket", err)

    def test_the_socket_removed_at_launch_ends_cleanly(self):
        # Whether the web process started before the socket went depends on the machine: each
        # run either reports as usual or fails with the line, and none ends by a signal.
        for delay in (0.05, 0.1, 0.15, 0.2):
            with self.subTest(delay=delay):
                app = self.prepared()
                process = app.start("--smoke-test")
                # The time from the launch to the socket's going is what the case varies, not
                # a wait for a state.
                time.sleep(delay)
                os.unlink(app.socket)
                out, err = process.communicate(timeout=90)
                self.assertGreaterEqual(process.returncode, 0, err[-2000:])
                if process.returncode == 0:
                    self.assertIs(smoke_result(out)["ok"], True, out)
                else:
                    self.assert_failed(process.returncode, out, err, "could not")


if __name__ == "__main__":
    unittest.main()
