"""A web process without the bridge extension: the failure is told, and nothing is saved."""

import shutil
import time
import unittest

from zivra_run import BUILD, AppTestCase, wait_for

LINE = "zivra: the page has no bridge"


class MissingBridge(AppTestCase):
    def test_a_missing_extension_is_reported_once_and_nothing_is_overwritten(self):
        app = self.launch_folder()
        # The real page, but a packaging mistake: the extension's module is not installed.
        shutil.copytree(BUILD / "share" / "zivra" / "web", app.web, dirs_exist_ok=True)
        (app.prefix / "lib" / "zivra" / "libzivra-bridge.so").unlink()
        app.support.mkdir(mode=0o700, parents=True, exist_ok=True)
        saved = app.support / "state.json"
        saved.write_text('{"scenarios":"kept as it was"}')
        process = app.start()
        # The page loads, finds no handler and must neither read nor replace the saved plans.
        time.sleep(8)
        self.assertIsNone(process.poll(), "the application ended")
        app.kill(process)
        err = process.stderr.read()
        self.assertEqual(sum(LINE in line for line in err.splitlines()), 1, err[-3000:])
        self.assertIn("reinstall", err)
        self.assertEqual(saved.read_text(), '{"scenarios":"kept as it was"}')

    def test_with_the_extension_nothing_is_reported(self):
        app = self.launch_folder("plain")
        process = app.start()
        self.assertTrue(wait_for(lambda: app.find_window("זיברה"), 30))
        time.sleep(2)
        app.kill(process)
        self.assertNotIn(LINE, process.stderr.read())


if __name__ == "__main__":
    unittest.main()
