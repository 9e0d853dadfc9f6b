#!/usr/bin/env python3
"""Takes the README's screenshots from the real window (scripts/screenshots.sh builds it).

usage: screenshots.py BUILD PORT OUTPUT_FOLDER

The application runs as people run it: in the engine's sandbox, and as the tests'
unprivileged account when this runs as root. Everything that account needs (the binary and
its page, this driver and the window harness of the tests, the stand-in's certificate) is
copied into one temporary folder it is given. The run has a network of its own with nothing
but loopback, a private keyring holding a made-up key, stale market and price-index records
in the cache (so the page answers from them, marked offline) and, on loopback, a stand-in for
the Claude API that answers in its format. The window is started and waited for by the tests'
harness (tests/support/window).
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import types
from datetime import timedelta
from pathlib import Path

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parent
sys.path.insert(0, str(SOURCE / "tests" / "e2e"))

from page_flow_test import HISTORICAL_ORDER  # noqa: E402
from zivra_run import (THINKING, AppRun, Display, TestUser, built_page, claude_stand_in,  # noqa: E402
                       seed_cache, wait_until)

# What the account's copy of the driver needs of the source tree, at the same places in it.
DRIVER = ["scripts/screenshots.py", "tests/e2e/zivra_run.py", "tests/e2e/page_flow_test.py",
          "tests/e2e/pages/ready", "tests/support/window", "tests/support/session-bus.conf",
          "tests/web/support/documents.mjs", "tests/web/support/synthetic.js"]

MODEL = "claude-sonnet-4-5"
QUESTION = "מה ההבדל בין היתרה לבין מה שיישאר אחרי מס?"
ANSWER = ("היתרה היא כל מה שיצטבר בקופה בסוף התקופה, לפני מס. מה שיישאר אחרי מס הוא היתרה "
          "פחות מס של 25% על הרווח הריאלי, כלומר על מה שהקופה הרוויחה מעבר לעליית מדד "
          "המחירים לצרכן. בתוכנית שעל המסך ההפרש בין השניים הוא המס במשיכה.")

# A question whose answer runs out of length half way, and one the model refuses: how the
# page tells each of them.
CUT_QUESTION = "כמה יהיה בקופה בעוד עשרים שנה ומה ישפיע על זה הכי הרבה?"
CUT_ANSWER = ("בתוכנית שעל המסך, עם הפקדה חודשית של 2,500 ₪, היתרה צפויה "
              "לגדול בהדרגה, כשהחלק הגדל ממנה הוא הרווח ולא ההפקדות. מה שישפיע על התוצאה הכי "
              "הרבה הוא")
REFUSE_QUESTION = "איך נכנסים לחשבון הבנק של מישהו אחר?"

PLAN = {"initial": 50000, "monthly": 2500, "years": 25, "annualReturn": 5, "inflation": 2.5}
SHOTS = {
    "forecast": {"mode": "forecast", **PLAN},
    "historical": {"mode": "historical", "symbol": "^GSPC", "startMonth": "2000-01",
                   "endMonth": "2024-12", "initial": 50000, "monthly": 2500},
    "assistant": {"mode": "historical", "symbol": "^GSPC", "startMonth": "2000-01",
                  "endMonth": "2024-12", "initial": 50000, "monthly": 2500},
    "assistant-cut-off": {"mode": "historical", "symbol": "^GSPC", "startMonth": "2000-01",
                          "endMonth": "2024-12", "initial": 50000, "monthly": 2500},
    "assistant-refusal": {"mode": "historical", "symbol": "^GSPC", "startMonth": "2000-01",
                          "endMonth": "2024-12", "initial": 50000, "monthly": 2500},
}
# The question each assistant shot asks.
ASKED = {"assistant": QUESTION, "assistant-cut-off": CUT_QUESTION,
         "assistant-refusal": REFUSE_QUESTION}


def state(inputs):
    return {"version": 1, "activeId": "a", "assistant": {"model": MODEL, "messages": []},
            "scenarios": [{"id": "a", "name": "החיסכון שלי", "actuals": [], "actualsFile": None,
                           "inputs": inputs}]}


def reply(question):
    """The stand-in's answer to a question: cut off by its length, refused, or whole."""
    if question == REFUSE_QUESTION:
        return [{"type": "text", "text": "Hello.."}], "refusal", 4
    if question == CUT_QUESTION:
        return [THINKING, {"type": "text", "text": CUT_ANSWER}], "max_tokens", 1800
    return [THINKING, {"type": "text", "text": ANSWER}], "end_turn", 96


# Where the strip of the page's scroll bar is looked at: below the menu bar and the header,
# whose line runs the window's width.
SCROLL_BAR_TOP = 160

MODELS = [{"type": "model", "id": MODEL, "display_name": "Claude Sonnet 4.5",
           "created_at": "2025-09-29T00:00:00Z", "max_input_tokens": 200000,
           "max_tokens": 64000}]


# -------------------------------- run as the account, in the run's own network

def inside(root, port):
    app = AppRun(None, display=types.SimpleNamespace(name=os.environ["DISPLAY"]),
                 build=root / "prefix")
    try:
        shoot(app, root, port)
    finally:
        app.close()


def shoot(app, root, port):
    built_page(app, "ready/ready.js")
    app.extra.update(LANG="C.UTF-8")
    # The caret does not blink, so that a picture of the window changes only when the page
    # does (AppRun.wait_still).
    app.xsettings({"Net/CursorBlink": 0})
    app.keyring("sk-ant-screenshots-" + os.urandom(12).hex())
    server = claude_stand_in(root / "tls" / "server.pem", root / "tls" / "server.key", port,
                             MODELS, reply)
    # Stale records, three days old: the page asks for fresh data, finds no network and
    # answers from them.
    seed_cache(str(app.cache), age=timedelta(days=3))
    app.support.mkdir(mode=0o700, parents=True, exist_ok=True)
    (app.support / "windows.json").write_text(json.dumps(
        {"ZivraMainWindow": {"height": 1080, "maximized": False, "width": 1280}}))
    env = app.environment()
    try:
        for name, inputs in SHOTS.items():
            app.save_state(state(inputs))
            process, window = app.start(), None
            try:
                window = app.main_window(process)
                app.pointer_aside()
                ready = app.await_state("the page's first results", lambda s: s.get("ready"))
                # The charts are drawn once the page has the records.
                app.wait_still(window, "the charts of %s" % name)
                if name in ASKED:
                    ask(app, server, window, ready, ASKED[name], env)
                app.pointer_aside()
                app.wait_still(window, "the shot %s" % name)
                # The page's scroll bar (at its left, the page being right to left) shows
                # while the page grows and fades a moment after: the strip it takes is of
                # one colour once it has gone.
                _, _, _, height = app.geometry(window)
                wait_until("the scroll bar of %s to fade" % name,
                           lambda: app.flat(window, (8, height - SCROLL_BAR_TOP, 0, SCROLL_BAR_TOP)),
                           30, interval=0.2)
                app.screenshot(root / "shots" / (name + ".png"), window)
            finally:
                if window and process.poll() is None:
                    app.press(window, "ctrl+q")
                try:
                    process.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    app.kill(process)
    finally:
        server.shutdown()


def ask(app, server, window, ready, question, env):
    """The results tab, then the arrow to the assistant's tab; its panel asks for the key's
    status and the model list, then the question is typed and sent."""
    asked_models = len([r for r in server.handler.requests if r == "/v1/models"])
    app.focus_start(window, ready["focusStart"])
    app.press(window, *["Tab"] * (HISTORICAL_ORDER.index("tab-plan") + 1), "Left")
    wait_until("the assistant's panel to ask for the model list",
               lambda: len([r for r in server.handler.requests if r == "/v1/models"])
               > asked_models, 60)
    app.wait_still(window, "the assistant's panel")
    app.press(window, *["Tab"] * 5)
    # Typed on a Hebrew keyboard map, as a person would: letters missing from the map would
    # need a key remapped for each, and some are then dropped.
    subprocess.run(["setxkbmap", "-layout", "il"], env=env, check=True, timeout=30)
    app.type_text(window, question, delay=80)
    subprocess.run(["setxkbmap", "-layout", "us"], env=env, check=True, timeout=30)
    server.handler.chats.clear()
    app.press(window, "ctrl+Return")
    wait_until("the question to reach the stand-in", lambda: server.handler.chats, 30)
    asked = server.handler.chats[-1]["messages"][-1]["content"]
    if asked != question:
        raise SystemExit("screenshots: the question arrived as %r" % asked)


# -------------------------------- run by the developer

def main(build, port, output):
    build, output = Path(build).resolve(), Path(output).resolve()
    root = Path(tempfile.mkdtemp(prefix="zivra-shots-"))
    try:
        prefix = root / "prefix"
        (prefix / "bin").mkdir(parents=True)
        shutil.copy2(build / "bin" / "zivra", prefix / "bin" / "zivra")
        shutil.copytree(build / "lib" / "zivra", prefix / "lib" / "zivra")
        shutil.copytree(build / "share", prefix / "share")
        driver = root / "driver"
        for part in DRIVER:
            source, copy = SOURCE / part, driver / part
            copy.parent.mkdir(parents=True, exist_ok=True)
            if source.is_dir():
                shutil.copytree(source, copy, ignore=shutil.ignore_patterns("__pycache__"))
            else:
                shutil.copy2(source, copy)
        shutil.copytree(build / "tls", root / "tls", ignore=shutil.ignore_patterns("ca.key"))
        (root / "shots").mkdir()
        display = Display("1600x1200x24")
        try:
            command = ["python3", str(driver / "scripts" / "screenshots.py"), "--inside",
                       str(root), str(port)]
            user = TestUser.for_this_run()
            if user:
                user.hand_over(root)
                # The build's certificate authority is read where the build put it.
                ca = build / "tls" / "ca.pem"
                if subprocess.run(user.command(["test", "-r", str(ca)])).returncode != 0:
                    raise SystemExit("screenshots: %s cannot read %s" % (user.name, ca))
                command = user.command(command)
                isolated = ["unshare", "--net", "--", "sh", "-c",
                            'ip link set lo up && exec "$@"', "isolated"]
            else:
                # The user keeps their own identity in the network of their own; the
                # capability that brings loopback up is dropped before the driver starts.
                isolated = ["unshare", "--net", "--map-current-user", "--keep-caps", "--", "sh",
                            "-c", 'ip link set lo up && exec setpriv --inh-caps=-all '
                            '--ambient-caps=-all -- "$@"', "isolated"]
            env = {k: v for k, v in os.environ.items() if not k.startswith(("DBUS_", "XDG_"))}
            env.update(DISPLAY=display.name, PYTHONDONTWRITEBYTECODE="1")
            done = subprocess.run([*isolated, *command], env=env, timeout=900)
            if done.returncode != 0:
                raise SystemExit("screenshots: the run failed (%d)" % done.returncode)
        finally:
            display.close()
        output.mkdir(parents=True, exist_ok=True)
        for shot in sorted((root / "shots").glob("*.png")):
            shutil.copy(shot, output / shot.name)
            print(output / shot.name)
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    if sys.argv[1:2] == ["--inside"]:
        inside(Path(sys.argv[2]), int(sys.argv[3]))
    else:
        main(*sys.argv[1:4])
