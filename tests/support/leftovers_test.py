"""The leftover check counts what a run left running, and not what another run still runs.

Processes are started here as a test's would be, with their HOME in a folder of the tests;
some in a mount namespace with a temporary folder of its own, as a run in a system root of its
own (the Debian 13 leg) has. Only the check's answer about these processes is looked at:
other runs on the machine may have processes of their own at the same moment.
"""

import os
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

import leftovers

MARKER = "zivra-test-check-%d" % os.getpid()


def private_tmp():
    """The command prefix that gives a process a mount namespace whose /tmp is its own; None
    when this machine or account cannot make one."""
    ways = [["unshare", "--mount", "--propagation", "private"]]
    if os.geteuid() != 0:
        ways = [["unshare", "--user", "--map-root-user", "--mount", "--propagation", "private"]]
    for way in ways:
        probe = subprocess.run([*way, "sh", "-c", "mount -t tmpfs check /tmp"],
                               capture_output=True)
        if probe.returncode == 0:
            return way
    return None


class LeftoverCheck(unittest.TestCase):
    def setUp(self):
        self.since = time.time() - 1
        self.processes = []

    def tearDown(self):
        for process in self.processes:
            process.kill()
            process.wait()

    def start(self, home, marker=None, own_tmp=False, home_there=True):
        """A process whose HOME is `home`, running until the test ends; with `own_tmp`, in a
        namespace whose /tmp is a fresh one where `home` is made unless `home_there` is false."""
        env = {key: value for key, value in os.environ.items() if key != leftovers.MARKER}
        env["HOME"] = str(home)
        if marker:
            env[leftovers.MARKER] = marker
        command = ["sleep", "600"]
        if own_tmp:
            way = private_tmp()
            if way is None:
                self.skipTest("no mount namespace of a process's own can be made here")
            made = 'mkdir -p "$HOME"; ' if home_there else ""
            command = [*way, "sh", "-c",
                       'mount -t tmpfs own /tmp && %sexec sleep 600' % made]
        process = subprocess.Popen(command, env=env)
        self.processes.append(process)
        # Its folder is in place once it runs the sleep itself.
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            try:
                if Path("/proc/%d/cmdline" % process.pid).read_bytes().startswith(b"sleep"):
                    return process.pid
            except OSError:
                pass
            time.sleep(0.05)
        self.fail("the process never started its sleep")

    def counted(self, pids):
        found = set(leftovers.leftovers(MARKER, self.since))
        return {pid: pid in found for pid in pids}

    def test_which_processes_are_the_runs(self):
        folder = Path(tempfile.mkdtemp(prefix="zivra-check-"))
        self.addCleanup(shutil.rmtree, folder, True)
        (folder / "home").mkdir()
        gone = Path(tempfile.mkdtemp(prefix="zivra-check-"))
        shutil.rmtree(gone)
        cases = {
            # pid: (counted, what it stands for)
            self.start(folder / "home", marker=MARKER): (True, "marked with this run's marker"),
            self.start(gone / "home", marker="zivra-test-other"): (False, "another run's"),
            self.start(folder / "home"): (False, "unmarked, its test still running"),
            self.start(gone / "home"): (True, "unmarked, its test's folder removed"),
            self.start(gone / "home", own_tmp=True):
                (False, "unmarked, running in a temporary folder of its own"),
            self.start(gone / "home", own_tmp=True, home_there=False):
                (True, "unmarked, its folder gone from its own temporary folder too"),
        }
        answers = self.counted(cases)
        for pid, (expected, what) in cases.items():
            with self.subTest(what):
                self.assertEqual(answers[pid], expected)


if __name__ == "__main__":
    unittest.main()
