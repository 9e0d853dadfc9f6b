#!/usr/bin/env python3
"""Finds the processes a test run left running, prints them and fails.

A process is the run's when it carries the run's marker (ZIVRA_TEST_RUN, which the test
script exports and the harnesses pass on to what they start), or when it carries no marker,
started after the run began and has its HOME in a temporary folder of the tests (zivra-...
under the temporary folder) that its test has already removed. This script and its parents
are not counted. A process that is just ending is given a few seconds first.

usage: leftovers.py [--since EPOCH_SECONDS] [--grace SECONDS] MARKER
"""

import argparse
import functools
import os
import pwd
import sys
import tempfile
import time

MARKER = "ZIVRA_TEST_RUN"


@functools.cache
def boot_time():
    with open("/proc/stat") as stat:
        for line in stat:
            if line.startswith("btime "):
                return int(line.split()[1])
    return 0


def status_of(pid):
    """The state letter, parent and start time (seconds since the epoch) of a process."""
    with open("/proc/%d/stat" % pid) as stat:
        text = stat.read()
    # The command name is in parentheses and may hold spaces or parentheses itself.
    fields = text[text.rindex(")") + 2:].split()
    return fields[0], int(fields[1]), boot_time() + int(fields[19]) / os.sysconf("SC_CLK_TCK")


def ancestors():
    found, pid = set(), os.getpid()
    while pid > 1:
        found.add(pid)
        try:
            pid = status_of(pid)[1]
        except OSError:
            break
    return found


def environment(pid):
    with open("/proc/%d/environ" % pid, "rb") as raw:
        entries = raw.read().split(b"\0")
    pairs = (entry.split(b"=", 1) for entry in entries if b"=" in entry)
    return {name.decode(errors="replace"): value.decode(errors="replace") for name, value in pairs}


def test_folders():
    roots = {os.path.realpath(tempfile.gettempdir()), "/tmp"}
    return tuple(os.path.join(root, "zivra-") for root in sorted(roots))


def folder_gone(pid, folder):
    """Whether the folder is gone as the process itself sees the machine. A run in a system
    root of its own (the Debian 13 leg) has a temporary folder that is not ours, so its folders
    are missing here while its tests still run; a process in a sandbox's root is judged by the
    first process above it whose root has the folder or is ours."""
    ours = os.stat("/proc/self/root")
    while pid > 1:
        try:
            if os.path.isdir("/proc/%d/root%s" % (pid, folder)):
                return False
            root = os.stat("/proc/%d/root" % pid)
            parent = status_of(pid)[1]
        except OSError:
            break  # gone meanwhile, or not ours to look into
        if (root.st_dev, root.st_ino) == (ours.st_dev, ours.st_ino):
            return True
        pid = parent
    return not os.path.isdir(folder)


def leftovers(marker, since):
    skip, folders, found = ancestors(), test_folders(), []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) in skip:
            continue
        pid = int(name)
        try:
            state, _, started = status_of(pid)
            env = environment(pid)
        except (OSError, ValueError):
            continue  # gone meanwhile, or not ours to read
        if state == "Z":
            continue  # its parent is still there to collect it
        mine = env.get(MARKER) == marker
        home = env.get("HOME", "")
        # Unmarked: only once its test has ended and taken its folders away, so that the
        # running tests of another run on the same machine are not counted.
        stray = (MARKER not in env and started >= since and home.startswith(folders)
                 and folder_gone(pid, home))
        if mine or stray:
            found.append(pid)
    return found


def describe(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as raw:
            command = raw.read().replace(b"\0", b" ").decode(errors="replace").strip()
        user = pwd.getpwuid(os.stat("/proc/%d" % pid).st_uid).pw_name
        home = environment(pid).get("HOME", "")
    except (OSError, KeyError):
        return "%d (ended)" % pid
    return "%d %s HOME=%s: %s" % (pid, user, home, command[:300])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("marker")
    parser.add_argument("--since", type=float, default=float("inf"),
                        help="when the run began; unmarked processes are counted from then on")
    parser.add_argument("--grace", type=float, default=10)
    options = parser.parse_args()
    if not options.marker:
        parser.error("the marker is empty")
    deadline = time.monotonic() + options.grace
    while (found := leftovers(options.marker, options.since)) and time.monotonic() < deadline:
        time.sleep(0.5)
    if not found:
        return 0
    print("%d process(es) of the test run %s are still running:" % (len(found), options.marker),
          file=sys.stderr)
    for pid in found:
        print("  " + describe(pid), file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
