# What the scripts that read pellam through the accessibility bus share:
# pyatspi (exit 77 without it), waiting for a state while the bus's events
# are handled, walking and searching a tree, and finding pellam on the bus.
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


def find(node, pred):
    """The first node under `node` for which pred holds; a table's cells are not walked."""
    try:
        if pred(node):
            return node
        if node.getState().contains(pyatspi.STATE_MANAGES_DESCENDANTS):
            return None
        children = list(node)
    except Exception:
        return None
    for c in children:
        if c is not None:
            hit = find(c, pred)
            if hit is not None:
                return hit
    return None


def pellam_on_bus(desktop, wait=wait_for):
    """pellam's application node; exit 77 when it never shows on the bus."""
    app = wait(lambda: next((a for a in desktop if a is not None and a.name == "pellam"), None))
    if app is None:
        print("SKIP: pellam did not appear on the accessibility bus")
        sys.exit(77)
    return app


def desktop_or_skip(listeners=()):
    """The bus's desktop, with `listeners` ((callback, event kind) pairs)
    registered; exit 77 when the bus did not start."""
    try:
        desktop = pyatspi.Registry.getDesktop(0)
        for callback, kind in listeners:
            pyatspi.Registry.registerEventListener(callback, kind)
        return desktop
    except Exception as e:
        print("SKIP: the accessibility bus did not start: %s" % e)
        sys.exit(77)
