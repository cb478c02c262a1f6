#!/usr/bin/env python3
"""Runs UninstallVMK as a separate process and answers its questions.

    uninstall_vmk_drive.py MODE PROGRAM CWD [ANSWER...] -- [ARG...]

MODE "pty": the program runs on a pseudo-terminal with no display in its
environment, so it asks on the terminal; each ANSWER is the line typed when
the buttons line ("... (Enter: X) > ") appears, "" being Enter alone.

MODE "x11": the program runs on a private Xvfb display (so that no other
test's window can take the keyboard focus) and shows message boxes; each
ANSWER is the key pressed in the next new window of the process: "yes"
(Alt+Y), "no" (Alt+N) or "" (Enter, the default button).

Prints what happened (the terminal transcript, or "WINDOW <title>" per
window) and then "EXIT <status>". Exits 3 when a question is missing, an
unexpected question comes, or the program does not end in time.
"""
import os
import pty
import select
import subprocess
import sys
import tempfile
import time

TIMEOUT = 30.0
PROMPT_END = b") > "


def fail(message, proc):
    print("DRIVER: " + message)
    proc.kill()
    proc.wait()
    sys.exit(3)


def read_until(fd, buf, done, proc):
    """Reads from `fd` into `buf` until done(buf) or the end; False at the end."""
    deadline = time.monotonic() + TIMEOUT
    while not done(buf):
        left = deadline - time.monotonic()
        if left <= 0:
            fail("timed out; output so far:\n" + buf.decode(errors="replace"), proc)
        ready, _, _ = select.select([fd], [], [], left)
        if not ready:
            continue
        try:
            data = os.read(fd, 4096)
        except OSError:  # EIO: the program closed the terminal
            data = b""
        if not data:
            return False
        buf.extend(data)
    return True


def run_pty(program, cwd, answers, args):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    master, slave = pty.openpty()
    proc = subprocess.Popen([program] + args, cwd=cwd, env=env, stdin=slave, stdout=slave, stderr=slave,
                            start_new_session=True)
    os.close(slave)
    out = bytearray()
    for asked, answer in enumerate(answers, 1):
        if not read_until(master, out, lambda b: b.count(PROMPT_END) >= asked, proc):
            fail("ended before answer %r; output:\n%s" % (answer, out.decode(errors="replace")), proc)
        os.write(master, answer.encode() + b"\n")
    read_until(master, out, lambda b: False, proc)
    if out.count(PROMPT_END) > len(answers):
        fail("unexpected question:\n" + out.decode(errors="replace"), proc)
    status = proc.wait(timeout=TIMEOUT)
    os.close(master)
    sys.stdout.write(out.decode(errors="replace").replace("\r\n", "\n"))
    print("\nEXIT %d" % status)


def xdotool(*args):
    return subprocess.run(["xdotool"] + list(args), capture_output=True, text=True, timeout=TIMEOUT).stdout


def visible_windows(pid):
    """The process's visible windows that have a title (the toolkit maps untitled helpers too)."""
    found = xdotool("search", "--onlyvisible", "--pid", str(pid), "--name", "").split()
    return [w for w in found if xdotool("getwindowname", w).strip()]


def start_xvfb():
    """Starts Xvfb on a free display number and sets $DISPLAY to it."""
    read_end, write_end = os.pipe()
    # -noreset: no server reset between one client leaving and the next arriving.
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-noreset", "-screen", "0", "1024x768x24",
                               "-nolisten", "tcp"],
                              pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    # The pipe stays open while the server runs: a write to a closed pipe ends it.
    display_pipe = os.fdopen(read_end)
    number = display_pipe.readline().strip()
    server.display_pipe = display_pipe
    if not number:
        server.kill()
        print("DRIVER: Xvfb did not start")
        sys.exit(3)
    os.environ["DISPLAY"] = ":" + number
    return server


def run_x11(program, cwd, answers, args):
    keys = {"yes": "alt+y", "no": "alt+n", "": "Return"}
    server = start_xvfb()
    try:
        answer_windows(program, cwd, answers, args, keys)
    finally:
        server.terminate()
        server.wait()
        server.display_pipe.close()


def answer_windows(program, cwd, answers, args, keys):
    log = tempfile.TemporaryFile()  # not a pipe: a long report must not block the program
    proc = subprocess.Popen([program] + args, cwd=cwd, stdout=log, stderr=subprocess.STDOUT)
    seen = set()
    for answer in answers:
        deadline = time.monotonic() + TIMEOUT
        new = []
        while not new:
            if proc.poll() is not None:
                log.seek(0)
                fail("ended with %d before answer %r; output:\n%s"
                     % (proc.returncode, answer, log.read().decode(errors="replace")), proc)
            if time.monotonic() > deadline:
                fail("no window for answer %r" % answer, proc)
            new = [w for w in visible_windows(proc.pid) if w not in seen]
            time.sleep(0.1)
        window = new[0]
        seen.add(window)
        print("WINDOW " + xdotool("getwindowname", window).strip())
        sys.stdout.flush()
        xdotool("windowfocus", "--sync", window)
        xdotool("key", "--clearmodifiers", keys[answer])
    try:
        status = proc.wait(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        extra = [xdotool("getwindowname", w).strip() for w in visible_windows(proc.pid) if w not in seen]
        fail("did not end; windows: %r" % extra, proc)
    log.seek(0)
    sys.stdout.write(log.read().decode(errors="replace"))
    print("EXIT %d" % status)


def main():
    argv = sys.argv[1:]
    split = argv.index("--")
    mode, program, cwd = argv[:3]
    answers, args = argv[3:split], argv[split + 1:]
    (run_pty if mode == "pty" else run_x11)(program, cwd, answers, args)


if __name__ == "__main__":
    main()
