# Starts pellam on an archive with the accessibility bridge on, walks its
# AT-SPI tree and runs Test by its shortcut; prints one "FAIL: ..." line per
# missing name or role, "OK" when there is none. Exit 77: no accessibility bus.
import os, subprocess, sys, time

try:
    import pyatspi
except ImportError:
    print("SKIP: pyatspi is not installed")
    sys.exit(77)

exe, archive, home = sys.argv[1:4]
env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
env.pop("NO_AT_BRIDGE", None)
env["GTK_A11Y"] = "atk"


def find(node, pred):
    try:
        if pred(node):
            return node
        children = list(node)
    except Exception:
        return None
    for c in children:
        if c is not None:
            hit = find(c, pred)
            if hit is not None:
                return hit
    return None


def wait_for(get, seconds=20):
    deadline = time.time() + seconds
    while time.time() < deadline:
        value = get()
        if value:
            return value
        time.sleep(0.1)
    return None


try:
    desktop = pyatspi.Registry.getDesktop(0)
except Exception as e:
    print("SKIP: the accessibility bus did not start: %s" % e)
    sys.exit(77)

proc = subprocess.Popen([exe, archive], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
failures = []
try:
    app = wait_for(lambda: next((a for a in desktop if a is not None and a.name == "pellam"), None))
    if app is None:
        print("SKIP: pellam did not appear on the accessibility bus")
        sys.exit(77)
    title = os.path.basename(archive)
    frame = wait_for(lambda: find(app, lambda n: n.getRole() == pyatspi.ROLE_FRAME and title in n.name))
    if frame is None:
        failures.append("no frame titled with the archive")
    else:
        def named(role, name):
            return find(frame, lambda n: n.getRole() == role and n.name == name)
        bar = find(frame, lambda n: n.getRole() == pyatspi.ROLE_STATUS_BAR)
        if bar is None:
            failures.append("no status bar")
        if named(pyatspi.ROLE_PUSH_BUTTON, "Last Output") is None:
            failures.append("no push button named 'Last Output'")
        if named(pyatspi.ROLE_ICON, "Signature status") is None and named(pyatspi.ROLE_IMAGE, "Signature status") is None:
            failures.append("the verifier's status picture has no name")
        if bar is not None:
            # Test by its shortcut, typed with the pointer over the window
            # (no window manager here: the keyboard goes where the pointer is).
            x, y, w, h = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2)], check=True)
            subprocess.run(["xdotool", "key", "ctrl+t"], check=True)
            said = wait_for(lambda: "files tested" in (bar.name or "") and bar.name)
            if not said:
                failures.append("the status bar does not name the result of Test: %r" % bar.name)
finally:
    proc.terminate()
    proc.wait()
for f in failures:
    print("FAIL: " + f)
if not failures:
    print("OK")
