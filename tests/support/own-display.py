#!/usr/bin/env python3
"""Runs a command on an X server of its own, as the end-to-end tests start theirs: the server
picks a free display number itself (no race with another run for a number) and never resets,
and it ends with the command. The command's exit status is this script's.

usage: own-display.py [--screen WxHxD] -- COMMAND [ARGUMENT...]
"""

import argparse
import os
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from window import Display  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--screen", default="1600x1000x24")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    command = options.command[1:] if options.command[:1] == ["--"] else options.command
    if not command:
        parser.error("no command")
    display = Display(options.screen)
    try:
        return subprocess.call(command, env={**os.environ, "DISPLAY": display.name})
    finally:
        display.close()


if __name__ == "__main__":
    sys.exit(main())
