"""The installation: `cmake --install` lays out what a Linux desktop needs to list the
application, and the installed binary, run as people run it, finds its page and its bridge
extension."""

import configparser
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from test_real_configuration import real_smoke_report
from zivra_run import APP_ID, BUILD, AppTestCase


class Install(AppTestCase):
    def test_the_installed_application_is_listed_and_runs(self):
        prefix = Path(tempfile.mkdtemp(prefix="zivra-install-"))
        self.addCleanup(shutil.rmtree, prefix, True)
        # Installed by root or by the user, open to everyone to run, as /opt and ~/.local are.
        prefix.chmod(0o755)
        done = subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(prefix)],
                              capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        share = prefix / "share"
        for path in (prefix / "bin" / "zivra", prefix / "lib" / "zivra" / "libzivra-bridge.so",
                     share / "zivra" / "web" / "index.html",
                     share / "icons" / "hicolor" / "scalable" / "apps" / (APP_ID + ".svg"),
                     *(share / "icons" / "hicolor" / ("%dx%d" % (n, n)) / "apps" / (APP_ID + ".png")
                       for n in (16, 32, 48, 64, 128, 256))):
            self.assertTrue(path.is_file(), path)

        desktop = configparser.ConfigParser(interpolation=None)
        desktop.optionxform = str
        desktop.read(share / "applications" / (APP_ID + ".desktop"), encoding="utf-8")
        entry = desktop["Desktop Entry"]
        self.assertEqual(entry["Type"], "Application")
        self.assertEqual(entry["Exec"].split()[0], "zivra")
        self.assertEqual(entry["Icon"], APP_ID)
        self.assertEqual(entry["Name[he]"], "זיברה")
        metainfo = share / "metainfo" / (APP_ID + ".metainfo.xml")
        if shutil.which("appstreamcli"):
            valid = subprocess.run(["appstreamcli", "validate", "--no-net", str(metainfo)],
                                   capture_output=True, text=True, timeout=60)
            self.assertEqual(valid.returncode, 0, valid.stdout + valid.stderr)
        else:
            self.assertIn("<launchable type=\"desktop-id\">%s.desktop</launchable>" % APP_ID,
                          metainfo.read_text())

        # The installed binary, run in place with the engine's defaults: its page, its chart
        # library and its bridge, which answers from the cache without network.
        real_smoke_report(self, self.launch_folder(), prefix / "bin" / "zivra")


if __name__ == "__main__":
    unittest.main()
