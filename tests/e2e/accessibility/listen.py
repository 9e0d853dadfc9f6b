"""Prints, one JSON line each, the AT-SPI events a screen reader announces a window by: a window
activated (its name and role; "activate" for the activation event, "active" for the window's
active state turned on) and a node that gains the focus (its role and name, and the name
of the window it is in). Run with the system's Python:
    listen.py
The first line, {"event": "ready"}, says the listeners are registered with the registry."""

import json

import pyatspi


WINDOWS = (pyatspi.ROLE_DIALOG, pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW, pyatspi.ROLE_ALERT)


def window_of(accessible):
    node = accessible
    while node is not None and node.getRole() not in WINDOWS:
        node = node.parent
    return node.name if node is not None else ""


def on_event(event):
    source = event.source
    try:
        if event.type.startswith("window:activate"):
            entry = {"event": "activate", "role": source.getRoleName(), "name": source.name}
        elif event.type.startswith("object:state-changed:active") and event.detail1 == 1:
            # GTK from 4.10 on says a window became active this way; a screen reader takes it
            # as the window's activation.
            if source.getRole() not in WINDOWS:
                return
            entry = {"event": "active", "role": source.getRoleName(), "name": source.name}
        elif event.type.startswith("object:state-changed:focused") and event.detail1 == 1:
            entry = {"event": "focus", "role": source.getRoleName(), "name": source.name,
                     "window": window_of(source)}
        else:
            return
    except Exception as error:  # the node went away before it could be read
        entry = {"event": "unreadable", "type": event.type, "error": str(error)}
    print(json.dumps(entry, ensure_ascii=False), flush=True)


pyatspi.Registry.registerEventListener(on_event, "window:activate",
                                       "object:state-changed:active",
                                       "object:state-changed:focused")
print(json.dumps({"event": "ready"}), flush=True)
pyatspi.Registry.start()
