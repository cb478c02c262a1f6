"""Ctrl+C at a command's first progress line, whatever the speed of the build.

Usage: ctrl_c_at_progress.py [--kill] COMMAND [ARG...]

The command's standard error is a terminal (so it draws its progress line)
whose output is held, as Ctrl+S holds it: the command's first write there
waits. Once the command is seen waiting in that write, it gets SIGINT, the
output is let go, and this prints "status N" (the command's exit status, or
minus the signal that ended it) and then what the command wrote to standard
error, one line each, progress lines left out. With --kill the command
gets SIGKILL instead, as when a user kills it or the system goes down.
"""
import os
import pty
import signal
import subprocess
import sys
import termios
import time

XOFF, XON = b"\x13", b"\x11"


def waiting_in_write_to_stderr(pid):
    # The system call a sleeping process is in: number and arguments, or "running".
    with open("/proc/%d/syscall" % pid) as f:
        fields = f.read().split()
    return fields[0] in ("1", "20") and fields[1:2] == ["0x2"]  # write or writev to descriptor 2


def main():
    master, slave = pty.openpty()
    attrs = termios.tcgetattr(slave)
    attrs[0] |= termios.IXON
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    os.write(master, XOFF)
    command, stop = sys.argv[1:], signal.SIGINT
    if command[:1] == ["--kill"]:
        command, stop = command[1:], signal.SIGKILL
    child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stderr=slave)
    os.close(slave)
    while child.poll() is None and not waiting_in_write_to_stderr(child.pid):
        time.sleep(0.001)
    if child.poll() is None:
        child.send_signal(stop)
    os.write(master, XON)
    written = b""
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:  # EIO: every holder of the terminal has closed it
            break
        if not chunk:
            break
        written += chunk
    print("status", child.wait())
    for line in written.decode(errors="replace").replace("\r\n", "\n").split("\n"):
        if line and not line.startswith("\r"):  # a progress line starts by going back to the line start
            print(line)


main()
