# Starts pellam on a signed archive with the accessibility bridge on, walks
# its AT-SPI tree, reads the archive list as a table against what Python's
# zipfile reads from the archive, moves the selection with the keyboard,
# opens the Extract and Smart Search dialogs and runs Test by its shortcut;
# prints one "FAIL: ..." line per fault, "OK"
# when there is none. Exit 77: no accessibility bus.
#
#   walk_main_window.py PELLAM ARCHIVE HOME SIGNATURE_ID
#   walk_main_window.py PELLAM SIGNED_FILE HOME SIGNATURE_ID ORIGINAL_SIZE
#   walk_main_window.py PELLAM ARCHIVE HOME SIGNATURE_ID --read-all
# --read-all reads every cell of a long list, as a screen reader reading a
# listing out does, instead of the dialogs and Test.
# A signed file that is not an archive is read as its single row instead;
# the dialogs and Test are left out then.
import os, subprocess, sys, zipfile

from atspi_support import desktop_or_skip, find, pellam_on_bus, pyatspi, wait_for, walk

exe, archive, home, signer = sys.argv[1:5]
is_archive = zipfile.is_zipfile(archive)
read_all = sys.argv[5:] == ["--read-all"]
original_size = int(sys.argv[5]) if len(sys.argv) > 5 and not read_all else None
env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
env.pop("NO_AT_BRIDGE", None)
env["GTK_A11Y"] = "atk"
failures = []


def fail(text):
    failures.append(text)


events = []


def on_event(e):
    try:
        data = e.any_data.name if e.any_data is not None and hasattr(e.any_data, "name") else e.any_data
        events.append((e.type, e.source.getRole(), data))
    except Exception:
        pass


def saw(kind, role, data=None):
    return any(t == kind and r == role and (data is None or d == data) for t, r, d in events)


def key(frame, keys):
    # No window manager here: the keyboard goes to the window under the pointer.
    x, y, w, h = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2)], check=True)
    subprocess.run(["xdotool", "key", keys], check=True)


def check_list(table):
    """The list as a table: its headers, and each row's cells as the archive holds the entries."""
    t = table.queryTable()
    headers = [t.getColumnHeader(c).name if t.getColumnHeader(c) else None for c in range(t.nColumns)]
    expected = ["Files in ZIP Archive", "Date Time", "Size", "Ratio", "Packed", "Path"]
    if headers != expected:
        fail("column headers %r, expected %r" % (headers, expected))
    if table.name != "Files in ZIP Archive":
        fail("the table is named %r" % table.name)
    with zipfile.ZipFile(archive) as z:
        want = sorted((i.filename, str(i.file_size), str(i.compress_size)) for i in z.infolist())
    rows = []
    for r in range(t.nRows):
        cells = [t.getAccessibleAt(r, c) for c in range(t.nColumns)]
        if any(c is None or c.getRole() != pyatspi.ROLE_TABLE_CELL for c in cells):
            fail("row %d has a cell that is not a table cell" % r)
            return
        name, date, size, ratio, packed, path = (c.name for c in cells)
        rows.append((path + name, size, packed))
    if sorted(rows) != want:
        fail("the rows read %r, the archive holds %r" % (sorted(rows), want))
    # The first cell lies inside the table on the screen.
    if t.nRows:
        tx, ty, tw, th = table.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        cx, cy, cw, ch = t.getAccessibleAt(0, 0).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if not (tx <= cx and ty <= cy and cx + cw <= tx + tw and cy + ch <= ty + th and cw > 0 and ch > 0):
            fail("the first cell (%d,%d %dx%d) is not inside the table (%d,%d %dx%d)" % (cx, cy, cw, ch, tx, ty, tw, th))


def check_single_file(table):
    """A file that is not an archive: one row describing the file as its signature recorded it."""
    t = table.queryTable()
    headers = [t.getColumnHeader(c).name for c in range(t.nColumns)]
    expected = ["Original File Signed", "Date Time", "Size", "Path", "Notes:"]
    if headers != expected or table.name != expected[0]:
        fail("the single file's table %r has the headers %r" % (table.name, headers))
    if t.nRows != 1:
        fail("the single file's table has %d rows" % t.nRows)
        return
    name, size = t.getAccessibleAt(0, 0).name, t.getAccessibleAt(0, 2).name
    if name != os.path.basename(archive) or size != str(original_size):
        fail("the single file's row reads %r, %r" % (name, size))


def check_read_all(table):
    """Every cell of a long list read in turn, then read again: the same text each time."""
    t = table.queryTable()
    early = t.getAccessibleAt(t.nRows // 2, 0)
    first = [[t.getAccessibleAt(r, c).name for c in range(t.nColumns)] for r in range(t.nRows)]
    # The cell objects of rows out of sight may have been let go meanwhile:
    # a held one is then defunct, and the table gives a new one.
    try:
        if not early.getState().contains(pyatspi.STATE_DEFUNCT) and early.name != first[t.nRows // 2][0]:
            fail("a cell held while the list was read out changed its text to %r" % early.name)
    except Exception:
        pass
    again = [[t.getAccessibleAt(r, c).name for c in range(t.nColumns)] for r in range(t.nRows)]
    if again != first:
        fail("reading the list out a second time gave other texts")
    with zipfile.ZipFile(archive) as z:
        want = sorted(i.filename for i in z.infolist())
    if sorted(row[5] + row[0] for row in first) != want:
        fail("the cells read out do not name the archive's entries")


def check_selection(frame, table):
    """Moving and widening the selection by keyboard is told on the bus and read back from the table."""
    t = table.queryTable()
    if not wait_for(lambda: table.getState().contains(pyatspi.STATE_FOCUSED), 10):
        fail("the list does not have the keyboard focus after opening")
        return
    events.clear()
    key(frame, "Down")
    second = t.getAccessibleAt(1, 0).name
    if not wait_for(lambda: saw("object:selection-changed", pyatspi.ROLE_TABLE) and
                    saw("object:active-descendant-changed", pyatspi.ROLE_TABLE, second), 10):
        fail("Down raised no selection or focus event naming %r: %r" % (second, events))
    if list(t.getSelectedRows()) != [1]:
        fail("after Down the selected rows are %r" % list(t.getSelectedRows()))
    if not t.getAccessibleAt(1, 2).getState().contains(pyatspi.STATE_SELECTED):
        fail("a cell of the selected row is not in the selected state")
    events.clear()
    key(frame, "alt+s")  # Select All: no event of the list's own
    if not wait_for(lambda: saw("object:selection-changed", pyatspi.ROLE_TABLE), 10):
        fail("Select All raised no selection event")
    if table.querySelection().nSelectedChildren != t.nRows:
        fail("after Select All %d of %d rows are selected" % (table.querySelection().nSelectedChildren, t.nRows))


def labelled_by(node):
    """The names of what labels `node`."""
    out = []
    for r in node.getRelationSet():
        if r.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            out += [r.getTarget(i).name for i in range(r.getNTargets())]
    return out


def focused(node):
    return next((n for n in walk(node) if n.getState().contains(pyatspi.STATE_FOCUSED)), None)


def open_dialog(app, frame, keys, title):
    key(frame, keys)
    dialog = wait_for(lambda: next((w for w in app if w is not None and w.name == title), None))
    if dialog is None:
        fail("%s did not open a window titled %r" % (keys, title))
    elif dialog.getRole() != pyatspi.ROLE_DIALOG:
        fail("the %s window has the role %s, not dialog" % (title, dialog.getRoleName()))
    return dialog


def close_dialog(app, dialog):
    title = dialog.name
    key(dialog, "Escape")
    if not wait_for(lambda: all(w is None or w.name != title for w in app), 10):
        fail("Escape did not close %r" % title)


CONTROLS = {pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_COMBO_BOX,
            pyatspi.ROLE_TEXT, pyatspi.ROLE_TABLE, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_SPIN_BUTTON}


def check_controls_named(dialog):
    for n in walk(dialog):
        try:
            unnamed = n.getRole() in CONTROLS and not n.name and not labelled_by(n)
        except Exception:
            continue  # gone meanwhile (the toolbar is rebuilt as the document changes)
        if unnamed:
            fail("%s: a %s in a %s %r has neither a name nor a label" % (dialog.name, n.getRoleName(), n.parent.getRoleName(), n.parent.name))


def check_extract_dialog(app, frame):
    """Its group label labels the group, the wild-card field is labelled, the keyboard starts at Extract to."""
    dialog = open_dialog(app, frame, "ctrl+x", "Extract")
    if dialog is None:
        return
    check_controls_named(dialog)
    nodes = walk(dialog)
    group = next((n for n in nodes if n.name == "Files" and n.getRole() != pyatspi.ROLE_LABEL), None)
    if group is None or "Files" not in labelled_by(group):
        fail("the Files group is not labelled by its label")
    for n in nodes:
        if n is not group and "Files" in labelled_by(n):
            fail("the Files label labels the %s %r" % (n.getRoleName(), n.name))
    spec = next((n for n in walk(group) if n.getRole() == pyatspi.ROLE_TEXT), None) if group else None
    wild = "File: (wild card (*) allowed)"
    if spec is None or (spec.name != wild and wild not in labelled_by(spec)):
        fail("the wild-card field is not labelled %r" % wild)
    first = wait_for(lambda: focused(dialog), 10)
    if first is None or "Extract to:" not in labelled_by(first) + labelled_by(first.parent):
        fail("the keyboard starts at %r, not at Extract to:" % (first.name if first else None))
    close_dialog(app, dialog)


def check_smart_search(app, frame):
    dialog = open_dialog(app, frame, "ctrl+f", "Smart Search")
    if dialog is None:
        return
    check_controls_named(dialog)
    tables = {n.name: n for n in walk(dialog) if n.getRole() == pyatspi.ROLE_TABLE}
    if set(tables) != {"List of ZIP Folders", "List of ZIP Files"}:
        fail("Smart Search's lists are the tables %r" % sorted(tables))
    files = tables.get("List of ZIP Files")
    if files is not None:
        t = files.queryTable()
        headers = [t.getColumnHeader(c).name for c in range(t.nColumns)]
        if headers != ["File", "Last Modified", "Path"]:
            fail("Smart Search's file list has the headers %r" % headers)
    close_dialog(app, dialog)


desktop = desktop_or_skip([(on_event, kind) for kind in ("object:selection-changed",
                                                      "object:active-descendant-changed")])

proc = subprocess.Popen([exe, archive], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
try:
    app = pellam_on_bus(desktop)
    title = os.path.basename(archive)
    frame = wait_for(lambda: find(app, lambda n: n.getRole() == pyatspi.ROLE_FRAME and title in n.name))
    if frame is None:
        fail("no frame titled with the archive")
    else:
        def named(role, name):
            return find(frame, lambda n: n.getRole() == role and n.name == name)
        bar = find(frame, lambda n: n.getRole() == pyatspi.ROLE_STATUS_BAR)
        if bar is None:
            fail("no status bar")
        if named(pyatspi.ROLE_PUSH_BUTTON, "Last Output") is None:
            fail("no push button named 'Last Output'")
        if named(pyatspi.ROLE_ICON, "Signature status") is None and named(pyatspi.ROLE_IMAGE, "Signature status") is None:
            fail("the verifier's status picture has no name")
        if wait_for(lambda: find(frame, lambda n: n.getRole() == pyatspi.ROLE_LABEL and "Signature ID: " + signer in (n.name or "")), 10) is None:
            labels = []
            find(frame, lambda n: n.getRole() == pyatspi.ROLE_LABEL and labels.append(n.name))
            fail("no text of the verifier pane names the signature %r: %r" % (signer, labels))
        table = wait_for(lambda: find(frame, lambda n: n.getRole() == pyatspi.ROLE_TABLE and n.queryTable().nRows > 0))
        check_controls_named(frame)  # loaded by now
        if table is None:
            fail("the list is not a table with rows")
        elif not is_archive:
            check_single_file(table)
        elif read_all:
            check_read_all(table)
        else:
            check_list(table)
            check_selection(frame, table)
        if is_archive and not read_all:
            check_extract_dialog(app, frame)
            check_smart_search(app, frame)
        if bar is not None and is_archive and not read_all:
            key(frame, "ctrl+t")
            said = wait_for(lambda: "files tested" in (bar.name or "") and bar.name)
            if not said:
                fail("the status bar does not name the result of Test: %r" % bar.name)
            # Its panes one by one: the message pane holds the result.
            panes = [c for c in bar if c is not None and c.getRole() == pyatspi.ROLE_LABEL]
            if len(panes) != 3:
                fail("the status bar has %d panes on the bus, not 3" % len(panes))
            elif not wait_for(lambda: "files tested" in (panes[0].name or ""), 10):
                fail("the message pane reads %r" % panes[0].name)
            elif ", ".join(p.name for p in panes if p.name) != bar.name:
                fail("the panes read %r, the status bar %r" % ([p.name for p in panes], bar.name))
finally:
    proc.terminate()
    proc.wait()
for f in failures:
    print("FAIL: " + f)
if not failures:
    print("OK")
