"""The window of the real binary: the launch alert, one window per user, the kept size, the
reload after a dead web process, and how the window looks."""

import os
import shutil
import signal
import subprocess
import time
import unittest

from zivra_run import AppTestCase, wait_for

TITLE = "זיברה · Tarvic."
ALERT = "לא ניתן לפתוח את זיברה"


def children(pid):
    found = subprocess.run(["pgrep", "-P", str(pid)], capture_output=True, text=True)
    return [int(p) for p in found.stdout.split()]


def web_process(pid):
    """The page's web process: inside the engine's sandbox it is a grandchild or further."""
    waiting = children(pid)
    while waiting:
        child = waiting.pop(0)
        try:
            with open("/proc/%d/comm" % child) as comm:
                if "WebKitWebProces" in comm.read():
                    return child
        except OSError:
            pass
        waiting += children(child)
    return None


class Window(AppTestCase):
    pages = "plain"

    def test_a_missing_interface_shows_the_alert_and_ends_when_dismissed(self):
        app = self.launch_folder()
        (app.web / "index.html").unlink()
        process = app.start()
        alert = app.find_window(ALERT)
        self.assertIsNotNone(alert, "no alert")
        self.assertIsNone(app.find_window(TITLE, timeout=1), "no main window before the alert")
        self.assertIsNone(process.poll())
        app.xdotool("windowfocus", "--sync", alert[0])
        app.xdotool("key", "--clearmodifiers", "Return")
        self.assertEqual(process.wait(timeout=30), 0)

    def test_a_second_launch_presents_the_running_window(self):
        app = self.launch_folder()
        # Both launches meet on one private session bus, which ends with the test.
        app.extra["DBUS_SESSION_BUS_ADDRESS"] = app.session_bus()
        first = app.start()
        self.assertIsNotNone(app.wait_state("loads"), "the page never loaded")
        second = app.start()
        self.assertEqual(second.wait(timeout=60), 0)
        self.assertEqual(len(app.find_window(TITLE)), 1)
        self.assertEqual(app.state(), {"loads": 1}, "the page was not loaded again")
        self.assertIsNone(first.poll())

    def test_the_window_size_is_kept_between_runs(self):
        app = self.launch_folder()
        process = app.start()
        window = app.find_window(TITLE)
        self.assertIsNotNone(window)
        self.assertIsNotNone(app.wait_state("loads"))

        def resized():
            # Asked again until the window has taken the size, as a person drags until it fits.
            app.xdotool("windowsize", "--sync", window[0], "1100", "760")
            return "1100x760" in app.xdotool("getwindowgeometry", window[0]).stdout
        self.assertIsNotNone(wait_for(resized, 20, interval=0.5))
        # The toolkit takes the new size at its next layout, which a loaded machine delays:
        # once the page is drawn at the new size and stops changing, it has been laid out.
        app.wait_still(window[0], "the window to be drawn at its new size")
        app.press(window[0], "ctrl+q")
        self.assertEqual(process.wait(timeout=30), 0)
        frames = (app.support / "windows.json").read_text()
        self.assertIn('"ZivraMainWindow":{"height":760,"maximized":false,"width":1100,'
                      '"zoom":100}', frames)
        process = app.start()
        window = app.find_window(TITLE)
        geometry = wait_for(lambda: (g := app.xdotool("getwindowgeometry", window[0]).stdout)
                            and "1100x760" in g and g, 20)
        self.assertIsNotNone(geometry, app.xdotool("getwindowgeometry", window[0]).stdout)

    def test_f7_leaves_the_application_running(self):
        # The toolkit's caret-browsing key would end the process.
        app = self.launch_folder()
        process = app.start()
        window = app.find_window(TITLE)
        self.assertIsNotNone(window)
        self.assertIsNotNone(app.wait_state("loads"))
        app.xdotool("windowfocus", "--sync", window[0])
        app.xdotool("key", "--clearmodifiers", "F7")
        # What is checked is that the process does not end: an absence shows no state to wait
        # for, so a moment is left for it to end if it would.
        time.sleep(2)
        self.assertIsNone(process.poll())
        app.xdotool("key", "--clearmodifiers", "ctrl+q")
        self.assertEqual(process.wait(timeout=30), 0)

    def test_a_dead_web_process_reloads_the_page(self):
        app = self.launch_folder()
        process = app.start()
        self.assertIsNotNone(app.wait_state("loads"))
        web = wait_for(lambda: web_process(process.pid), 20)
        self.assertIsNotNone(web)
        os.kill(web, signal.SIGKILL)
        self.assertIsNotNone(wait_for(lambda: app.state() == {"loads": 2}, 30), app.state())
        self.assertIsNone(process.poll())

    def test_the_window_reads_right_to_left(self):
        app = self.launch_folder()
        process = app.start()
        window = app.find_window(TITLE)
        self.assertIsNotNone(window)
        self.assertIsNotNone(app.wait_state("loads"))
        name = app.xdotool("getwindowname", window[0]).stdout.strip()
        # The title, with the invisible left-to-right mark that keeps its closing period with
        # "Tarvic" in a right-to-left title bar.
        self.assertEqual(name, TITLE + "\u200e")
        shot = app.root / "window.png"
        app.screenshot(shot)
        if os.environ.get("ZIVRA_E2E_SHOTS"):
            shutil.copy(shot, os.environ["ZIVRA_E2E_SHOTS"])
        # The menu bar's items start at the right: the strip just below the top holds dark
        # text only in its right part.
        geometry = app.xdotool("getwindowgeometry", "--shell", window[0]).stdout
        values = dict(line.split("=") for line in geometry.split())
        x, y, width = int(values["X"]), int(values["Y"]), int(values["WIDTH"])
        strip = subprocess.run(
            ["convert", str(shot), "-crop", "%dx24+%d+%d" % (width, x, y), "-threshold", "50%",
             "-negate", "-trim", "info:"], capture_output=True, text=True, check=True).stdout
        # "info:" after -trim gives the trimmed box's offset as +left+top in the page geometry.
        box = strip.split()[3]
        left = int(box.split("+")[1])
        self.assertGreater(left - x, width // 2, strip)
        self.assertIsNone(process.poll())


if __name__ == "__main__":
    unittest.main()
