"""The end-to-end tests' names for the window harness, which lives in tests/support/window:
the tests import from here, and the harness is the one the page flow, the screenshots and the
shell benchmarks start the window with."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))

from window import *  # noqa: E402,F401,F403
from window import __all__  # noqa: E402,F401
