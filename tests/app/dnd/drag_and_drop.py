# Drag and drop between pellam and a file manager's stand-in
# (uri_list_peer.py), both on this display, driven by pointer and key events
# as a user makes them (xdotool): entries dragged out arrive with their names
# and bytes; a drag that ends on pellam's own list changes nothing; files
# dropped with Ctrl are added, a file dropped without it opens, a folder
# dropped without it is refused with a message. The list's rows are found
# through the accessibility bus. Prints one "FAIL: ..." line per fault, "OK"
# when there is none. Exit 77: no accessibility bus.
#
#   drag_and_drop.py PELLAM WORK out|self|self-ctrl|in
# out: the entries dragged out to the peer; self, self-ctrl: dragged back
# onto the list, plain or with Ctrl; in: files and a folder from the peer.
# One drag out of pellam per run: after a drag out, the list takes no mouse
# presses until the window is clicked elsewhere.
import base64, glob, json, os, signal, subprocess, sys, time, urllib.parse, zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "accessibility"))
from atspi_support import find, pellam_on_bus, pyatspi  # noqa: E402

exe, work, case = sys.argv[1:4]
here = os.path.dirname(os.path.abspath(__file__))
home, tmp, peer_out = (os.path.join(work, d) for d in ("home", "tmp", "peer"))
for d in (home, tmp, peer_out):
    os.makedirs(d)
failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text, flush=True)


def wait_for(get, seconds=30, between=None):
    """get()'s first true value, asked again and again (calling between() in
    between, when given) until it comes; None when it never does."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        value = get()
        if value:
            return value
        if between:
            between()
        else:
            time.sleep(0.02)
    return None


def xdo(*args):
    return subprocess.run(["xdotool"] + [str(a) for a in args], check=True, capture_output=True, text=True).stdout


def move(p):
    xdo("mousemove", p[0], p[1])


def glide(a, b, steps=8):
    for i in range(1, steps + 1):
        move((a[0] + (b[0] - a[0]) * i // steps, a[1] + (b[1] - a[1]) * i // steps))


def jiggler(p):
    """Small motions around p: X sends a drag's next step on motion, not on time."""
    state = [0]

    def step():
        state[0] += 1
        move((p[0] + state[0] % 4, p[1] + state[0] % 3))
    return step


def drag(source, target, started, over, ctrl=False):
    """Presses at source, moves until started() holds, moves to target and
    on until over() holds, and releases there (with Ctrl held when asked)."""
    move(source)
    xdo("mousedown", 1)
    away = (source[0] + 12, source[1] + 3)
    glide(source, away, 4)
    ok = wait_for(started, 30, jiggler(away))
    if not ok:
        fail("the drag from %r did not start (pellam's drag copies: %r)" % (source, drag_folders()))
    if ctrl:
        xdo("keydown", "ctrl")
    glide(away, target)
    if ok and not wait_for(over, 30, jiggler(target)):
        fail("the drag did not reach %r" % (target,))
    for _ in range(3):
        jiggler(target)()
    xdo("mouseup", 1)
    if ctrl:
        xdo("keyup", "ctrl")
    return ok


def exists(name):
    return lambda: os.path.exists(os.path.join(peer_out, name))


def tree(root):
    """Every file under root, by its path relative to root, with its bytes."""
    files = {}
    for folder, _, names in os.walk(root):
        for n in names:
            p = os.path.join(folder, n)
            with open(p, "rb") as f:
                files[os.path.relpath(p, root)] = f.read()
    return files


def read(path):
    with open(path, "rb") as f:
        return f.read()


# The archive: a name with a blank, a non-ASCII name, a name the engine
# writes otherwise ('?' is '_' on disk), and a folder with what it holds.
archive = os.path.join(work, "out.zip")
contents = {"plain.txt": b"plain\n", "with blank.txt": b"blank " * 50, "d\u00e9j\u00e0 vu.txt": b"\xc3\xa9\x00\xff" * 300,
            "a?b.txt": b"question", "dir/inner.txt": b"inner\r\n", "dir/sub/deep.bin": bytes(range(256)) * 40}
arrives = dict(contents)
arrives["a_b.txt"] = arrives.pop("a?b.txt")
with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("dir/", b"")
    for name, data in contents.items():
        z.writestr(name, data)
other = os.path.join(work, "other.zip")
with zipfile.ZipFile(other, "w") as z:
    z.writestr("x.txt", b"x")
dropped = {os.path.join(work, "src1", "one.txt"): b"one\n", os.path.join(work, "src2", "other.txt"): b"other" * 99}
for p, data in dropped.items():
    os.makedirs(os.path.dirname(p), exist_ok=True)
    with open(p, "wb") as f:
        f.write(data)

env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), TMPDIR=tmp, GTK_A11Y="atk")
env.pop("NO_AT_BRIDGE", None)
peer = subprocess.Popen(["/usr/bin/python3", os.path.join(here, "uri_list_peer.py"), peer_out, "860", "100"], env=env)
proc = subprocess.Popen([exe, archive], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def title(wid):
    try:
        return xdo("getwindowname", wid).rstrip("\n")
    except subprocess.CalledProcessError:
        return None


def window_titled(text):
    try:
        ids = xdo("search", "--onlyvisible", "--name", text).split()
    except subprocess.CalledProcessError:
        return None
    return ids[0] if ids else None


def drag_folders():
    return sorted(glob.glob(os.path.join(tmp, "STM*", "DRG*")))


def offer(paths):
    with open(os.path.join(peer_out, "offer.tmp"), "wb") as f:
        f.write(b"\0".join(os.fsencode(p) for p in paths))
    os.rename(os.path.join(peer_out, "offer.tmp"), os.path.join(peer_out, "offer"))


try:
    main_title = archive + " - Kestrix"
    wid = wait_for(lambda: window_titled("^" + main_title.replace(".", "\\.") + "$"))
    if wid is None or not wait_for(exists("ready.json")):
        print("FAIL: pellam or the peer did not show its window")
        sys.exit(1)
    xdo("windowmove", wid, 0, 0)
    xdo("windowsize", wid, 820, 600)
    ready = json.loads(read(os.path.join(peer_out, "ready.json")))
    desktop = pyatspi.Registry.getDesktop(0)
    app = pellam_on_bus(desktop, wait_for)

    table = wait_for(lambda: find(app, lambda n: n.getRole() == pyatspi.ROLE_TABLE and n.name == "Files in ZIP Archive"))
    rows = len(contents) + 1

    def cell_centre(row):
        x, y, w, h = table.queryTable().getAccessibleAt(row, 0).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return (x + min(w // 2, 30), y + h // 2)

    def table_centre():
        x, y, w, h = table.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return (x + w // 2, y + h // 2)

    # The window is where it was put once the table says so.
    wait_for(lambda: table.queryTable().nRows == rows and cell_centre(0)[0] < 800)
    def row_named(name):
        t = table.queryTable()
        return next(r for r in range(t.nRows) if t.getAccessibleAt(r, 0).name == name)

    if case == "out":
        move(table_centre())
        xdo("key", "alt+s")
        if not wait_for(lambda: table.querySelection().nSelectedChildren == rows, 10):
            fail("Select All did not select the %d rows" % rows)

    # Out to the peer: every entry, under the name the engine wrote it with.
    if case == "out" and drag(cell_centre(0), ready["drop"], lambda: drag_folders(), exists("motion-1")):
        if not wait_for(exists("drop-1.json")):
            fail("nothing was dropped on the peer")
        else:
            drop = json.loads(read(os.path.join(peer_out, "drop-1.json")))
            data = base64.b64decode(drop["data"])
            if not data.endswith(b"\r\n") or b"\0" in data:
                fail("the uri-list %r does not end in CR LF or holds a NUL" % data)
            uris = [u for u in data.decode().split("\r\n") if u]
            names = sorted(os.path.basename(urllib.parse.unquote(urllib.parse.urlparse(u).path)) for u in uris)
            want = sorted({n.split("/")[0] for n in arrives})
            if names != want:
                fail("the drag offered %r, expected %r" % (names, want))
            got = tree(os.path.join(peer_out, "drop-1"))
            if got != arrives:
                fail("the peer received %r, expected the entries %r" % (
                    {k: len(v) for k, v in got.items()}, {k: len(v) for k, v in arrives.items()}))

    # A file dragged back onto pellam's own list, plain and with Ctrl:
    # neither opened nor added.
    before = read(archive)
    for ctrl in {"self": [False], "self-ctrl": [True]}.get(case, []):
        plain = row_named("plain.txt")
        move(cell_centre(plain))
        xdo("click", 1)
        if not wait_for(lambda: table.querySelection().nSelectedChildren == 1, 10):
            fail("a click did not select plain.txt alone")

        def extracted():
            folders = drag_folders()
            return folders and tree(folders[0]) == {"plain.txt": contents["plain.txt"]}
        # No event of pellam's tells the drop arrived; a few motions over
        # the list let the drag's position and status go back and forth.
        steps = [0]

        def moved_enough():
            steps[0] += 1
            return steps[0] > 12
        drag(cell_centre(plain), cell_centre(rows - 1), extracted, moved_enough, ctrl)
        # Anything the drop started would be done by the time pellam answers a key.
        xdo("key", "alt+s")
        wait_for(lambda: table.querySelection().nSelectedChildren == rows, 10)
        if read(archive) != before:
            fail("a drag back onto the list changed the archive (Ctrl %s)" % ctrl)
        if title(wid) != main_title:
            fail("a drag back onto the list made the window %r (Ctrl %s)" % (title(wid), ctrl))

    if case == "in":
        # From the peer with Ctrl, files of two folders: added under their own names.
        offer(list(dropped))
        drag(ready["source"], table_centre(), exists("begin-1"), exists("accepted-1"), ctrl=True)
        wait_for(exists("end-1"))

        def added():
            try:
                with zipfile.ZipFile(archive) as z:
                    return {i.filename: z.read(i) for i in z.infolist()}
            except Exception:
                return None
        want = {os.path.basename(p): d for p, d in dropped.items()}
        got = wait_for(lambda: (lambda a: a if a and all(n in a for n in want) else None)(added()))
        if not got:
            fail("Ctrl+drop from the peer added nothing: %r" % sorted(added() or {}))
        else:
            for name, data in want.items():
                if got[name] != data:
                    fail("%s was added with other bytes" % name)
            for name, data in contents.items():
                if got.get(name) != data:
                    fail("%s changed in the archive on an add" % name)
            extra = set(got) - set(want) - set(contents) - {"dir/"}
            if extra:
                fail("the add stored %r too" % sorted(extra))

        # Drops wait while the archive is listed again after the add.
        if not wait_for(lambda: table.queryTable().nRows == rows + len(want)):
            fail("the list shows %d rows after the add" % table.queryTable().nRows)

        # A folder without Ctrl: refused with a message, the document stays.
        before = read(archive)
        offer([os.path.join(work, "src1")])
        drag(ready["source"], table_centre(), exists("begin-2"), exists("accepted-2"))
        # The message is a window of its own, titled with the program's name.
        alert = wait_for(lambda: window_titled("^Kestrix$"), 20)
        if not alert:
            fail("a folder dropped without Ctrl showed no message")
        else:
            geometry = dict(l.split("=") for l in xdo("getwindowgeometry", "--shell", alert).split())
            move((int(geometry["X"]) + int(geometry["WIDTH"]) // 2, int(geometry["Y"]) + int(geometry["HEIGHT"]) // 2))
            xdo("key", "Return")
            if not wait_for(lambda: not window_titled("^Kestrix$"), 10):
                fail("the message did not close on Return")
        if title(wid) != main_title or read(archive) != before:
            fail("a folder dropped without Ctrl changed the window (%r) or the archive" % title(wid))

        # A file without Ctrl: opened as the document.
        offer([other])
        drag(ready["source"], table_centre(), exists("begin-3"), exists("accepted-3"))
        if not wait_for(lambda: title(wid) == other + " - Kestrix"):
            fail("a file dropped without Ctrl did not open: the window is %r" % title(wid))
finally:
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(30)
    except subprocess.TimeoutExpired:
        proc.kill()
        fail("pellam did not end on SIGTERM")
    peer.terminate()
    peer.wait()

# The recent files name the opened file, and no copy made for a drag.
stored = b""
for folder, _, names in os.walk(os.environ.get("KESTRIX_REGISTRY_DIR", home)):
    for n in names:
        stored += read(os.path.join(folder, n))
if case == "in" and os.fsencode(other) not in stored:
    fail("the opened file is not among the recent files")
if b"DRG" in stored or os.fsencode(tmp) in stored:
    fail("a drag's copy went into the recent files")
if not failures:
    print("OK")
sys.exit(1 if failures else 0)
