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

import hashlib
import json
import os
import shutil
import signal
import subprocess
import tempfile
import unittest
from pathlib import Path

from .account import TestUser
from .display import Display
from .records import APP_ID
from .waits import wait_for, wait_until

TESTS = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("ZIVRA_BUILD", TESTS.parent / "build"))
PAGES = TESTS / "e2e" / "pages"
BUS_RULES = TESTS / "support" / "session-bus.conf"
TITLE = "זיברה · Tarvic."
# A point in the header's inline-start margin (its right edge, the page being right to left),
# from the window's top right corner: a click there sets where sequential focus starts. Used
# where the page is not asked (see AppRun.focus_start).
HEADER_MARGIN = (8, 62)


class AppRun:
    """One prefix, one home and one display for one or more launches of the binary."""

    def __init__(self, pages, display=None, build=None):
        build = Path(build) if build else BUILD
        self.build = build
        self.root = Path(tempfile.mkdtemp(prefix="zivra-e2e-"))
        self.prefix = self.root / "prefix"
        (self.prefix / "bin").mkdir(parents=True)
        (self.prefix / "lib" / "zivra").mkdir(parents=True)
        shutil.copy2(build / "bin" / "zivra", self.prefix / "bin" / "zivra")
        shutil.copy2(build / "lib" / "zivra" / "libzivra-bridge.so",
                     self.prefix / "lib" / "zivra" / "libzivra-bridge.so")
        # The linker makes the binary executable only once it is written whole: a copy taken
        # while the tree is being rebuilt could not be run ("setpriv: ... Permission denied").
        if not (self.prefix / "bin" / "zivra").stat().st_mode & 0o111:
            shutil.rmtree(self.root, ignore_errors=True)
            raise AssertionError("%s was being written when the test copied it: the build tree "
                                 "is being rebuilt while its tests run" % (build / "bin" / "zivra"))
        # The application's icon, where the build and the install put it.
        if (build / "share" / "icons").is_dir():
            shutil.copytree(build / "share" / "icons", self.prefix / "share" / "icons")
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

    def keyring(self, secret=None, service=APP_ID + ".claude", account="api-key"):
        """A Secret Service of the run's own on the run's session bus (started here when the
        run has none yet), unlocked, with `secret` stored under the item's two attributes
        when one is given. Returns once the service answers and holds the item."""
        if self.extra.get("DBUS_SESSION_BUS_ADDRESS") is None:
            self.extra["DBUS_SESSION_BUS_ADDRESS"] = self.session_bus()
        keyring = subprocess.Popen(
            self.as_user(["gnome-keyring-daemon", "--foreground", "--unlock",
                          "--components=secrets"]),
            env={**self.environment(), "DISPLAY": ""}, stdin=subprocess.PIPE,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, text=True,
            start_new_session=True)
        self.processes.append(keyring)
        # Unlocking with a password is what makes the login collection and the default alias.
        keyring.stdin.write(os.urandom(18).hex())
        keyring.stdin.close()

        def answers():
            if keyring.poll() is not None:
                raise AssertionError("the keyring ended with %d" % keyring.returncode)
            done = subprocess.run(
                self.as_user(["gdbus", "call", "--session", "--dest", "org.freedesktop.secrets",
                              "--object-path", "/org/freedesktop/secrets", "--method",
                              "org.freedesktop.Secret.Service.ReadAlias", "default"]),
                env=self.environment(), capture_output=True, text=True, timeout=30)
            return done.returncode == 0 and "collection" in done.stdout
        wait_until("the keyring's default collection", answers, 60, interval=0.1)
        if secret is not None:
            stored = subprocess.run(
                self.as_user(["secret-tool", "store", "--label=Claude API key", "service",
                              service, "account", account]),
                env=self.environment(), input=secret, capture_output=True, text=True,
                timeout=30)
            if stored.returncode != 0:
                raise AssertionError("the key was not stored: %s" % stored.stderr.strip())
        return keyring

    def xsettings(self, settings):
        """Starts a settings daemon of the display that gives the toolkit `settings` (such as
        {"Xft/DPI": 147456}, 1024ths of a dot per inch); returns once the display's settings
        say so."""
        written = "".join("%s %s\n" % item for item in settings.items())
        (self.root / "xsettings").write_text(written)
        daemon = subprocess.Popen(["xsettingsd", "-c", str(self.root / "xsettings")],
                                  env=self.environment(), stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, start_new_session=True)
        self.processes.append(daemon)

        def announced():
            if daemon.poll() is not None:
                raise AssertionError("xsettingsd ended with %d" % daemon.returncode)
            shown = subprocess.run(["dump_xsettings"], env=self.environment(),
                                   capture_output=True, text=True, timeout=30)
            return shown.returncode == 0 and set(written.splitlines()) <= set(
                shown.stdout.splitlines())
        wait_until("the display's settings %r" % settings, announced, 30, interval=0.1)
        return daemon

    def start(self, *arguments, bus=False, wrapper=(), cwd=None, binary=None, output=None):
        """Launches the binary (the prefix's copy unless told), with its own session bus that
        ends with it when `bus` is set. `wrapper` runs first, with the tests' rights. With
        `output`, an open file, both of its streams are written there instead of piped."""
        binary = Path(binary) if binary else self.prefix / "bin" / "zivra"
        command = [str(binary), *arguments]
        if bus:
            command = ["dbus-run-session", "--config-file=%s" % self.bus_rules(), "--",
                       *command]
        command = [*wrapper, *self.as_user(command, tree=binary.parent.parent)]
        streams = ({"stdout": output, "stderr": subprocess.STDOUT} if output is not None else
                   {"stdout": subprocess.PIPE, "stderr": subprocess.PIPE, "text": True})
        process = subprocess.Popen(command, env=self.environment(bus), start_new_session=True,
                                   cwd=cwd, **streams)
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

    # -------------------------------- the state file

    def save_state(self, state):
        """Gives the run a saved state file, as an earlier session of the page would leave it."""
        self.support.mkdir(mode=0o700, parents=True, exist_ok=True)
        (self.support / "state.json").write_text(json.dumps(state, ensure_ascii=False))

    def state(self):
        try:
            return json.loads((self.support / "state.json").read_text())
        except (OSError, ValueError):
            return None

    def wait_state(self, member, timeout=60):
        """The saved state once the page has saved one with the member."""
        return wait_for(lambda: (s := self.state()) and member in s and s, timeout)

    def await_state(self, what, predicate, timeout=60):
        """The saved state once it meets the predicate; fails naming `what` otherwise."""
        def met():
            found = self.state()
            return found if found and predicate(found) else None
        return wait_until(what, met, timeout)

    # -------------------------------- the X display

    def xdotool(self, *arguments):
        return subprocess.run(["xdotool", *map(str, arguments)], env=self.environment(),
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

    def windows(self, process):
        """The process's mapped windows, oldest first."""
        try:
            found = self.xdotool("search", "--onlyvisible", "--pid", process.pid)
        except subprocess.TimeoutExpired:
            return []
        return found.stdout.split() if found.returncode == 0 else []

    def main_window(self, process, timeout=60):
        """The process's first mapped window; fails at once when the process ends first."""
        def shown():
            if process.poll() is not None:
                raise AssertionError("the application ended early with %d" % process.returncode)
            return self.windows(process)
        return wait_until("the main window", shown, timeout, interval=0.2)[0]

    def press(self, window, *keys):
        """Gives the window the keyboard (no window manager does it here) and presses the
        keys in turn; the display delivers them in that order."""
        self.xdotool("windowfocus", "--sync", window)
        if keys:
            self.xdotool("key", "--clearmodifiers", *keys)

    def type_text(self, window, text, delay=40):
        self.xdotool("windowfocus", "--sync", window)
        self.xdotool("type", "--delay", delay, text)

    def pointer_aside(self):
        """Moves the pointer to the screen's last pixel, off every chart, so that no hover
        readout changes the page."""
        width, height = self.xdotool("getdisplaygeometry").stdout.split()
        self.xdotool("mousemove", int(width) - 1, int(height) - 1)

    def focus_start(self, window, point=None):
        """Clicks where sequential focus is to start: `point`, a place the page gave in its own
        pixels from its top left (see pages/ready/ready.js), or else the header's margin. The
        page fills the window below the menu bar, so its top is the window's bottom less the
        page's height."""
        x, y, width, height = self.geometry(window)
        if point:
            at = (x + round(point["x"]), y + height - round(point["viewHeight"]) + round(point["y"]))
        else:
            at = (x + width - HEADER_MARGIN[0], y + HEADER_MARGIN[1])
        self.xdotool("windowfocus", "--sync", window)
        self.xdotool("mousemove", *at, "click", 1)
        self.pointer_aside()

    def geometry(self, window):
        """The window's x, y, width and height on the screen."""
        shell = self.xdotool("getwindowgeometry", "--shell", window).stdout
        values = dict(line.split("=") for line in shell.split())
        return tuple(int(values[key]) for key in ("X", "Y", "WIDTH", "HEIGHT"))

    # -------------------------------- pictures

    def screenshot(self, path, window="root"):
        subprocess.run(["import", "-window", str(window), str(path)], env=self.environment(),
                       check=True, timeout=30)

    def pixels(self, window, box=None):
        """The window's pixels as they are now, 8-bit RGB, of the box (width, height, x, y in
        the window) when one is given; None when they cannot be read."""
        crop = ["-crop", "%dx%d+%d+%d" % box] if box else []
        try:
            taken = subprocess.run(["import", "-window", str(window), *crop, "-depth", "8",
                                    "rgb:-"], env=self.environment(), capture_output=True,
                                   timeout=30)
        except subprocess.TimeoutExpired:
            return None
        return taken.stdout if taken.returncode == 0 and len(taken.stdout) >= 3 else None

    def flat(self, window, box=None):
        """Whether the window's pixels (of the box, when given) are all of one colour."""
        pixels = self.pixels(window, box)
        return pixels is not None and pixels.count(pixels[:3]) * 3 == len(pixels)

    def picture(self, window):
        """A digest of the window's pixels as they are now; None when they cannot be read or
        are all of one colour (a window mapped before its first frame is painted)."""
        pixels = self.pixels(window)
        if pixels is None or pixels.count(pixels[:3]) * 3 == len(pixels):
            return None
        return hashlib.sha256(pixels).hexdigest()

    def wait_still(self, window, what="the window to stop changing", timeout=30):
        """Returns once two pictures of the window in a row are the same and not flat: an
        animation (a scroll, a chart drawn in steps) has ended."""
        last = [None]

        def still():
            now = self.picture(window)
            same = now is not None and now == last[0]
            last[0] = now
            return same
        return wait_until(what, still, timeout, interval=0.1)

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

    def close(self):
        for process in self.processes + self.buses:
            self.kill(process)
            for stream in (process.stdout, process.stderr, process.stdin):
                if stream:
                    stream.close()
        if self.own_display:
            self.display.close()
        shutil.rmtree(self.root, ignore_errors=True)


def built_page(app, *scripts):
    """Puts the built interface page in the run's web folder, with the named scripts of the
    tests' pages (such as "ready/ready.js") added to it as more files of its own folder."""
    shutil.rmtree(app.web)
    shutil.copytree(app.build / "share" / "zivra" / "web", app.web)
    index = app.web / "index.html"
    tags = ""
    for script in scripts:
        shutil.copy(PAGES / script, app.web / Path(script).name)
        tags += '<script src="%s" defer></script>\n' % Path(script).name
    index.write_text(index.read_text().replace("</head>", tags + "</head>"))


class AppTestCase(unittest.TestCase):
    pages = None

    # A test page's findings: one entry a call, {"ok", "value" or "message", "ms"}.
    def assertRefused(self, findings, names, message):
        """Each named call was refused with the message."""
        for name in names:
            with self.subTest(name):
                self.assertEqual(findings[name]["ok"], False, findings[name])
                self.assertEqual(findings[name]["message"], message)

    def assertAnsweredAtOnce(self, findings):
        """Every call settled by its answer, not by the page's own time-out."""
        for name, finding in findings.items():
            with self.subTest(name):
                self.assertLess(finding["ms"], 30000, finding)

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
