"""Runs the real zivra binary under its own Xvfb, in a temporary prefix and home.

Each run copies the built binary and its web-process extension into a fresh prefix whose
share/zivra/web holds the test's own pages, and gives the process its own HOME and XDG
folders, so no test needs a special build and none sees another's files.

The application runs as people run it: with the engine's web-process sandbox, and never as
root. When the tests themselves run as root, every launch runs as an unprivileged account of
the tests (TestUser) that owns the run's folders; otherwise it runs as the user running the
tests. Every launch has a session bus its test owns, or an address that leads nowhere, so
nothing it starts outlives the test.
"""

import json
import os
import pwd
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

BUILD = Path(os.environ.get("ZIVRA_BUILD", Path(__file__).resolve().parents[2] / "build"))
PAGES = Path(__file__).resolve().parent / "pages"
BUS_RULES = Path(__file__).resolve().parents[1] / "support" / "session-bus.conf"
APP_ID = "com.tarvic.zivra"


def wait_for(condition, timeout, interval=0.05):
    """Polls until the condition gives a truthy value; None after the deadline."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(interval)
    return None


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
        if made.returncode == 0 or name in _accounts():
            return name
        time.sleep(0.2)
    raise RuntimeError("could not create the test account %s: %s" % (name, made.stderr.strip()))


def _alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass
    return True


def _lock_display(number, owner):
    """Takes the X servers' lock of the display number for the process `owner`, as the servers
    themselves take it: the file written aside and linked into place, so no one ever reads it
    half written. A lock whose process is gone is taken over. False when the number is in use."""
    lock = "/tmp/.X%d-lock" % number
    aside = "/tmp/.tX%d-lock.%d" % (number, os.getpid())
    with open(aside, "w") as file:
        file.write("%10d\n" % owner)
    os.chmod(aside, 0o444)
    try:
        for _ in range(2):
            try:
                os.link(aside, lock)
                return True
            except FileExistsError:
                try:
                    holder = int(Path(lock).read_text().strip() or 0)
                except (OSError, ValueError):
                    return False
                if holder > 0 and _alive(holder):
                    return False
                try:
                    os.unlink(lock)
                except FileNotFoundError:
                    pass
        return False
    finally:
        os.unlink(aside)


def _hand_lock(number, owner):
    """Puts the server's own process in the lock, in one step, once it runs."""
    aside = "/tmp/.tX%d-lock.%d" % (number, os.getpid())
    with open(aside, "w") as file:
        file.write("%10d\n" % owner)
    os.chmod(aside, 0o444)
    os.rename(aside, "/tmp/.X%d-lock" % number)


class Display:
    """An Xvfb server on a display number no other server has, with no access control, so the
    tests' account reaches it as well as root.

    The number is the X servers' own lock file's: each test run as root has a network namespace
    of its own, where a server that picks its number itself (-displayfd alone, which takes no
    lock) sees no other's abstract socket and takes the same number, unlinking the other's
    socket file: the engine's sandboxed web process, which sees the display only through that
    file, then finds another server or none. So the number is locked here first and the server
    is told it (-nolock, as the lock is held); -displayfd still says when it is ready. The
    server never resets: one that resets when its last client leaves drops the clients that
    are connecting at that moment."""

    FIRST, LAST = 100, 999

    def __init__(self, size="1600x1000x24"):
        span = self.LAST - self.FIRST + 1
        offset = (os.getpid() * 7 + time.monotonic_ns()) % span
        for step in range(span):
            number = self.FIRST + (offset + step) % span
            if not _lock_display(number, os.getpid()):
                continue
            read, write = os.pipe()
            self.process = subprocess.Popen(
                ["Xvfb", ":%d" % number, "-displayfd", str(write), "-nolock", "-noreset",
                 "-screen", "0", size, "-nolisten", "tcp"],
                pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(write)
            self.number = number
            _hand_lock(number, self.process.pid)
            with os.fdopen(read) as pipe:
                ready = pipe.readline().strip()
            if ready == str(number):
                self.name = ":%d" % number
                return
            self.close()
        raise RuntimeError("Xvfb did not start")

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        lock = Path("/tmp/.X%d-lock" % self.number)
        try:
            if int(lock.read_text().strip() or 0) == self.process.pid:
                lock.unlink()
        except (OSError, ValueError):
            pass


class AppRun:
    """One prefix, one home and one display for one or more launches of the binary."""

    def __init__(self, pages, display=None):
        self.root = Path(tempfile.mkdtemp(prefix="zivra-e2e-"))
        self.prefix = self.root / "prefix"
        (self.prefix / "bin").mkdir(parents=True)
        (self.prefix / "lib" / "zivra").mkdir(parents=True)
        shutil.copy2(BUILD / "bin" / "zivra", self.prefix / "bin" / "zivra")
        shutil.copy2(BUILD / "lib" / "zivra" / "libzivra-bridge.so",
                     self.prefix / "lib" / "zivra" / "libzivra-bridge.so")
        # The linker makes the binary executable only once it is written whole: a copy taken
        # while the tree is being rebuilt could not be run ("setpriv: ... Permission denied").
        if not (self.prefix / "bin" / "zivra").stat().st_mode & 0o111:
            shutil.rmtree(self.root, ignore_errors=True)
            raise AssertionError("%s was being written when the test copied it: the build tree "
                                 "is being rebuilt while its tests run" % (BUILD / "bin" / "zivra"))
        # The application's icon, where the build and the install put it.
        if (BUILD / "share" / "icons").is_dir():
            shutil.copytree(BUILD / "share" / "icons", self.prefix / "share" / "icons")
        self.web = self.prefix / "share" / "zivra" / "web"
        if pages is not None:
            shutil.copytree(PAGES / pages, self.web)
        else:
            self.web.mkdir(parents=True)
        self.home = self.root / "home"
        self.data = self.home / ".local" / "share"
        self.cache = self.home / ".cache"
        self.config = self.home / ".config"
        for folder in (self.data, self.cache, self.config):
            folder.mkdir(parents=True)
        (self.root / "runtime").mkdir(mode=0o700)
        self.user = TestUser.for_this_run()
        self.own_display = display is None
        self.display = display or Display()
        self.processes = []
        self._errors = {}
        self.buses = []
        # Variables the test adds to every launch; None leaves a variable out.
        self.extra = {}
        if self.user:
            try:
                self.user.check_display(self.environment())
            except BaseException:
                self.close()
                raise

    @property
    def support(self):
        return self.data / APP_ID

    @property
    def cache_folder(self):
        return self.cache / APP_ID

    def environment(self, bus=False):
        env = {key: value for key, value in os.environ.items()
               if not key.startswith(("DBUS_", "XDG_", "WAYLAND_"))}
        env.update({
            "HOME": str(self.home),
            "XDG_DATA_HOME": str(self.data),
            "XDG_CACHE_HOME": str(self.cache),
            "XDG_CONFIG_HOME": str(self.config),
            "XDG_RUNTIME_DIR": str(self.root / "runtime"),
            "DISPLAY": self.display.name,
            "GDK_BACKEND": "x11",
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            "LIBGL_ALWAYS_SOFTWARE": "1",
            "NO_AT_BRIDGE": "1",
            "GTK_A11Y": "none",
            # Without a bus of the test's own, an address that leads nowhere: with none at
            # all GLib would autolaunch a session bus through X11, and the accessibility bus
            # with it, and both would outlive the test.
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + str(self.root / "no-bus"),
        })
        env.update(self.extra)
        return {key: value for key, value in env.items() if value is not None}

    def as_user(self, command, tree=None):
        """The command as it runs for this run: as the tests' account when the tests run as
        root, which is then given the run's folders. `tree` is a prefix outside the run's
        folder that the command starts from (a build tree, an installation)."""
        return self.user.launch(command, self.root, tree) if self.user else list(command)

    def bus_rules(self):
        """The rules of a private session bus that activates no services: no portal and no
        accessibility bus is started behind the test's back."""
        rules = self.root / "bus.conf"
        if not rules.exists():
            folder = self.root / "bus"
            folder.mkdir(mode=0o700)
            rules.write_text(BUS_RULES.read_text().replace("@FOLDER@", str(folder)))
        return rules

    def session_bus(self):
        """Starts a private session bus that ends with the run; its address."""
        command = self.as_user(["dbus-daemon", "--config-file=%s" % self.bus_rules(),
                                "--nofork", "--print-address=1"])
        process = subprocess.Popen(command, env=self.environment(), stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True, start_new_session=True)
        self.buses.append(process)
        address = process.stdout.readline().strip()
        if not address:
            raise AssertionError("the private session bus did not start")
        return address

    def start(self, *arguments, bus=False, wrapper=(), cwd=None, binary=None):
        """Launches the binary (the prefix's copy unless told), with its own session bus that
        ends with it when `bus` is set. `wrapper` runs first, with the tests' rights."""
        binary = Path(binary) if binary else self.prefix / "bin" / "zivra"
        command = [str(binary), *arguments]
        if bus:
            command = ["dbus-run-session", "--config-file=%s" % self.bus_rules(), "--",
                       *command]
        command = [*wrapper, *self.as_user(command, tree=binary.parent.parent)]
        process = subprocess.Popen(command, env=self.environment(bus), stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True, start_new_session=True,
                                   cwd=cwd)
        self.processes.append(process)
        return process

    def run(self, *arguments, timeout=90, **options):
        process = self.start(*arguments, **options)
        try:
            out, err = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.kill(process)
            out, err = process.communicate()
            raise AssertionError("zivra did not end within %ss: %s" % (timeout, err[-2000:]))
        return process.returncode, out, err

    def error_output(self, process):
        """What the process has written to standard error so far, read without waiting for it
        to end; once it has ended, all of it. Read only this way, never through the stream."""
        taken = self._errors.setdefault(process.pid, bytearray())
        descriptor = process.stderr.fileno()
        os.set_blocking(descriptor, False)
        while True:
            try:
                chunk = os.read(descriptor, 65536)
            except BlockingIOError:
                break
            if not chunk:
                break
            taken += chunk
        return taken.decode(errors="replace")

    def kill(self, process):
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait(timeout=10)

    def save_state(self, state):
        """Gives the run a saved state file, as an earlier session of the page would leave it."""
        self.support.mkdir(mode=0o700, parents=True)
        (self.support / "state.json").write_text(json.dumps(state, ensure_ascii=False))

    def state(self):
        try:
            return json.loads((self.support / "state.json").read_text())
        except (OSError, ValueError):
            return None

    def wait_state(self, member, timeout=60):
        """The saved state once the page has saved one with the member."""
        return wait_for(lambda: (s := self.state()) and member in s and s, timeout)

    def xdotool(self, *arguments):
        return subprocess.run(["xdotool", *arguments], env=self.environment(),
                              capture_output=True, text=True, timeout=20)

    def find_window(self, name, timeout=60):
        def search():
            # On a loaded machine one search can outlast its own bound: not found yet.
            try:
                found = self.xdotool("search", "--onlyvisible", "--name", name)
            except subprocess.TimeoutExpired:
                return None
            return found.stdout.split() if found.returncode == 0 else None
        return wait_for(search, timeout, interval=0.2)

    def print_to_file(self, dialog, pdf, timeout=60):
        """Saves a PDF through the open print dialog. Print to File is the one printer here:
        the list takes it from the keyboard once the backend has listed it, and the Print button
        then saves the PDF. True once the file is there and the dialog is gone."""
        def saved():
            if pdf.exists() and pdf.stat().st_size > 0:
                return True
            self.xdotool("windowfocus", "--sync", dialog[0])
            for key in ("Down", "space", "alt+p"):
                self.xdotool("key", "--clearmodifiers", key)
            return wait_for(lambda: pdf.exists() and pdf.stat().st_size > 0, 3)
        if not wait_for(saved, timeout, interval=0.5):
            return False
        return wait_for(lambda: not self.find_window("^Print$", timeout=0.5), 20) is not None

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", str(path)], env=self.environment(),
                       check=True, timeout=30)

    def geometry(self, window):
        """The window's x, y, width and height on the screen."""
        shell = self.xdotool("getwindowgeometry", "--shell", window).stdout
        values = dict(line.split("=") for line in shell.split())
        return tuple(int(values[key]) for key in ("X", "Y", "WIDTH", "HEIGHT"))

    def screenshot_when_drawn(self, path, window, timeout=30):
        """A screenshot taken once the window shows more than one flat colour: a window is
        mapped a moment before its first frame is painted. None if it never is."""
        def drawn():
            self.screenshot(path)
            # On a loaded machine the window's geometry can briefly not be read (xdotool
            # answers with nothing while the window is being mapped): not drawn yet.
            try:
                x, y, width, height = self.geometry(window)
            except (KeyError, ValueError, subprocess.TimeoutExpired):
                return False
            spread = subprocess.run(
                ["convert", str(path), "-crop", "%dx%d+%d+%d" % (width, height, x, y),
                 "-colorspace", "Gray", "-format", "%[fx:standard_deviation]", "info:"],
                capture_output=True, text=True)
            return spread.returncode == 0 and float(spread.stdout or 0) > 0.02
        return path if wait_for(drawn, timeout, interval=0.3) else None

    def close(self):
        for process in self.processes + self.buses:
            self.kill(process)
            for stream in (process.stdout, process.stderr):
                if stream:
                    stream.close()
        if self.own_display:
            self.display.close()
        shutil.rmtree(self.root, ignore_errors=True)


def built_page(app, *scripts):
    """Puts the built interface page in the run's web folder, with the named scripts of the
    tests' pages (such as "ready/ready.js") added to it as more files of its own folder."""
    shutil.rmtree(app.web)
    shutil.copytree(BUILD / "share" / "zivra" / "web", app.web)
    index = app.web / "index.html"
    tags = ""
    for script in scripts:
        shutil.copy(PAGES / script, app.web / Path(script).name)
        tags += '<script src="%s" defer></script>\n' % Path(script).name
    index.write_text(index.read_text().replace("</head>", tags + "</head>"))


class AppTestCase(unittest.TestCase):
    pages = None

    def launch_folder(self, pages=None):
        app = AppRun(self.pages if pages is None else pages)
        self.addCleanup(app.close)
        return app


def offline():
    """A wrapper that gives a launch a network namespace of its own, with no way out. An
    ordinary user's launch gets the user namespace that needs, with that user mapped to
    itself (not to root): the application keeps the user's own identity and no capability,
    as it runs for that user outside the tests."""
    if not shutil.which("unshare"):
        return ()
    return ("unshare", "-n") if os.geteuid() == 0 else ("unshare", "-n", "--map-current-user")


def dumpable(pid):
    """Whether the process is dumpable: the kernel gives a process's /proc entries to its own
    user while it is, and to root once it is not (root of the process's user namespace, which
    is the initial root unless a namespace maps root to someone)."""
    return os.stat("/proc/%d/mem" % pid).st_uid != 0


def smoke_result(out):
    lines = [line for line in out.splitlines() if line.startswith("SMOKE_RESULT: ")]
    if len(lines) != 1:
        raise AssertionError("expected one result line, got: %r" % out)
    return json.loads(lines[0][len("SMOKE_RESULT: "):])


def record(data, fetched_at="2020-01-01T00:00:00Z"):
    """A cache record as the store writes it; the old fetch time makes it stale."""
    return json.dumps({"data": data, "fetchedAt": fetched_at}, sort_keys=True)
