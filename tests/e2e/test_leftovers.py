"""What the application leaves behind: launching and quitting it many times leaves the same
files in the home folder, in the runtime folder (where there is one) and in the temporary
folder as launching it once. The engine's sandbox records each web process it starts there; those records are the
application's to remove when it quits.

ZIVRA_LAUNCHES sets how many launches follow the first (3 here; `make reliability` runs 50).
"""

import os
import unittest

from page_flow_test import seed_cache
from zivra_run import AppTestCase, built_page

LAUNCHES = int(os.environ.get("ZIVRA_LAUNCHES", "3"))


def listing(folder):
    """Every file and folder under the folder, by its path inside it."""
    found = set()
    for parent, folders, files in os.walk(folder):
        for name in folders + files:
            found.add(os.path.relpath(os.path.join(parent, name), folder))
    return found


class Leftovers(AppTestCase):
    def launch_and_quit(self, app, shot):
        process = app.start(bus=True)
        window = app.find_window("זיברה · Tarvic.", timeout=60)
        self.assertIsNotNone(window, "no window")
        # Drawn means the page's web process runs, inside its sandbox.
        self.assertIsNotNone(app.screenshot_when_drawn(shot, window[0], timeout=60), "never drawn")
        app.xdotool("windowfocus", "--sync", window[0])
        app.xdotool("key", "--clearmodifiers", "ctrl+q")
        try:
            status = process.wait(timeout=30)
        except Exception:
            app.kill(process)
            raise AssertionError("the application did not quit on Ctrl+Q")
        self.assertEqual(status, 0, process.stderr.read()[-2000:])

    def test_launches_leave_what_one_launch_leaves(self):
        # With a runtime folder, as a desktop session gives one, and without, where the
        # engine writes to the cache folder instead.
        for runtime in (True, False):
            with self.subTest(runtime=runtime):
                app = self.launch_folder()
                built_page(app)
                seed_cache(str(app.cache))
                if not runtime:
                    app.extra["XDG_RUNTIME_DIR"] = None
                (app.root / "tmp").mkdir()
                app.extra["TMPDIR"] = str(app.root / "tmp")
                folders = {"home": app.home, "runtime": app.root / "runtime",
                           "temporary": app.root / "tmp"}
                shot = app.root / "shot.png"
                self.launch_and_quit(app, shot)
                once = {name: listing(folder) for name, folder in folders.items()}
                for _ in range(LAUNCHES):
                    self.launch_and_quit(app, shot)
                again = {name: listing(folder) for name, folder in folders.items()}
                for name in folders:
                    self.assertEqual(sorted(again[name] - once[name]), [], name)
                    self.assertEqual(sorted(once[name] - again[name]), [], name)


if __name__ == "__main__":
    unittest.main()
