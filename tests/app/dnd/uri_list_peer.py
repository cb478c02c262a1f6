# A file manager's side of drag and drop, in GTK 3: one window with a drop
# area and a drag source, both speaking text/uri-list, that records what
# happens as files in OUT (each written whole, then renamed into place):
#   ready.json      where the drop area and the source area are on the screen
#   motion-N        the N-th drop's drag first moved over the drop area
#   drop-N.json     the N-th drop: the list's bytes, the action, whether Ctrl
#                   was down; what the files and folders it names held is
#                   copied to drop-N/ first, as a file manager copies them
#   begin-N         the N-th drag of the source started
#   accepted-N      the N-th drag of the source was accepted by another window
#   end-N           the N-th drag of the source ended
# The source offers the paths in OUT/offer (separated by NUL), read when a
# drag asks for its data.
#
#   uri_list_peer.py OUT X Y
import base64, json, os, shutil, sys, urllib.parse

import gi
gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk

out, x, y = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
URI_LIST = Gtk.TargetEntry.new("text/uri-list", 0, 0)
drops = 0
drags = 0
motion_told = False


def record(name, data):
    path = os.path.join(out, name)
    with open(path + ".tmp", "wb") as f:
        f.write(data)
    os.rename(path + ".tmp", path)


def ctrl_down(widget):
    seat = widget.get_display().get_default_seat()
    _, _, _, mask = widget.get_window().get_device_position(seat.get_pointer())
    return bool(mask & Gdk.ModifierType.CONTROL_MASK)


def copy_named(uris, into):
    os.makedirs(into)
    for uri in uris:
        parsed = urllib.parse.urlparse(uri)
        path = urllib.parse.unquote_to_bytes(parsed.path)
        target = os.path.join(os.fsencode(into), os.path.basename(path.rstrip(b"/")))
        if os.path.isdir(path):
            shutil.copytree(path, target)
        elif os.path.exists(path):
            shutil.copyfile(path, target)


def on_motion(widget, context, px, py, time):
    global motion_told
    # Its own drags it refuses, so that their action changes only over another window.
    if Gtk.drag_get_source_widget(context) is not None:
        Gdk.drag_status(context, 0, time)
        return True
    if not motion_told:
        motion_told = True
        record("motion-%d" % (drops + 1), b"")
    Gdk.drag_status(context, context.get_suggested_action(), time)
    return True


def on_drop(widget, context, px, py, time):
    widget.drag_get_data(context, Gdk.Atom.intern("text/uri-list", False), time)
    return True


def on_received(widget, context, px, py, selection, info, time):
    global drops, motion_told
    drops += 1
    motion_told = False
    data = selection.get_data() or b""
    text = data.decode("utf-8", "replace")
    uris = [u for u in text.split("\r\n") if u and not u.startswith("#")]
    copy_named([u.rstrip("\0") for u in uris], os.path.join(out, "drop-%d" % drops))
    action = context.get_selected_action()
    record("drop-%d.json" % drops, json.dumps({
        "data": base64.b64encode(data).decode(),
        "action": action.value_nicks[0] if action.value_nicks else str(int(action)),
        "ctrl": ctrl_down(widget),
    }).encode())
    Gtk.drag_finish(context, True, False, time)


def offered():
    path = os.path.join(out, "offer")
    with open(path, "rb") as f:
        return [p for p in f.read().split(b"\0") if p]


def on_begin(widget, context):
    global drags
    drags += 1
    n = drags
    told = [False]
    record("begin-%d" % n, b"")

    def changed(ctx, action):
        if action and not told[0] and ctx.get_dest_window() is not None and \
                ctx.get_dest_window().get_toplevel() != widget.get_window().get_toplevel():
            told[0] = True
            record("accepted-%d" % n, b"")
    context.connect("action-changed", changed)


def on_get(widget, context, selection, info, time):
    lines = "".join("file://" + urllib.parse.quote(p) + "\r\n" for p in offered())
    selection.set(selection.get_target(), 8, lines.encode())


def on_end(widget, context):
    record("end-%d" % drags, b"")


window = Gtk.Window(title="uri-list peer")
window.set_default_size(400, 300)
window.move(x, y)
box = Gtk.Box(spacing=0, homogeneous=True)
drop_area = Gtk.EventBox()
drop_area.add(Gtk.Label(label="drop here"))
drop_area.drag_dest_set(Gtk.DestDefaults.HIGHLIGHT, [URI_LIST], Gdk.DragAction.COPY | Gdk.DragAction.MOVE)
drop_area.connect("drag-motion", on_motion)
drop_area.connect("drag-drop", on_drop)
drop_area.connect("drag-data-received", on_received)
source_area = Gtk.EventBox()
source_area.add(Gtk.Label(label="drag from here"))
source_area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [URI_LIST], Gdk.DragAction.COPY)
source_area.connect("drag-begin", on_begin)
source_area.connect("drag-data-get", on_get)
source_area.connect("drag-end", on_end)
# The source nearer the window on the left.
box.pack_start(source_area, True, True, 0)
box.pack_start(drop_area, True, True, 0)
window.add(box)
window.connect("destroy", Gtk.main_quit)


def centre(widget):
    wx, wy = widget.get_window().get_origin()[1:]
    a = widget.get_allocation()
    return [wx + a.width // 2, wy + a.height // 2] if widget.get_has_window() else \
        [wx + a.x + a.width // 2, wy + a.y + a.height // 2]


def on_mapped(*_):
    # Told once the window is on the screen where it was put.
    def tell():
        record("ready.json", json.dumps({"drop": centre(drop_area), "source": centre(source_area)}).encode())
        return False
    GLib.idle_add(tell)


window.connect("map-event", on_mapped)
window.show_all()
Gtk.main()
