"""Drives the real window: its display, the tests' account, the application's launch with
its environment, session bus and keyring, the stand-in servers, the waits for the page's
states, key presses and pictures. The end-to-end tests (through tests/e2e/zivra_run.py), the
page flow, the screenshots and the shell benchmarks all start the window through here."""

from .account import TestUser
from .display import Display
from .records import APP_ID, NODE, fetched_at, record, seed_cache, write_records
from .run import (BUILD, HEADER_MARGIN, PAGES, TITLE, AppRun, AppTestCase, built_page,
                  dumpable, offline, smoke_result)
from .standins import THINKING, ClaudeStandIn, claude_stand_in
from .waits import wait_for, wait_until

__all__ = ["APP_ID", "BUILD", "HEADER_MARGIN", "NODE", "PAGES", "THINKING", "TITLE", "AppRun",
           "AppTestCase", "ClaudeStandIn", "Display", "TestUser", "built_page",
           "claude_stand_in", "dumpable", "fetched_at", "offline", "record", "seed_cache",
           "smoke_result", "wait_for", "wait_until", "write_records"]
