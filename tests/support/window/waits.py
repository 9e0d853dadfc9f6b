"""Waits for a state of the real window, each with a bound.

Every wait here polls for something the test can see from outside (a value the page saved, a
file's content, a process's state, an X window, a picture) and stops as soon as it holds; the
bound is only how long a loaded machine may take before the wait fails, never how long a step
is assumed to take.
"""

import time

POLL = 0.05


def wait_for(condition, timeout, interval=POLL):
    """Polls until the condition gives a truthy value, which is returned; None after the
    deadline. For a wait whose failure the caller words itself."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(interval)


def wait_until(what, condition, timeout, interval=POLL):
    """As wait_for, but fails with `what` named when the condition never holds."""
    value = wait_for(condition, timeout, interval)
    if not value:
        raise AssertionError("gave up waiting for %s after %s s" % (what, timeout))
    return value
