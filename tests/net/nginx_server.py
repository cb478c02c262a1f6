#!/usr/bin/env python3
"""nginx on 127.0.0.1 on a free port, with a throw-away configuration.

Usage: nginx_server.py PREFIX ROOT [VHOST_ROOT] [--tls CERT KEY] [--extra FILE]
Writes nginx.conf under PREFIX (an empty folder of the caller's) and runs
nginx in the foreground as a single process with that prefix, never the
system's configuration. ROOT is the default server's document root; with
VHOST_ROOT a second server named "localhost" on the same port serves that
folder, so only a request carrying "Host: localhost" reaches it. --tls makes
the default server speak TLS with that certificate chain and key; --extra
adds the directives of FILE (locations, redirects) to the default server.
Prints the port on the first line of standard output once nginx accepts
connections; a SIGTERM (or the caller's death) stops nginx.
"""
import argparse
import ctypes
import os
import shutil
import signal
import socket
import subprocess
import sys
import time

PR_SET_PDEATHSIG = 1
# /usr/sbin is not on every user's PATH.
NGINX = shutil.which("nginx") or "/usr/sbin/nginx"

CONF = """\
master_process off;
daemon off;
pid {prefix}/nginx.pid;
error_log {prefix}/error.log warn;
events {{ worker_connections 64; }}
http {{
    access_log off;
    client_body_temp_path {prefix}/tmp/body;
    proxy_temp_path {prefix}/tmp/proxy;
    fastcgi_temp_path {prefix}/tmp/fastcgi;
    uwsgi_temp_path {prefix}/tmp/uwsgi;
    scgi_temp_path {prefix}/tmp/scgi;
    types {{ text/plain txt; text/html html; }}
    default_type application/octet-stream;
    sendfile on;
    server {{
        listen 127.0.0.1:{port} default_server{ssl};
        server_name _;
        root {root};
{extra}
    }}
{vhost}}}
"""

VHOST = """\
    server {{
        listen 127.0.0.1:{port};
        server_name localhost;
        root {root};
    }}
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def die_with_parent():
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


def tls_directives(tls):
    if not tls:
        return ""
    return "        ssl_certificate {};\n        ssl_certificate_key {};\n".format(*tls)


def start(prefix, root, vhost_root, tls=None, extra=""):
    os.makedirs(os.path.join(prefix, "tmp"), exist_ok=True)
    for attempt in range(5):  # another process may take the free port first
        port = free_port()
        vhost = VHOST.format(port=port, root=vhost_root) if vhost_root else ""
        conf = os.path.join(prefix, "nginx.conf")
        with open(conf, "w") as f:
            f.write(CONF.format(prefix=prefix, port=port, root=root, vhost=vhost,
                                ssl=" ssl" if tls else "", extra=tls_directives(tls) + extra))
        proc = subprocess.Popen(
            [NGINX, "-p", prefix, "-c", conf, "-e", os.path.join(prefix, "error.log")],
            preexec_fn=die_with_parent, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        for _ in range(200):
            if proc.poll() is not None:
                break
            if accepts(port):
                return proc, port
            time.sleep(0.025)
        if proc.poll() is None:
            proc.kill()
        proc.wait()
    with open(os.path.join(prefix, "error.log")) as f:
        sys.exit("nginx did not start:\n" + f.read())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("prefix")
    ap.add_argument("root")
    ap.add_argument("vhost_root", nargs="?")
    ap.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    ap.add_argument("--extra")
    args = ap.parse_args()
    prefix, root = os.path.abspath(args.prefix), os.path.abspath(args.root)
    vhost_root = os.path.abspath(args.vhost_root) if args.vhost_root else None
    extra = ""
    if args.extra:
        with open(args.extra) as f:
            extra = f.read()
    die_with_parent()
    proc, port = start(prefix, root, vhost_root, args.tls, extra)

    stopping = []

    # Only signal nginx here: the main thread below is inside proc.wait(),
    # whose lock a second wait from this handler would never get.
    def stop(*_):
        stopping.append(True)
        proc.terminate()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    print(port, flush=True)
    proc.wait()
    sys.exit(0 if stopping else "nginx ended by itself")


if __name__ == "__main__":
    main()
