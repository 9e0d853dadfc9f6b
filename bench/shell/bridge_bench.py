"""The shell's bridge against a minimal WebKitGTK program, measured in the same run.

Both load the same page, which times sequential keyStatus round trips and cached 1 MB history
answers and reports through smokeReport; start to the first finished load and the native
process's resident memory are measured from outside. Prints each figure and its ratio.

usage: bridge_bench.py BUILD_DIR ECHO_VIEW
"""

import json
import os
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
    started = time.time()
    process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               text=True)
    rss = [0]

    def sample():
        while process.poll() is None:
            try:
                rss[0] = rss_mb(process.pid) or rss[0]
            except OSError:
                pass
            time.sleep(0.02)
    sampler = threading.Thread(target=sample)
    sampler.start()
    out, _ = process.communicate(timeout=120)
    sampler.join()
    return finish(smoke_result(out), started, rss[0])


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
        env = app.environment()
        runs = {"app": [], "echo": []}
        for _ in range(3):
            runs["app"].append(measure_app(app))
            runs["echo"].append(measure_echo(
                [echo_view, str(app.web / "index.html"), str(echo_answer)], env))
        best = {name: {key: min(r[key] for r in reports) for key in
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
        app.close()


if __name__ == "__main__":
    main()
