#!/usr/bin/env python3
"""Runs the setup program on a private Xvfb display and presses keys in its windows.

    setup_drive.py [--after FILE LINES] PROGRAM TITLE=KEY... [-- ARG...]

Each TITLE=KEY waits for the next new window of the program whose title
begins with TITLE, focuses it and presses KEY (an xdotool key name such as
Return). Other windows (the progress window) are passed over. Prints
"WINDOW <title>" for each window answered, the program's output and
"EXIT <status>"; exits 3 when a window does not come or the program does
not end in time. With --after, the display is kept until FILE holds LINES
lines and every program still on the display has ended: the main program
that setup starts detached finishes its "-setup" run there (FILE is what
its help opener writes) and writes its settings back as it exits.
"""
import os
import select
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "uninstall"))
import uninstall_vmk_drive as drive  # noqa: E402  (the shared Xvfb and xdotool helpers)


def programs_on_display(display):
    """The processes, other than this one, started with DISPLAY=`display`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open("/proc/%s/environ" % entry, "rb") as f:
                if ("DISPLAY=" + display).encode() in f.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:  # gone meanwhile, or not ours
            pass
    return found


def wait_for_end(pid, proc):
    """Waits until process `pid`, not a child of ours, has ended."""
    try:
        handle = os.pidfd_open(pid)
    except ProcessLookupError:
        return
    try:
        if not select.select([handle], [], [], drive.TIMEOUT)[0]:
            drive.fail("program %d on the display did not end" % pid, proc)
    finally:
        os.close(handle)


def main():
    argv = sys.argv[1:]
    after = None
    if argv[0] == "--after":
        after, argv = (argv[1], int(argv[2])), argv[3:]
    args = argv[argv.index("--") + 1:] if "--" in argv else []
    program, steps = argv[0], [s.rsplit("=", 1) for s in (argv[1:argv.index("--")] if "--" in argv else argv[1:])]
    server = drive.start_xvfb()
    log = tempfile.TemporaryFile()
    proc = subprocess.Popen([program] + args, stdout=log, stderr=subprocess.STDOUT)
    try:
        seen = set()
        for title, key in steps:
            deadline = time.monotonic() + drive.TIMEOUT
            window = None
            while window is None:
                if proc.poll() is not None:
                    log.seek(0)
                    drive.fail("ended before window %r; output:\n%s" % (title, log.read().decode(errors="replace")),
                               proc)
                if time.monotonic() > deadline:
                    drive.fail("no window %r" % title, proc)
                for w in drive.visible_windows(proc.pid):
                    if w not in seen and drive.xdotool("getwindowname", w).startswith(title):
                        window = w
                        break
                time.sleep(0.1)
            seen.add(window)
            print("WINDOW " + drive.xdotool("getwindowname", window).strip())
            sys.stdout.flush()
            drive.xdotool("windowfocus", "--sync", window)
            drive.xdotool("key", "--clearmodifiers", key)
        try:
            status = proc.wait(timeout=drive.TIMEOUT)
        except subprocess.TimeoutExpired:
            drive.fail("did not end", proc)
        log.seek(0)
        sys.stdout.write(log.read().decode(errors="replace"))
        print("EXIT %d" % status)
        if after:
            deadline = time.monotonic() + drive.TIMEOUT
            while time.monotonic() < deadline:
                if os.path.exists(after[0]) and open(after[0]).read().count("\n") >= after[1]:
                    break
                time.sleep(0.1)
            for pid in programs_on_display(os.environ["DISPLAY"]):
                wait_for_end(pid, proc)
    finally:
        server.terminate()
        server.wait()
        server.display_pipe.close()


if __name__ == "__main__":
    main()
