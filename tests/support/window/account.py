"""The unprivileged account that runs the application when the tests run as root."""

import os
import pwd
import subprocess
import time
import unittest
from pathlib import Path


class TestUser:
    """The unprivileged account that runs the application when the tests run as root.

    ZIVRA_TEST_USER names an existing account to use; otherwise the system account zivra-e2e
    is created when it is missing. Root keeps reading and writing every fixture; the account
    is given the run's folders before each launch, so the application can write its state
    and caches there.
    """

    _chosen = None

    def __init__(self, name):
        entry = pwd.getpwnam(name)
        self.name, self.uid, self.gid = name, entry.pw_uid, entry.pw_gid
        self._reach = {}

    @classmethod
    def for_this_run(cls):
        """The account launches run as; None when the tests do not run as root."""
        if os.geteuid() != 0:
            return None
        if cls._chosen is None:
            name = os.environ.get("ZIVRA_TEST_USER", "zivra-e2e")
            cls._chosen = cls(name if name in _accounts() else _create_account(name))
        return cls._chosen

    def command(self, argv):
        """The command run as this account; setpriv executes it in the same process."""
        return ["setpriv", "--reuid=%d" % self.uid, "--regid=%d" % self.gid, "--clear-groups",
                "--", *argv]

    def hand_over(self, folder):
        """Gives the account everything under the folder, fixtures written since included."""
        os.chown(folder, self.uid, self.gid, follow_symlinks=False)
        for parent, folders, files in os.walk(folder):
            for name in folders + files:
                os.chown(os.path.join(parent, name), self.uid, self.gid, follow_symlinks=False)

    def launch(self, command, root, tree=None):
        """The command as this account runs it from a run whose folders lie in `root`, which
        the account is given. `tree` is a prefix outside the root that the command starts
        from (a build tree, an installation); it is made visible when it has to be."""
        self.hand_over(root)
        reach = ()
        if tree is not None and not Path(tree).resolve().is_relative_to(Path(root).resolve()):
            stage = Path(root) / "stage"
            stage.mkdir(exist_ok=True)
            reach = self.reach(tree, stage)
        return [*reach, *self.command(command)]

    def check_display(self, env):
        """Fails clearly when the account cannot reach the X display of the environment."""
        probe = subprocess.run(self.command(["xdotool", "getdisplaygeometry"]), env=env,
                               capture_output=True, text=True, timeout=20)
        if probe.returncode != 0:
            raise AssertionError("the display %s cannot be reached by %s: %s"
                                 % (env.get("DISPLAY"), self.name, probe.stderr.strip()))

    def reach(self, tree, stage):
        """What a launch from inside the tree needs in front of setpriv for the account to
        see the tree: nothing when every folder on its way can be entered; otherwise a
        private mount namespace in which a read-only view of the tree sits at its own path
        under an empty folder over the first closed one, so nothing of the host changes.
        `stage` is an empty folder outside the closed one. Skips the test with the folder's
        name when there is no such way."""
        tree = Path(tree).resolve()
        if (tree, stage) in self._reach:
            return self._reach[tree, stage]
        ancestors = [str(folder) for folder in reversed(tree.parents)]
        first = subprocess.run(
            self.command(["sh", "-c", 'for d; do [ -x "$d" ] || { echo "$d"; exit; }; done',
                          "sh", *ancestors]), capture_output=True, text=True, timeout=20)
        if first.returncode != 0:
            raise RuntimeError("could not run as %s: %s" % (self.name, first.stderr.strip()))
        closed = first.stdout.strip()
        wrapper = ()
        if closed:
            if Path(stage).resolve().is_relative_to(closed):
                raise unittest.SkipTest("%s cannot enter %s, where the temporary folders lie too"
                                        % (self.name, closed))
            wrapper = ("unshare", "--mount", "--propagation", "private", "--", "sh", "-c",
                       'set -e; umask 022; mount --bind -o ro "$1" "$2"; '
                       'mount -t tmpfs -o mode=0755 tree "$3"; mkdir -p "$1"; '
                       'mount --bind "$2" "$1"; shift 3; exec "$@"',
                       "reach", str(tree), str(stage), closed)
        needed = [tree / "bin" / "zivra", tree / "lib" / "zivra" / "libzivra-bridge.so",
                  tree / "share" / "zivra" / "web"]
        probe = subprocess.run(
            [*wrapper, *self.command(["sh", "-c", '[ -x "$1" ] && [ -r "$2" ] && [ -x "$3" ]',
                                      "sh", *map(str, needed)])],
            capture_output=True, text=True, timeout=20)
        if probe.returncode != 0:
            where = " behind %s, even in a private mount namespace" % closed if closed else ""
            raise unittest.SkipTest("%s cannot read the application in %s%s %s"
                                    % (self.name, tree, where, probe.stderr.strip()))
        self._reach[tree, stage] = wrapper
        return wrapper


def _accounts():
    return {entry.pw_name for entry in pwd.getpwall()}


def _create_account(name):
    """Creates the tests' system account; parallel tests may race to it, and the account
    that one of them made serves all."""
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        made = subprocess.run(["useradd", "--system", "--user-group", "--no-create-home",
                               "--home-dir", "/nonexistent", "--shell", "/usr/sbin/nologin",
                               name], capture_output=True, text=True)
        # A parallel test that made the account first makes this one fail: the account is
        # then there, which is the state waited for.
        if made.returncode == 0 or name in _accounts():
            return name
        time.sleep(0.2)
    raise RuntimeError("could not create the test account %s: %s" % (name, made.stderr.strip()))
