# What the accessibility scripts share: pyatspi (exit 77 without it), waiting
# for a state while the bus's events are handled, and walking a tree.
import sys, time

try:
    import pyatspi
    from gi.repository import GLib
except ImportError:
    print("SKIP: pyatspi is not installed")
    sys.exit(77)


def wait_for(get, seconds=20):
    """Polls get() until it gives a true value, handling the bus's events meanwhile."""
    context = GLib.MainContext.default()
    deadline = time.time() + seconds
    while time.time() < deadline:
        while context.iteration(False):
            pass
        value = get()
        if value:
            return value
        time.sleep(0.05)
    return None


def walk(node):
    """Every node under `node`, a table's cells left out."""
    out = [node]
    try:
        if not node.getState().contains(pyatspi.STATE_MANAGES_DESCENDANTS):
            for c in node:
                if c is not None:
                    out += walk(c)
    except Exception:
        pass
    return out
