#!/usr/bin/env python3
"""Checks the include graph of src/ against the floors of cmake/floors.cmake.

The floors, from the bottom up, and the steps within each, are read from that file, the one
place that declares them (the build's forbidden headers are made from it too). A file may
include only headers of its own folder or of a folder on a step below; the folders form no
loop; and only the floors marked SYSTEM include a system header of curl, libsecret, GLib,
GIO, GTK, GDK, WebKit or JavaScriptCore. Prints every breach and exits 1 when there is one.

With --draw, prints the floors as docs/architecture.md draws them instead; the check also
fails when that page's drawing is not the one the table gives.

usage: check-layers.py [--draw] [SOURCE_ROOT]
"""

import re
import shlex
import sys
from pathlib import Path

FLOOR_LINE = re.compile(r"^zivra_floor\((.*)\)\s*$", re.M)
SYSTEM_HEADERS = re.compile(
    r"^(glib|glib-object|gmodule|gio/|gobject/|curl/|libsecret/|gtk/|gdk/|webkit/|jsc/|"
    r"JavaScriptCore/)")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def read_floors(root):
    """[(target, [[folder, ...] per step], system)] from the bottom up."""
    text = (root / "cmake" / "floors.cmake").read_text(encoding="utf-8")
    floors = []
    for line in FLOOR_LINE.findall(text):
        words = shlex.split(line)
        system = "SYSTEM" in words
        words = [word for word in words if word != "SYSTEM"]
        floors.append((words[0], [step.split() for step in words[1:]], system))
    return floors


def drawing(floors):
    """The floors from the top down, as docs/architecture.md shows them."""
    lines = []
    width = max(len(target) for target, _, _ in floors)
    for number, (target, steps, system) in reversed(list(enumerate(floors, 1))):
        folders = "  ".join(" ".join("src/" + f for f in step) for step in reversed(steps))
        mark = "  (system headers)" if system else ""
        lines.append("%d  %-*s  %s%s" % (number, width, target, folders, mark))
    return "\n".join(lines) + "\n"


def folder_of(relative, steps):
    """The folder of src/ holding the file (a path relative to src/), if it has a step."""
    parts = Path(relative).parts
    if len(parts) > 1 and parts[0] in steps:
        return parts[0]
    return None


def find_loop(edges):
    """One folder loop as a list of folders, or None."""
    state = {}

    def visit(node, path):
        state[node] = "open"
        for target in sorted(edges.get(node, ())):
            if state.get(target) == "open":
                return path[path.index(target):] + [target]
            if target not in state:
                found = visit(target, path + [target])
                if found:
                    return found
        state[node] = "done"
        return None

    for node in sorted(edges):
        if node not in state:
            found = visit(node, [node])
            if found:
                return found
    return None


def main():
    args = [arg for arg in sys.argv[1:] if arg != "--draw"]
    root = Path(args[0] if args else Path(__file__).resolve().parents[1])
    floors = read_floors(root)
    if "--draw" in sys.argv[1:]:
        sys.stdout.write(drawing(floors))
        return 0
    # Folder -> its step, counted from the bottom across all floors.
    steps = {}
    system_allowed = set()
    for target, floor_steps, system in floors:
        for step in floor_steps:
            number = len(set(steps.values()))
            for folder in step:
                steps[folder] = number
                if system:
                    system_allowed.add(folder)
    src = root / "src"
    breaches = []
    edges = {}
    page = (root / "docs" / "architecture.md").read_text(encoding="utf-8")
    if drawing(floors) not in page:
        breaches.append("docs/architecture.md: its drawing of the floors is not the one "
                        "cmake/floors.cmake gives (scripts/check-layers.py --draw prints it)")
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".cpp", ".hpp", ".h"):
            continue
        relative = path.relative_to(src).as_posix()
        folder = folder_of(relative, steps)
        if folder is None:
            breaches.append("%s: a folder with no floor" % relative)
            continue
        for kind, name in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if kind == "<":
                if SYSTEM_HEADERS.match(name) and folder not in system_allowed:
                    breaches.append("%s: includes <%s>, a system header of the back-ends"
                                    % (relative, name))
                continue
            if not (src / name).exists():
                continue  # generated headers and the like
            target = folder_of(name, steps)
            if target is None or target == folder:
                continue
            edges.setdefault(folder, set()).add(target)
            if steps[target] > steps[folder]:
                breaches.append("%s (%s, step %d) includes %s (%s, step %d): an arrow up"
                                % (relative, folder, steps[folder], name, target,
                                   steps[target]))
    loop = find_loop(edges)
    if loop:
        breaches.append("folder loop: " + " -> ".join(loop))
    for breach in breaches:
        print(breach)
    print("%d breaches of the layers" % len(breaches))
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main())
