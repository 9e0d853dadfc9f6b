"""The shell's bridge against a bare WebKitGTK program, measured in the same run.

Both programs load the same page (page/index.html) and are measured alike, each figure as a
ratio to the bare program's:
  a pure bridge round trip: an action no owner serves, which the application refuses at once,
      against the bare program's echo;
  keyStatus: against the bare program's echo plus a bare libsecret lookup of the same item
      on the same bus;
  a cached 1 MB history answer against the bare program's echo of the same text;
  start to the first finished load, and the native process's resident memory after load.
Prints the median of each figure over the runs (ZIVRA_BENCH_RUNS, 5 unless told), each run
after one unmeasured launch of each program, and whether its goal is met. A missed goal is
reported, not failed; a figure that could not be measured ends the run with status 1.

Both programs run as the application runs for the end-to-end tests (AppRun): the same
account, the same environment, the engine's web-process sandbox, which the run checks for
each launch. They share one private session bus for the whole run with gnome-keyring on it,
holding the key item, so neither meets a bus or a keyring starting up.

usage: bridge_bench.py BUILD_DIR ECHO_VIEW
"""

import json
import os
import queue
import shutil
import signal
import statistics
import subprocess
import sys
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "tests" / "support"))
from window import APP_ID, AppRun, record, wait_for  # noqa: E402

KEY_ACCOUNT = "api-key"
WAIT = 60  # seconds any one step may take before the run gives up
SETTLE = 0.5  # seconds from the page's load report to the memory reading

class Unmeasured(Exception):
    """A figure the run could not measure."""


class Misconfigured(Unmeasured):
    """A launch that is not the configuration people run; trying again cannot change that."""


def history_record(target_bytes=1_000_000):
    count = target_bytes // 24
    chart = {"chart": {"result": [{"timestamp": list(range(1_000_000_000, 1_000_000_000 + count)),
                                   "indicators": {"adjclose": [{"adjclose": [1.5] * count}]}}],
                       "error": None}}
    return count, record(
        chart, fetched_at=time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime()))


class Output:
    """A launched process whose output is read as it comes, so no pipe fills and stops it."""

    def __init__(self, process):
        self.process = process
        self.lines = queue.Queue()
        self.errors = []
        threading.Thread(target=self._read, args=(process.stdout, self.lines.put),
                         daemon=True).start()
        threading.Thread(target=self._read, args=(process.stderr, self.errors.append),
                         daemon=True).start()

    @staticmethod
    def _read(stream, keep):
        for line in stream:
            keep(line.rstrip("\n"))

    def line(self, prefix, timeout=WAIT):
        deadline = time.monotonic() + timeout
        while (left := deadline - time.monotonic()) > 0:
            try:
                line = self.lines.get(timeout=min(left, 0.2))
            except queue.Empty:
                if self.process.poll() is not None and self.lines.empty():
                    break
                continue
            if line.startswith(prefix):
                return line[len(prefix):]
        ended = self.process.poll()
        raise Unmeasured("no %r line %s; its errors: %s"
                         % (prefix.strip(), "within %d s" % timeout if ended is None else
                            "before it ended with status %d" % ended,
                            " | ".join(self.errors[-5:])))


def status(pid):
    """The process's parent, name and resident memory (MB) from /proc."""
    fields = {}
    try:
        for line in open("/proc/%d/status" % pid):
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    except OSError:
        return None
    return int(fields["PPid"]), fields["Name"], int(fields.get("VmRSS", "0 kB").split()[0]) / 1024


def check_sandboxed(pid, name):
    """The program's web processes each run inside the engine's bubblewrap sandbox."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit() and (facts := status(int(entry))):
            parents[int(entry)] = facts[:2]
    web = []
    for child, (parent, comm) in parents.items():
        if not comm.startswith("WebKitWebProces"):
            continue
        chain, walker = [], parent
        while walker in parents and walker != pid and walker > 1:
            chain.append(parents[walker][1])
            walker = parents[walker][0]
        if walker == pid:
            web.append("bwrap" in chain)
    if not web:
        raise Unmeasured("%s has no web process to check" % name)
    if not all(web):
        raise Misconfigured("%s runs a web process outside the engine's sandbox" % name)


def check_bus(pid, name, address):
    try:
        environ = open("/proc/%d/environ" % pid, "rb").read().split(b"\0")
    except OSError as error:
        raise Misconfigured("cannot read the environment of %s: %s" % (name, error))
    if ("DBUS_SESSION_BUS_ADDRESS=" + address).encode() not in environ:
        raise Misconfigured("%s does not run on the run's keyring bus" % name)


class Bench:
    def __init__(self, build, echo_view):
        self.app = AppRun(None, build=build)
        try:
            self.prepare(echo_view)
        except BaseException:
            self.close()
            raise

    def prepare(self, echo_view):
        app = self.app
        shutil.copytree(HERE / "page", app.web, dirs_exist_ok=True)
        # The yardstick starts from the same prefix as the application.
        self.echo_view = app.prefix / "bin" / "zivra_echo_view"
        shutil.copy2(echo_view, self.echo_view)
        self.points, spy = history_record()
        app.cache_folder.mkdir(mode=0o700, parents=True)
        (app.cache_folder / "SPY.json").write_text(spy)
        # The yardstick answers with the envelope the application builds from the record,
        # written as compactly as the application writes its answer.
        envelope = json.loads(spy)
        envelope.update({"cached": True, "offline": False, "source": "cache"})
        self.echo_answer = app.root / "history.json"
        self.echo_answer.write_text(json.dumps(envelope, separators=(",", ":")))
        self.service = APP_ID + ".claude"
        self.address = app.session_bus()
        app.extra["DBUS_SESSION_BUS_ADDRESS"] = self.address
        # The keyring on the run's bus, unlocked, holding a made-up key under the item's two
        # attributes.
        app.keyring(os.urandom(22).hex(), self.service, KEY_ACCOUNT)

    def close(self):
        self.app.close()

    def app_report(self, phase):
        state = wait_for(
            lambda: (s := self.app.state()) and s.get("bench", {}).get("phase") == phase and s,
            WAIT, interval=0.02)
        if not state:
            raise Unmeasured("the application's page never reported %r" % phase)
        return state["bench"]

    def measure(self, name):
        """One launch's figures. A launch that failed on its way (a web process that crashed
        under a loaded machine, say) is tried once more, and the first failure is told."""
        try:
            return self.launch(name)
        except Misconfigured:
            raise
        except Unmeasured as error:
            print("shell bench: %s launched again after: %s" % (name, error), file=sys.stderr)
            return self.launch(name)

    def launch(self, name):
        """One launch: its page's figures, start to load, and memory after load and after the
        calls."""
        if name == "app":
            (self.app.support / "state.json").unlink(missing_ok=True)
            started = time.time()
            process = self.app.start()
            output = Output(process)
            loaded = lambda: self.app_report("loaded")  # noqa: E731
            done = lambda: self.app_report("done")  # noqa: E731
        else:
            started = time.time()
            process = self.app.start(str(self.app.web / "index.html"), str(self.echo_answer),
                                     self.service, KEY_ACCOUNT, binary=self.echo_view)
            output = Output(process)
            loaded = lambda: json.loads(output.line("BENCH_REPORT: "))  # noqa: E731
            done = loaded
        try:
            first = loaded()
            # The window's first frames are drawn just after the load; the page waits longer
            # than this before its first measured call.
            time.sleep(SETTLE)
            facts = status(process.pid)
            read_at = time.time() * 1000
            check_sandboxed(process.pid, name)
            check_bus(process.pid, name, self.address)
            report = done()
            after = status(process.pid)
        finally:
            self.app.kill(process)
        if report.get("error"):
            raise Unmeasured("%s: %s" % (name, report["error"]))
        if first.get("phase") != "loaded" or report.get("phase") != "done":
            raise Unmeasured("%s reported out of order" % name)
        if not facts or not after or read_at >= report["callsStartedAt"]:
            raise Unmeasured("%s: memory after load not read before the calls" % name)
        if report.get("points") != self.points:
            raise Misconfigured("%s answered history with %r points" % (name, report.get("points")))
        if report.get("configured") is not True:
            raise Misconfigured("%s: the keyring did not find the key item" % name)
        return {"roundTrip": report["roundTrip"], "keyStatus": report["keyStatus"],
                "history": report["history"], "startToLoad": first["loadedAt"] - started * 1000,
                "rssLoaded": facts[2], "rssAfter": after[2]}


FIGURES = [
    # key, label, unit, goal: a ratio, or (for memory) megabytes above the bare program
    ("roundTrip", "pure bridge round trip", "ms", 1.25),
    ("keyStatus", "keyStatus / echo + bare libsecret lookup", "ms", 1.25),
    ("history", "cached 1 MB history / raw 1 MB echo", "ms", 1.20),
    ("startToLoad", "start to first finished load", "ms", 1.10),
    ("rssLoaded", "resident memory after load", "MB", 10.0),
    ("rssAfter", "resident memory after the calls", "MB", None),
]


def arguments(name, usage):
    """A shell benchmark's start: the build, the bare program and the number of runs, or None
    after saying what is wrong. Ended from outside (a time limit, a closed terminal), the run
    still ends what it started."""
    for ending in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(ending, lambda number, _: sys.exit(128 + number))
    if len(sys.argv) != 3:
        print(usage, file=sys.stderr)
        return None
    runs = os.environ.get("ZIVRA_BENCH_RUNS", "5")
    if not runs.isdigit() or int(runs) < 1:
        print("%s: ZIVRA_BENCH_RUNS must be a whole number of runs, not %r" % (name, runs),
              file=sys.stderr)
        return None
    return Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve(), int(runs)


def main():
    started = arguments("shell bench", __doc__.strip().splitlines()[-1])
    if started is None:
        return 2
    build, echo_view, runs = started
    for needed in (build / "bin" / "zivra", echo_view):
        if not needed.is_file():
            print("shell bench: %s is missing; build it first" % needed, file=sys.stderr)
            return 1
    bench = None
    try:
        bench = Bench(build, echo_view)
        bench.measure("app")
        bench.measure("echo")
        figures = {"app": [], "echo": []}
        for run in range(runs):
            # Alternating which goes first keeps a drift of the machine out of the ratios.
            for name in ("app", "echo") if run % 2 == 0 else ("echo", "app"):
                figures[name].append(bench.measure(name))
    except (Unmeasured, AssertionError, OSError, subprocess.SubprocessError) as error:
        print("shell bench: could not measure: %s" % error, file=sys.stderr)
        return 1
    finally:
        if bench:
            bench.close()

    median = {name: {key: statistics.median(r[key] for r in reports) for key, *_ in FIGURES}
              for name, reports in figures.items()}
    print("shell bridge: application against the bare WebKitGTK program, median of %d runs"
          % runs)
    for key, label, unit, goal in FIGURES:
        a, e = median["app"][key], median["echo"][key]
        line = "%-40s app %8.3f %s  bare %8.3f %s  " % (label, a, unit, e, unit)
        if unit == "MB":
            line += "%+6.1f MB" % (a - e)
            if goal is not None:
                line += "  goal <= %+.0f MB  %s" % (goal, "met" if a - e <= goal else "MISSED")
        else:
            line += "%6.2fx  goal <= %.2fx  %s" % (a / e, goal, "met" if a / e <= goal else
                                                    "MISSED")
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
