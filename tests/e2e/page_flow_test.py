#!/usr/bin/env python3
"""The interface page in the real application, driven from outside.

Each case starts the built binary under its own X server and its own empty
home, data and cache folders, with market and price-index records already in
the cache so that nothing reaches the network. The page is driven by
keyboard through xdotool, the way a user without a mouse would: a click on
the header's margin sets where sequential focus starts, and the page's
markup fixes the order of the controls after it. What the page did is read
from the state file, from a CSV export through the real save panel, and from
the smoke report.

The application runs with the engine's web-process sandbox and, when the
script runs as root, as the tests' unprivileged account (tests/support/window
starts it, as it starts every end-to-end test's).

usage: page_flow_test.py ZIVRA_BINARY [unittest options]
       (or ZIVRA_BINARY in the environment). The script starts an X server of
       its own. Exits 77 when Xvfb or xdotool is missing.
"""
import csv
import io
import json
import os
import shutil
import sys
import time
import unittest
from pathlib import Path

from zivra_run import NODE, AppRun, Display, built_page, seed_cache, wait_until, write_records  # noqa: F401

SKIP = 77
SCREEN = "1600x1200x24"
# Deadlines are generous: a loaded two-core machine runs other tests beside.
START_DEADLINE = 60
SAVE_DEADLINE = 30

# Controls in focus order after a click on the header's margin, with one
# scenario (its delete button is then disabled and out of the order).
HEADER_ORDER = ["scenario-select", "scenario-new", "scenario-rename", "scenario-duplicate",
                "export-csv", "import-csv", "import-help-toggle", "print", "mode"]
# The mode's own assumptions come right after it, then deposits, fees and tax.
PLAN_ORDER = ["initial", "monthly", "depositGrowth", "depositLinked", "product", "depositFee",
              "initialDepositFee", "balanceFee", "taxMode", "withdrawKind"]
FORECAST_ORDER = HEADER_ORDER + ["years", "annualReturn", "inflation"] + PLAN_ORDER + [
    "planStart-month", "planStart-year"]
HISTORICAL_ORDER = HEADER_ORDER + ["symbol", "startMonth-month", "startMonth-year",
                                   "endMonth-month", "endMonth-year"] + PLAN_ORDER + ["tab-plan"]

# While a notice is shown, its close button follows the print button.
NOTICE_ORDER = HEADER_ORDER[:HEADER_ORDER.index("print") + 1] + ["notice-close"]

# After a failed load the page's explanation, with its two buttons, comes
# between the header and the form.
_AFTER_PRINT = HEADER_ORDER.index("print") + 1
BLOCKED_ORDER = HEADER_ORDER[:_AFTER_PRINT] + ["load-retry", "load-overwrite"] + FORECAST_ORDER[_AFTER_PRINT:]

BINARY = None
DISPLAY = None
SHOTS = os.environ.get("ZIVRA_E2E_SHOTS")  # keep screenshots there when set

# -------------------------------- the app


class App:
    """One run of the binary in a Profile's folders."""

    def __init__(self, profile, *args):
        self.profile = profile
        self.run = profile.run
        self.log = open(profile.run.root / ("run-%d.log" % time.monotonic_ns()), "w+")
        self.proc = self.run.start(*args, output=self.log)
        self.window = None

    def visible_windows(self):
        return self.run.windows(self.proc)

    def wait_window(self):
        try:
            self.window = self.run.main_window(self.proc, START_DEADLINE)
        except AssertionError as error:
            raise AssertionError("%s: %s" % (error, self.output()))
        # Keep the pointer off the charts, so no hover readout changes the page.
        self.run.pointer_aside()
        self.run.press(self.window)
        return self

    def focus_after_header(self, control, order):
        """Moves keyboard focus to a control: a click on the header's inline-start
        margin (the right edge in this right-to-left page), then Tab."""
        # Without a window manager nobody gives the window the keyboard back
        # after the save panel closes, so it is taken explicitly each time.
        self.run.press(self.window)
        x, y, width, _ = self.run.geometry(self.window)
        # The header is at the top only while the page is not scrolled: a field
        # focused further down the form scrolls it, and the scroll back is animated.
        self.run.xdotool("mousemove", x + width // 2, y + 200, "click", "--repeat", 25,
                         "--delay", 10, 4)
        self.run.wait_still(self.window, "the page to scroll back to its top")
        # The header's margin at its usual place (HEADER_MARGIN): the probe that has the page
        # say where it is (pages/ready/ready.js) saves the state past the page's guard, which
        # the unreadable file's case checks holds.
        self.run.focus_start(self.window)
        self.key(*["Tab"] * (order.index(control) + 1))

    def set_field(self, control, value, order):
        self.focus_after_header(control, order)
        self.key("ctrl+a")
        self.run.type_text(self.window, str(value))

    def key(self, *keys):
        self.run.xdotool("key", "--clearmodifiers", *keys)

    def screenshot(self, name, what):
        """Waits until the window has stopped changing (`what` has been drawn), and then
        takes a picture of the screen when pictures are kept."""
        self.run.wait_still(self.window, what)
        if not SHOTS:
            return
        os.makedirs(SHOTS, exist_ok=True)
        self.run.screenshot(os.path.join(SHOTS, name + ".png"))

    def quit(self):
        self.run.press(self.window, "ctrl+q")
        try:
            return self.proc.wait(timeout=30)
        except Exception:
            self.run.kill(self.proc)
            raise AssertionError("the application did not quit on Ctrl+Q")

    def output(self):
        self.log.flush()
        self.log.seek(0)
        return self.log.read()


class Profile:
    """An empty home with its own data and cache folders, and the built page."""

    def __init__(self):
        self.run = AppRun(None, display=DISPLAY, build=Path(BINARY).resolve().parents[1])
        built_page(self.run)
        # No session bus: the keyring probe fails fast instead of reaching the developer's
        # own keyring (AppRun's address leads nowhere).
        self.run.extra.update(GTK_USE_PORTAL="0", LANG="C.UTF-8")
        self.root = str(self.run.root)
        self.cache = str(self.run.cache)
        self.state_file = str(self.run.support / "state.json")
        # The caret does not blink, so that a picture of the window changes only when the
        # page does (see AppRun.wait_still).
        self.run.xsettings({"Net/CursorBlink": 0})
        self.apps = []

    def start(self, *args):
        app = App(self, *args)
        self.apps.append(app)
        return app

    def state(self):
        return self.run.state()

    def wait_state(self, what, predicate):
        return self.run.await_state(what, predicate, SAVE_DEADLINE)

    def close(self):
        self.run.close()
        for app in self.apps:
            app.log.close()


def inputs_of(state):
    active = next(s for s in state["scenarios"] if s["id"] == state["activeId"])
    return active["inputs"]

# -------------------------------- the cases

class PageFlow(unittest.TestCase):
    def setUp(self):
        self.profile = Profile()
        seed_cache(self.profile.cache)
        self.addCleanup(self.profile.close)

    def change_until_saved(self, app, control, value, order, what, predicate):
        """The first change may come before the page has read the saved state
        (and is then rightly not saved): typing again once the page is ready
        makes the outcome independent of how fast the machine is."""
        for attempt in range(3):
            app.set_field(control, value, order)
            try:
                return self.profile.wait_state(what, predicate)
            except AssertionError:
                if attempt == 2:
                    raise

    def export_table(self, app, order, name):
        target = os.path.join(self.profile.root, name)
        app.focus_after_header("export-csv", order)
        app.key("Return")
        # The save panel is a second window of the application; it takes keys once it has
        # the keyboard.
        panel = wait_until("the save panel", lambda: app.visible_windows()[1:], START_DEADLINE)[-1]
        app.run.press(panel, "ctrl+a")
        app.run.type_text(panel, target, delay=30)
        app.key("Return")
        wait_until("the exported table", lambda: os.path.exists(target) and os.path.getsize(target) > 0, SAVE_DEADLINE)
        wait_until("the save panel to close", lambda: len(app.visible_windows()) == 1, SAVE_DEADLINE)
        # The page says where the table went; closing that notice puts the
        # focus order back as it was. The notice is seen from outside only in the
        # window's picture: the page shows it when the native side answers, right
        # after the file is written and the panel has closed.
        app.run.wait_still(app.window, "the notice of the exported table")
        app.focus_after_header("notice-close", NOTICE_ORDER)
        app.key("Return")
        with open(target, encoding="utf-8-sig", newline="") as f:
            return list(csv.reader(io.StringIO(f.read())))

    def test_a_plan_is_filled_computed_saved_and_found_again_after_a_restart(self):
        app = self.profile.start().wait_window()
        state = self.change_until_saved(app, "monthly", 2000, FORECAST_ORDER, "the monthly deposit",
                                        lambda s: inputs_of(s)["monthly"] == 2000)
        scenario_id = state["activeId"]
        app.set_field("initial", 0, FORECAST_ORDER)
        app.set_field("years", 10, FORECAST_ORDER)
        self.profile.wait_state("the horizon", lambda s: inputs_of(s)["years"] == 10 and inputs_of(s)["initial"] == 0)
        # A percentage typed with a decimal comma is saved as the number it means.
        app.set_field("balanceFee", "0,25", FORECAST_ORDER)
        self.profile.wait_state("the balance fee", lambda s: inputs_of(s)["balanceFee"] == 0.25)
        app.screenshot("forecast", "the forecast's results")

# The yearly table the page computed, through the real save panel: ten
# years of 2,000 a month, nothing at the start and no deposit fee.
        rows = self.export_table(app, FORECAST_ORDER, "forecast.csv")
        header_at = next(i for i, r in enumerate(rows) if r and r[0] == "שנה")
        header, body = rows[header_at], rows[header_at + 1:]
        self.assertEqual(len(body), 10, rows)
        last = dict(zip(header, body[-1]))
        self.assertEqual(float(last["סך ההפקדות"]), 240000)
        self.assertGreater(float(last["היתרה"]), 240000, "a positive assumed return grows the balance")
        self.assertLess(float(last["נשאר אחרי מס"]), float(last["היתרה"]), "tax is taken from the gain")

# Historical mode: the radio group is one stop; the arrow picks the other mode.
        app.focus_after_header("mode", FORECAST_ORDER)
        app.key("Down")
        self.profile.wait_state("the historical mode", lambda s: inputs_of(s)["mode"] == "historical")
        app.screenshot("historical", "the historical results")
        rows = self.export_table(app, HISTORICAL_ORDER, "historical.csv")
        self.assertTrue(any(r and r[0] == "סוג החישוב" and "היסטורי" in r[1] for r in rows), rows[:4])

# The assistant's view, reached from the results tab with an arrow key.
        app.focus_after_header("tab-plan", HISTORICAL_ORDER)
        app.key("Left")
        app.screenshot("assistant", "the assistant's view")
        self.assertEqual(app.quit(), 0, app.output())

        saved = self.profile.state()
        again = self.profile.start().wait_window()
# A change after the restart is saved together with everything the
# first run left: the page put the saved scenario back on screen.
        after = self.change_until_saved(again, "initial", 5000, HISTORICAL_ORDER, "the starting amount",
                                        lambda s: inputs_of(s)["initial"] == 5000)
        self.assertEqual(after["activeId"], scenario_id)
        self.assertEqual({**inputs_of(saved), "initial": 5000}, inputs_of(after))
        self.assertEqual(again.quit(), 0, again.output())

    def test_an_unreadable_state_file_is_left_alone(self):
        os.makedirs(os.path.dirname(self.profile.state_file), mode=0o700)
        damaged = b'{"scenarios": [{"name": "\xd7\x94\xd7\x99\xd7\xa9\xd7\x9f"'  # cut short
        with open(self.profile.state_file, "wb") as f:
            f.write(damaged)
        app = self.profile.start().wait_window()
        app.run.wait_still(app.window, "the page's explanation of the unreadable file")
        for value in (2100, 2200):
            app.set_field("monthly", value, BLOCKED_ORDER)
            # What is checked is that no save comes: an absence shows no state to wait
            # for, so the page's save delay (SAVE_DELAY_MS in web/src/plan/saving.js, half a
            # second) is waited out, with room for a loaded machine.
            time.sleep(2)
        app.screenshot("unreadable-state", "the typed plan beside the explanation")
        with open(self.profile.state_file, "rb") as f:
            self.assertEqual(f.read(), damaged, "the page saved over a file it could not read")

        # Starting over is the user's explicit choice, confirmed once; then
        # what was typed meanwhile is saved in place of the damaged file.
        app.focus_after_header("load-overwrite", BLOCKED_ORDER)
        app.key("Return")
        # The page asks through the script dialog, a window of the application's own.
        dialog = wait_until("the confirmation", lambda: app.visible_windows()[1:], START_DEADLINE)[-1]
        app.screenshot("unreadable-state-confirm", "the confirmation")
        app.run.press(dialog, "Return")
        self.profile.wait_state("the fresh plan", lambda s: inputs_of(s)["monthly"] == 2200)
        self.assertEqual(app.quit(), 0, app.output())

    def test_the_smoke_report_sees_the_page(self):
        app = self.profile.start("--smoke-test")
        self.assertEqual(app.proc.wait(timeout=120), 0, app.output())
        lines = [l for l in app.output().splitlines() if l.startswith("SMOKE_RESULT: ")]
        self.assertEqual(len(lines), 1, app.output())
        report = json.loads(lines[0][len("SMOKE_RESULT: "):])
        self.assertTrue(report.get("ok"), report)
        self.assertTrue(report["title"].startswith("זיברה"), report["title"])
        self.assertEqual(report["rtl"], "rtl")
        self.assertGreater(report["bodyCharacters"], 0)
        self.assertGreater(report["buttons"], 0)
        self.assertIs(report["hasAppState"], True)
        self.assertIs(report["cached"], True)
        self.assertIsNone(self.profile.state(), "looking at the page saves nothing")


def main():
    global BINARY
    args = sys.argv[1:]
    if args and not args[0].startswith("-"):
        BINARY = os.path.abspath(args.pop(0))
    else:
        BINARY = os.environ.get("ZIVRA_BINARY")
    if not BINARY or not os.access(BINARY, os.X_OK):
        print(__doc__, file=sys.stderr)
        return 2
    if not shutil.which("xdotool"):
        print("SKIP: xdotool is not installed", file=sys.stderr)
        return SKIP
    if not shutil.which("Xvfb"):
        print("SKIP: Xvfb is not installed", file=sys.stderr)
        return SKIP
    global DISPLAY
    DISPLAY = Display(SCREEN)
    try:
        prog = unittest.main(argv=[sys.argv[0], *args], exit=False, verbosity=2)
    finally:
        DISPLAY.close()
    return 0 if prog.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
