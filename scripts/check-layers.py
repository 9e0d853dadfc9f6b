#!/usr/bin/env python3
"""Checks the include graph of src/ against the layers of the house.

From the bottom up: the basic vocabulary (src/platform), the logic (storage and net, then
data, assistant and csv, then bridge, then app), the Linux back-ends (src/platform/linux)
and the window layer (src/app/gtk, src/app/webext). A file may include only headers of its
own folder or of a folder on a floor below; the folders form no loop; and only the back-ends
and the window layer include a system header of curl, libsecret, GLib, GIO, GTK, GDK, WebKit
or JavaScriptCore. Prints every breach and exits 1 when there is one.

usage: check-layers.py [SOURCE_ROOT]
"""

import re
import sys
from pathlib import Path

# Folder (relative to src/) -> floor. Higher floors may include lower ones, never the reverse.
FLOORS = {
    "platform": 0,
    "storage": 1,
    "net": 1,
    "data": 2,
    "assistant": 2,
    "csv": 2,
    "bridge": 3,
    "app": 4,
    "platform/linux": 5,
    "app/gtk": 6,
    "app/webext": 6,
}
SYSTEM_ALLOWED = {"platform/linux", "app/gtk", "app/webext"}
SYSTEM_HEADERS = re.compile(
    r"^(glib|glib-object|gmodule|gio/|gobject/|curl/|libsecret/|gtk/|gdk/|webkit/|jsc/|"
    r"JavaScriptCore/)")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def folder_of(relative):
    """The deepest known folder holding the file (a path relative to src/)."""
    parts = Path(relative).parent.parts
    for depth in range(len(parts), 0, -1):
        candidate = "/".join(parts[:depth])
        if candidate in FLOORS:
            return candidate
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
    root = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parents[1])
    src = root / "src"
    breaches = []
    edges = {}
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".cpp", ".hpp", ".h"):
            continue
        relative = path.relative_to(src).as_posix()
        folder = folder_of(relative)
        if folder is None:
            breaches.append("%s: a folder with no floor" % relative)
            continue
        for kind, name in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if kind == "<":
                if SYSTEM_HEADERS.match(name) and folder not in SYSTEM_ALLOWED:
                    breaches.append("%s: includes <%s>, a system header of the back-ends"
                                    % (relative, name))
                continue
            if not (src / name).exists():
                continue  # generated headers and the like
            target = folder_of(name)
            if target is None or target == folder:
                continue
            edges.setdefault(folder, set()).add(target)
            if FLOORS[target] > FLOORS[folder]:
                breaches.append("%s (%s, floor %d) includes %s (%s, floor %d): an arrow up"
                                % (relative, folder, FLOORS[folder], name, target,
                                   FLOORS[target]))
    loop = find_loop(edges)
    if loop:
        breaches.append("folder loop: " + " -> ".join(loop))
    for breach in breaches:
        print(breach)
    print("%d breaches of the layers" % len(breaches))
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main())
