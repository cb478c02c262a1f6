#!/usr/bin/env python3
"""Runs the setup program on a private Xvfb display and presses keys in its windows.

    setup_drive.py [--after FILE LINES] PROGRAM TITLE=KEY... [-- ARG...]

Each TITLE=KEY waits for the next new window of the program whose title
begins with TITLE, focuses it and presses KEY (an xdotool key name such as
Return). Other windows (the progress window) are passed over. Prints
"WINDOW <title>" for each window answered, the program's output and
"EXIT <status>"; exits 3 when a window does not come or the program does
not end in time. With --after, the display is kept until FILE holds LINES
lines and a little longer: the main program that setup starts detached
finishes its "-setup" run there (FILE is what its help opener writes).
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "uninstall"))
import uninstall_vmk_drive as drive  # noqa: E402  (the shared Xvfb and xdotool helpers)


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
            # The window's controls settle before the key arrives.
            time.sleep(0.3)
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
            time.sleep(3)  # its exit writes the settings back
    finally:
        server.terminate()
        server.wait()
        server.display_pipe.close()


if __name__ == "__main__":
    main()
