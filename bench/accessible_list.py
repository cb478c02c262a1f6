#!/usr/bin/env python3
"""The archive list of 200,000 entries as a screen reader meets it: pellam on
its own display and accessibility bus, read through pyatspi. Times from the
start to the table on the bus with every row, reading the cells of ROWS
rows (default 1,000), Select All until its selection event, and pellam's peak memory once
read beside a run without the accessibility bridge (the list's table makes a
cell object only for a cell that is asked for).

Runs itself again inside dbus-run-session under xvfb-run; the archive is made
here with Python's zipfile. Uses the release build.
"""
import os
import subprocess
import sys
import tempfile
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIN = os.environ.get("KX_BENCH_BIN", os.path.join(ROOT, "build", "release", "bin"))
ENTRIES = 200000
ROWS = int(os.environ.get("ROWS", "1000"))  # rows whose cells are read


def peak_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        return next(int(l.split()[1]) for l in f if l.startswith("VmHWM"))


def start(archive, home, bridge):
    env = dict(os.environ, HOME=home, GDK_GL="disable", KESTRIX_REGISTRY_DIR=os.path.join(home, "registry"))
    if bridge:
        env.pop("NO_AT_BRIDGE", None)
        env["GTK_A11Y"] = "atk"
    else:
        env["NO_AT_BRIDGE"] = "1"
    return subprocess.Popen([os.path.join(BIN, "pellam"), archive], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def inside(archive, home):
    import pyatspi
    from gi.repository import GLib

    context = GLib.MainContext.default()

    def wait_for(get, seconds=120):
        deadline = time.time() + seconds
        while time.time() < deadline:
            while context.iteration(False):
                pass
            value = get()
            if value:
                return value
            time.sleep(0.01)
        sys.exit("timed out")

    def find_table(node):
        try:
            if node.getRole() == pyatspi.ROLE_TABLE and node.name == "Files in ZIP Archive":
                return node
            if node.getState().contains(pyatspi.STATE_MANAGES_DESCENDANTS):
                return None
            for c in node:
                hit = find_table(c) if c is not None else None
                if hit:
                    return hit
        except Exception:
            return None
        return None

    # The same listing without the bridge: the memory it takes anyway.
    plain = start(archive, home, False)
    time.sleep(1)
    desktop = pyatspi.Registry.getDesktop(0)
    events = []
    pyatspi.Registry.registerEventListener(lambda e: events.append(e.type), "object:selection-changed")
    t0 = time.perf_counter()
    proc = start(archive, home, True)
    try:
        app = wait_for(lambda: next((a for a in desktop if a is not None and a.name == "pellam"), None))
        table = wait_for(lambda: find_table(app))
        t = table.queryTable()
        wait_for(lambda: t.nRows == ENTRIES)
        listed = time.perf_counter() - t0
        t1 = time.perf_counter()
        cells = [t.getAccessibleAt(r, c).name for r in range(ROWS) for c in range(t.nColumns)]
        read = time.perf_counter() - t1
        assert len(cells) == ROWS * t.nColumns
        x, y, w, h = app[0].queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2)], check=True)
        events.clear()
        t2 = time.perf_counter()
        subprocess.run(["xdotool", "key", "alt+s"], check=True)
        wait_for(lambda: events and table.querySelection().nSelectedChildren == ENTRIES)
        selected = time.perf_counter() - t2
        print("load average %.2f %.2f %.2f" % os.getloadavg())
        print("start to table with %d rows on the bus   %8.0f ms" % (ENTRIES, listed * 1000))
        print("cells of %5d rows read                  %8.0f ms (%d cells)" % (ROWS, read * 1000, len(cells)))
        print("Select All to its event, all rows selected %7.0f ms" % (selected * 1000))
        print("peak memory, bridge and reader            %8.1f MB" % (peak_kb(proc.pid) / 1024))
        print("peak memory, no bridge                    %8.1f MB" % (peak_kb(plain.pid) / 1024))
    finally:
        for p in (proc, plain):
            p.terminate()
            p.wait()


def main():
    if len(sys.argv) == 3:
        inside(sys.argv[1], sys.argv[2])
        return
    work = tempfile.mkdtemp(prefix="kxa11ybench")
    archive = os.path.join(work, "many.zip")
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as z:
        for i in range(ENTRIES):
            z.writestr("d%03d/f%06d.txt" % (i % 1000, i), b"")
    home = os.path.join(work, "home")
    os.makedirs(home)
    subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", "dbus-run-session", "--",
                    "/usr/bin/python3", os.path.abspath(__file__), archive, home], check=True)
    subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
