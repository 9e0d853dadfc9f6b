"""An X server of the tests' own: Xvfb on a display number locked first, ready when it says so."""

import os
import subprocess
import time
from pathlib import Path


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
