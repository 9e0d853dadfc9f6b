"""From launch to the first drawn chart, and the memory of every process, against a bare
WebKitGTK program of the bench, measured alike in the same run.

What a person waits for is the time from starting the program to seeing their plan drawn:
  launch to chart: from exec to the first chart of the saved plan drawn, with the market
      history and the price index in the cache (the historical mode) and in the forecast
      mode; against the bare program (bin/zivra_echo_view) loading one page that draws the
      same chart, from the same data inlined in it, with the same chart library;
  a large saved state: a state file near its bound (many plans) against a small one, both in
      the historical mode, the application against itself;
  memory: the resident and proportional set sizes of all of a program's processes (the
      window's, the web process's, the network process's and the sandbox's helpers) once its
      chart is drawn, in either mode, against the bare program's processes.
The application's page is the built page with one more script of the bench's own
(launch/probe.js), which keeps the moment of the first chart and its data in the saved state.
The bare page is written here from the data the application drew.

Both programs run as the end-to-end tests run the application (AppRun): the same account,
the same environment, the engine's web-process sandbox. Prints the median of each figure over
the runs (ZIVRA_BENCH_RUNS, 5 unless told), after one unmeasured launch of each, and whether
its goal is met; a missed goal is reported, not failed; a figure that could not be measured
ends the run with status 1.

usage: launch_bench.py BUILD_DIR ECHO_VIEW
"""

import json
import os
import shutil
import statistics
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "tests" / "support"))
from window import AppRun, built_page, seed_cache, wait_for  # noqa: E402
from bridge_bench import Output, Unmeasured, arguments, check_sandboxed  # noqa: E402

WAIT = 60  # seconds any one launch may take to draw
SETTLE = 1.0  # seconds from the first chart to the memory reading
STATE_BOUND = 4_000_000  # bytes: the largest state file the application takes

HISTORICAL = {"mode": "historical", "symbol": "^GSPC", "startMonth": "2000-01",
              "endMonth": "2024-12", "initial": 50000, "monthly": 2500}
FORECAST = {"mode": "forecast", "initial": 50000, "monthly": 2500, "years": 25,
            "annualReturn": 5, "inflation": 2.5}


def scenario(number, inputs):
    return {"id": "s%d" % number, "name": "תוכנית %d" % number, "actuals": [],
            "actualsFile": None, "inputs": inputs}


def state(inputs, plans=1):
    return {"version": 1, "activeId": "s0", "assistant": {"model": "", "messages": []},
            "scenarios": [scenario(i, inputs) for i in range(plans)]}


def large_state(inputs):
    """A state of many plans, as close under the bound as whole plans come."""
    one = len(json.dumps(scenario(0, inputs), ensure_ascii=False).encode())
    plans = (STATE_BOUND - 4096) // (one + 2)
    made = state(inputs, plans)
    while len(json.dumps(made, ensure_ascii=False).encode()) > STATE_BOUND - 1024:
        made["scenarios"].pop()
    return made


# -------------------------------- the processes

def processes():
    """Every process as pid -> (parent, name)."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            fields = dict(line.split(":", 1) for line in open("/proc/%s/status" % entry)
                          if ":" in line)
        except OSError:
            continue
        found[int(entry)] = (int(fields["PPid"]), fields["Name"].strip())
    return found


def family(pid):
    """The process and all of its descendants: for both programs, the window's process, the
    engine's web and network processes and the sandbox's processes around them."""
    table = processes()
    members, grown = {pid}, True
    while grown:
        grown = False
        for child, (parent, _) in table.items():
            if parent in members and child not in members:
                members.add(child)
                grown = True
    return members


def memory(pids):
    """The resident and the proportional set size of the processes together, in MB."""
    rss = pss = 0
    for pid in pids:
        try:
            for line in open("/proc/%d/smaps_rollup" % pid):
                key, _, value = line.partition(":")
                if key == "Rss":
                    rss += int(value.split()[0])
                elif key == "Pss":
                    pss += int(value.split()[0])
        except OSError:
            continue
    return rss / 1024, pss / 1024


# -------------------------------- the bare program's page

BARE_PAGE = """<!doctype html>
<html dir="rtl" lang="he">
<head><meta charset="utf-8"><title>bench</title>
<link rel="stylesheet" href="uPlot.min.css">
<script src="locale.js" defer></script>
<script src="uPlot.iife.min.js" defer></script>
</head>
<body>
<div id="chart"></div>
<script>
const CHART = @CHART@;
let sequence = 0;
window.__zivraResolve = () => {};
const report = (figures) => window.webkit.messageHandlers.zivra.postMessage(
  { id: String(++sequence), action: "benchReport", payload: figures });
let drawn = false;
// The library is deferred as in the application's page; the chart is drawn once it ran.
document.addEventListener("DOMContentLoaded", () => {
  const series = [{}, ...CHART.data.slice(1).map(() => ({ stroke: "#1f6f8b", width: 2 }))];
  new uPlot({ width: CHART.width, height: CHART.height, series, hooks: { draw: [() => {
    if (drawn) return;
    drawn = true;
    report({ firstChartAt: performance.timeOrigin + performance.now() });
  }] } }, CHART.data, document.getElementById("chart"));
});
</script>
</body>
</html>
"""


class Bench:
    def __init__(self, build, echo_view):
        self.build = build
        self.app = AppRun(None, build=build)
        try:
            self.prepare(echo_view)
        except BaseException:
            self.app.close()
            raise

    def prepare(self, echo_view):
        app = self.app
        built_page(app)
        shutil.copy(HERE / "launch" / "probe.js", app.web / "probe.js")
        index = app.web / "index.html"
        # Before the page's own scripts, so that it listens before the first chart.
        index.write_text(index.read_text().replace(
            '<script src="locale.js"', '<script src="probe.js"></script>\n<script src="locale.js"',
            1))
        self.echo_view = app.prefix / "bin" / "zivra_echo_view"
        shutil.copy2(echo_view, self.echo_view)
        self.bare = app.root / "bare"
        self.bare.mkdir()
        # The chart library, and the page's guard that lets it start under any process locale.
        for name in ("uPlot.iife.min.js", "uPlot.min.css"):
            shutil.copy(app.web / "vendor" / name, self.bare / name)
        shutil.copy(app.web / "locale.js", self.bare / "locale.js")
        self.empty = app.root / "empty.json"
        self.empty.write_text("{}")
        # Market and price-index records fetched just now, made by the tests' generator.
        seed_cache(str(app.cache))
        # A bus of the run's own that starts no services, so nothing is left behind.
        app.extra["DBUS_SESSION_BUS_ADDRESS"] = app.session_bus()
        self.states = {"historical": state(HISTORICAL), "forecast": state(FORECAST),
                       "large": large_state(HISTORICAL)}
        self.charts = {}

    def close(self):
        self.app.close()

    def launch_app(self, kind):
        app = self.app
        app.support.mkdir(mode=0o700, parents=True, exist_ok=True)
        (app.support / "state.json").write_text(json.dumps(self.states[kind], ensure_ascii=False))
        if app.user:
            app.user.hand_over(app.root)
        started = time.time() * 1000
        process = app.start()
        Output(process)
        try:
            found = wait_for(
                lambda: (s := app.state()) and "bench" in s and s["bench"], WAIT, interval=0.01)
            if not found:
                raise Unmeasured("the application never drew the %s plan's chart" % kind)
            time.sleep(SETTLE)
            check_sandboxed(process.pid, "the application")
            used = memory(family(process.pid))
        finally:
            app.kill(process)
        chart = found.get("chart")
        if not chart or len(chart.get("data", [])) < 2 or not chart["data"][0]:
            raise Unmeasured("the application's first chart of the %s plan has no data" % kind)
        return {"toChart": found["firstChartAt"] - started, "rss": used[0], "pss": used[1]}, chart

    def launch_bare(self, kind):
        page = self.bare / ("%s.html" % kind)
        if not page.exists():
            page.write_text(BARE_PAGE.replace("@CHART@", json.dumps(self.charts[kind])))
        if self.app.user:
            self.app.user.hand_over(self.app.root)
        started = time.time() * 1000
        process = self.app.start(str(page), str(self.empty), "bench", "bench",
                                 binary=self.echo_view)
        output = Output(process)
        try:
            report = json.loads(output.line("BENCH_REPORT: ", timeout=WAIT))
            time.sleep(SETTLE)
            check_sandboxed(process.pid, "the bare program")
            used = memory(family(process.pid))
        finally:
            self.app.kill(process)
        return {"toChart": report["firstChartAt"] - started, "rss": used[0], "pss": used[1]}

    def launch(self, program, kind):
        if program == "app":
            figures, chart = self.launch_app(kind)
            self.charts.setdefault(kind, chart)
            return figures
        return self.launch_bare(kind)


# (label, the application's kind, the yardstick: the bare program's kind or the
# application's own, the figure, its goal: a ratio, or megabytes above)
FIGURES = [
    ("launch to chart, historical", ("app", "historical"), ("bare", "historical"), "toChart",
     1.15),
    ("launch to chart, forecast", ("app", "forecast"), ("bare", "forecast"), "toChart", 1.15),
    ("launch to chart, large state / small", ("app", "large"), ("app", "historical"),
     "toChart", 1.25),
    ("resident memory, historical, all processes", ("app", "historical"),
     ("bare", "historical"), "rss", 15.0),
    ("proportional memory, historical, all processes", ("app", "historical"),
     ("bare", "historical"), "pss", 15.0),
    ("resident memory, forecast, all processes", ("app", "forecast"), ("bare", "forecast"),
     "rss", 15.0),
    ("proportional memory, forecast, all processes", ("app", "forecast"),
     ("bare", "forecast"), "pss", 15.0),
]
UNITS = {"toChart": "ms", "rss": "MB", "pss": "MB"}
LAUNCHES = [("app", "historical"), ("bare", "historical"), ("app", "forecast"),
            ("bare", "forecast"), ("app", "large")]


def main():
    started = arguments("launch bench", __doc__.strip().splitlines()[-1])
    if started is None:
        return 2
    build, echo_view, runs = started
    bench = None
    figures = {launch: [] for launch in LAUNCHES}
    try:
        bench = Bench(build, echo_view)
        # One unmeasured launch of each: the application's gives the bare page its data.
        for launch in LAUNCHES:
            bench.launch(*launch)
        for run in range(runs):
            # Alternating the order keeps a drift of the machine out of the ratios.
            for launch in LAUNCHES if run % 2 == 0 else list(reversed(LAUNCHES)):
                figures[launch].append(bench.launch(*launch))
    except (Unmeasured, AssertionError, OSError, ValueError) as error:
        print("launch bench: could not measure: %s" % error, file=sys.stderr)
        return 1
    finally:
        if bench:
            bench.close()

    median = {launch: {key: statistics.median(r[key] for r in reports) for key in UNITS}
              for launch, reports in figures.items()}
    print("launch to chart: the application against a bare WebKitGTK program drawing the same "
          "chart, median of %d runs" % runs)
    for label, measured, yardstick, key, goal in FIGURES:
        a, b = median[measured][key], median[yardstick][key]
        unit = UNITS[key]
        line = "%-48s %8.1f %s  against %8.1f %s  " % (label, a, unit, b, unit)
        if unit == "MB":
            line += "%+6.1f MB  goal <= %+.0f MB  %s" % (a - b, goal,
                                                         "met" if a - b <= goal else "MISSED")
        else:
            line += "%6.2fx  goal <= %.2fx  %s" % (a / b, goal,
                                                   "met" if a / b <= goal else "MISSED")
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
