# Starts pellam on an archive with the accessibility bridge on, opens Save As
# (the system's own file dialog) by its shortcut, types a name and ticks and
# clears the encryption option through the bus as a screen reader user
# would: the dialog's filter and the typed name follow, ".zip" to ".kxe" and
# back. Prints one "FAIL: ..." line per fault, "OK" when there is none.
# Exit 77: no accessibility bus.
#
#   save_as_dialog.py PELLAM ARCHIVE HOME
import os, subprocess, sys

from atspi_support import desktop_or_skip, pellam_on_bus, pyatspi, wait_for, walk

exe, archive, home = sys.argv[1:4]
env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), GTK_A11Y="atk",
           GSETTINGS_BACKEND="memory")
env.pop("NO_AT_BRIDGE", None)
failures = []

ZIP_FILTER = "Normal or Signed ZIP File (*.zip)"
KXE_FILTER = "Kestrix Encrypted File (*.kxe)"
ENCRYPTED = "Save As Secret-Key Encrypted (by 168-bit Triple DES)"
SIGNED = "Save As Signed (by your Vellamark Digital Signature)"


desktop = desktop_or_skip()

proc = subprocess.Popen([exe, archive], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
try:
    app = pellam_on_bus(desktop)
    title = os.path.basename(archive)
    frame = wait_for(lambda: next((w for w in app if w is not None and title in (w.name or "")), None))
    # The listing has ended once the list has its rows.
    listed = frame and wait_for(lambda: any(n.getRole() == pyatspi.ROLE_TABLE and n.queryTable().nRows > 0
                                            for n in walk(frame)))
    if not listed:
        failures.append("no window listing the archive")
    else:
        # No window manager here: the keyboard goes to the window under the pointer.
        x, y, w, h = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2)], check=True)
        subprocess.run(["xdotool", "key", "ctrl+s"], check=True)
        dialog = wait_for(lambda: next((w for w in app if w is not None and w.name == "Save As"), None))
        nodes = walk(dialog) if dialog else []
        combo = next((n for n in nodes if n.getRole() == pyatspi.ROLE_COMBO_BOX), None)
        name = next((n for n in nodes if n.getRole() == pyatspi.ROLE_TEXT), None)
        boxes = {n.name: n for n in nodes if n.getRole() == pyatspi.ROLE_CHECK_BOX}
        if not (combo and name and ENCRYPTED in boxes and SIGNED in boxes):
            failures.append("Save As has no filter, name field or option boxes: %r" % [n.name for n in nodes])
        else:
            typed = lambda: name.queryText().getText(0, -1)
            name.queryEditableText().setTextContents("report.zip")
            if combo.name != ZIP_FILTER:
                failures.append("Save As opens with the filter %r" % combo.name)
            steps = [(ENCRYPTED, KXE_FILTER, "report.kxe"),  # ticked: the encrypted file's filter and extension
                     (SIGNED, KXE_FILTER, "report.kxe"),     # signed and encrypted is still encrypted
                     (ENCRYPTED, ZIP_FILTER, "report.zip")]  # cleared: back to the archive's
            for box, want_filter, want_name in steps:
                boxes[box].queryAction().doAction(0)
                if not wait_for(lambda: combo.name == want_filter and typed() == want_name, 10):
                    failures.append("after %r the filter is %r and the name %r, not %r and %r" %
                                    (box, combo.name, typed(), want_filter, want_name))
finally:
    proc.terminate()
    proc.wait()
for f in failures:
    print("FAIL: " + f)
if not failures:
    print("OK")
