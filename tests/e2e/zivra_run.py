"""Runs the real zivra binary under its own Xvfb, in a temporary prefix and home.

Each run copies the built binary and its web-process extension into a fresh prefix whose
share/zivra/web holds the test's own pages, and gives the process its own HOME and XDG
folders, so no test needs a special build and none sees another's files.
"""

import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

BUILD = Path(os.environ.get("ZIVRA_BUILD", Path(__file__).resolve().parents[2] / "build"))
PAGES = Path(__file__).resolve().parent / "pages"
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


class Display:
    """An Xvfb server on a free display number, chosen by the server itself."""

    def __init__(self, size="1600x1000x24"):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", size, "-nolisten", "tcp"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as pipe:
            number = pipe.readline().strip()
        if not number:
            self.process.kill()
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)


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
        self.own_display = display is None
        self.display = display or Display()
        self.processes = []
        # Variables the test adds to every launch, such as a private session bus.
        self.extra = {}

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
        })
        env.update(self.extra)
        (self.root / "runtime").mkdir(mode=0o700, exist_ok=True)
        if os.geteuid() == 0:
            # The engine's sandbox cannot start as root; only these tests ever run that way.
            env["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1"
        return env

    def start(self, *arguments, bus=False, wrapper=(), cwd=None):
        command = [*wrapper, str(self.prefix / "bin" / "zivra"), *arguments]
        if bus:
            command = ["dbus-run-session", "--", *command]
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

    def kill(self, process):
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait(timeout=10)

    def state(self):
        try:
            return json.loads((self.support / "state.json").read_text())
        except (OSError, ValueError):
            return None

    def wait_state(self, member, timeout=30):
        """The saved state once the page has saved one with the member."""
        return wait_for(lambda: (s := self.state()) and member in s and s, timeout)

    def xdotool(self, *arguments):
        return subprocess.run(["xdotool", *arguments], env=self.environment(),
                              capture_output=True, text=True, timeout=20)

    def find_window(self, name, timeout=20):
        def search():
            found = self.xdotool("search", "--onlyvisible", "--name", name)
            return found.stdout.split() if found.returncode == 0 else None
        return wait_for(search, timeout, interval=0.2)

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
            x, y, width, height = self.geometry(window)
            spread = subprocess.run(
                ["convert", str(path), "-crop", "%dx%d+%d+%d" % (width, height, x, y),
                 "-colorspace", "Gray", "-format", "%[fx:standard_deviation]", "info:"],
                capture_output=True, text=True)
            return spread.returncode == 0 and float(spread.stdout or 0) > 0.02
        return path if wait_for(drawn, timeout, interval=0.3) else None

    def close(self):
        for process in self.processes:
            self.kill(process)
            for stream in (process.stdout, process.stderr):
                if stream:
                    stream.close()
        if self.own_display:
            self.display.close()
        shutil.rmtree(self.root, ignore_errors=True)


class AppTestCase(unittest.TestCase):
    pages = None

    def launch_folder(self, pages=None):
        app = AppRun(self.pages if pages is None else pages)
        self.addCleanup(app.close)
        return app


def smoke_result(out):
    lines = [line for line in out.splitlines() if line.startswith("SMOKE_RESULT: ")]
    if len(lines) != 1:
        raise AssertionError("expected one result line, got: %r" % out)
    return json.loads(lines[0][len("SMOKE_RESULT: "):])


def record(data, fetched_at="2020-01-01T00:00:00Z"):
    """A cache record as the store writes it; the old fetch time makes it stale."""
    return json.dumps({"data": data, "fetchedAt": fetched_at}, sort_keys=True)
