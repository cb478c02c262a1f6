#!/usr/bin/env python3
"""openssl s_server on 127.0.0.1 on a free port, serving files of ROOT.

Usage: s_server.py ROOT CERT KEY [OPTION...]
Runs "openssl s_server -WWW" in ROOT with the certificate and key and any
further s_server options (for example -tls1 -cipher DEFAULT:@SECLEVEL=0),
prints the port on the first line of standard output once it accepts
connections, and stops with its caller.
"""
import os
import signal
import subprocess
import sys
import time

# The same free-port, parent-death and readiness helpers as the nginx runner.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from nginx_server import accepts, die_with_parent, free_port  # noqa: E402


def main():
    root, cert, key = (os.path.abspath(a) for a in sys.argv[1:4])
    die_with_parent()
    for attempt in range(5):
        port = free_port()
        proc = subprocess.Popen(["openssl", "s_server", "-quiet", "-WWW", "-accept", "127.0.0.1:%d" % port,
                                 "-cert", cert, "-key", key, *sys.argv[4:]],
                                cwd=root, preexec_fn=die_with_parent, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(200):
            if proc.poll() is not None or accepts(port):
                break
            time.sleep(0.025)
        if proc.poll() is None:
            break
    else:
        sys.exit("openssl s_server did not start")
    signal.signal(signal.SIGTERM, lambda *_: proc.terminate())
    print(port, flush=True)
    proc.wait()


if __name__ == "__main__":
    main()
