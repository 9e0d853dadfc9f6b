"""The shell's bridge against a minimal WebKitGTK program, measured in the same run.

Both load the same page, which times sequential keyStatus round trips and cached 1 MB history
answers and reports through smokeReport; start to the first finished load and the native
process's resident memory are measured from outside. Prints the median of each figure over the
runs (ZIVRA_BENCH_RUNS, 5 unless told) and its ratio.

Both programs are measured alike: on one private session bus started for the whole run, each
registering a unique application identifier, after one unmeasured launch each that starts the
services both activate on the bus; the resident memory of each is read once its page has
reported, then the process is ended. Without a bus of its own the session bus would be
autolaunched anew for each process, and its start and the services it activates would be
counted against whichever program met them first.

usage: bridge_bench.py BUILD_DIR ECHO_VIEW
"""

import json
import os
import signal
import statistics
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "tests" / "e2e"))
from zivra_run import AppRun, record, smoke_result, wait_for  # noqa: E402


def history_record(target_bytes=1_000_000):
    count = target_bytes // 24
    chart = {"chart": {"result": [{"timestamp": list(range(1_000_000_000, 1_000_000_000 + count)),
                                   "indicators": {"adjclose": [{"adjclose": [1.5] * count}]}}],
                       "error": None}}
    return record(chart, fetched_at=time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime()))


def rss_mb(pid):
    for line in open("/proc/%d/status" % pid):
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) / 1024
    return 0


def finish(report, started, rss):
    report["startToLoad"] = report["loadedAt"] - started * 1000
    report["rssMB"] = rss
    return report


def measure_app(app):
    """The application keeps the page's figures in its state file; it is ended afterwards."""
    (app.support / "state.json").unlink(missing_ok=True)
    started = time.time()
    process = app.start()
    state = wait_for(lambda: (s := app.state()) and "bench" in s and s, 120)
    if not state:
        raise AssertionError("the page never saved its figures")
    rss = rss_mb(process.pid)
    app.kill(process)
    return finish(state["bench"], started, rss)


def measure_echo(command, env):
    """The yardstick prints its figures and waits; it is ended once its memory is read."""
    started = time.time()
    process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               text=True, start_new_session=True)
    line = [""]

    def read():
        for text in process.stdout:
            if text.startswith("SMOKE_RESULT:"):
                line[0] = text
                return
    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    reader.join(120)
    if not line[0]:
        os.killpg(process.pid, signal.SIGKILL)
        raise AssertionError("the yardstick never reported")
    rss = rss_mb(process.pid)
    os.killpg(process.pid, signal.SIGKILL)
    process.wait(timeout=10)
    return finish(smoke_result(line[0]), started, rss)


def private_bus(env):
    """A session bus for the whole run, its address and the daemon's process; the services it
    starts see the run's display and folders."""
    daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                              env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True, start_new_session=True)
    return daemon.stdout.readline().strip(), daemon


def main():
    build, echo_view = Path(sys.argv[1]), sys.argv[2]
    os.environ["ZIVRA_BUILD"] = str(build)
    import zivra_run
    zivra_run.BUILD = build
    app = AppRun(None)
    try:
        shutil.copytree(HERE / "page", app.web, dirs_exist_ok=True)
        spy = history_record()
        app.cache_folder.mkdir(mode=0o700, parents=True)
        (app.cache_folder / "SPY.json").write_text(spy)
        # The yardstick answers with the same envelope the application builds from the record.
        envelope = json.loads(spy)
        envelope.update({"cached": True, "offline": False, "source": "cache"})
        echo_answer = app.root / "history.json"
        echo_answer.write_text(json.dumps(envelope))
        address, bus = private_bus(app.environment())
        app.extra["DBUS_SESSION_BUS_ADDRESS"] = address
        env = app.environment()
        echo = [echo_view, str(app.web / "index.html"), str(echo_answer)]
        measure_app(app)
        measure_echo(echo, env)
        runs = {"app": [], "echo": []}
        for _ in range(int(os.environ.get("ZIVRA_BENCH_RUNS", "5"))):
            runs["app"].append(measure_app(app))
            runs["echo"].append(measure_echo(echo, env))
        best = {name: {key: statistics.median(r[key] for r in reports) for key in
                       ("roundTrip", "history", "startToLoad", "rssMB")}
                for name, reports in runs.items()}
        goals = {"roundTrip": ("keyStatus round trip, ms", 1.25),
                 "history": ("cached 1 MB history, ms", 1.5),
                 "startToLoad": ("start to first finished load, ms", 1.15)}
        for key, (label, goal) in goals.items():
            a, e = best["app"][key], best["echo"][key]
            print("%-36s app %8.3f  echo %8.3f  ratio %5.2f  (goal %.2f)" % (label, a, e, a / e, goal))
        a, e = best["app"]["rssMB"], best["echo"]["rssMB"]
        print("%-36s app %8.1f  echo %8.1f  diff %+5.1f MB (goal 15)" % ("resident memory, MB", a, e,
                                                                      a - e))
    finally:
        if "bus" in locals():
            os.killpg(bus.pid, signal.SIGKILL)
            bus.wait(timeout=10)
        app.close()


if __name__ == "__main__":
    main()
