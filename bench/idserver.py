#!/usr/bin/env python3
"""kestrix-idserver beside nginx and beside our own verification loop.

Lookups: the lookup page of a published signer from kestrix-idserver, and a
static file of the same size from nginx, each server pinned to the same one
core, over loopback with 64 keep-alive connections from clients on other
cores; target: at least 0.7 of nginx's rate, p99 under 5 ms.
Submissions: different verified Add requests posted to kestrix-idserver on
that core, beside the same server's rate for Adds signed two days ago, which
it takes through HTTP and every check, the signature's included, and refuses
for their date just before the store: that is the rate at which the server
verifies submissions alone, and the target is at least 0.5 of it. A loop of
our own request checks (decode, parse, ID, signature, coverage) on that core,
without HTTP, is shown beside it as the bare cost of the checks.
Held connections: lookups one after another on fresh connections, first
alone, then while 10,000 idle and 100 slow-header connections are held
open; target: no lookup delayed by more than 50 ms.
Run by scripts/bench after the release build; KX_BENCH_SECONDS sets the
length of each measurement (default 5), KX_BENCH_CORE the server's core.
"""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIN = os.path.join(REPO, "build", "release", "bin")
SECONDS = os.environ.get("KX_BENCH_SECONDS", "5")
CORE = int(os.environ.get("KX_BENCH_CORE", "2"))
CONNECTIONS = "64"
NGINX = shutil.which("nginx") or "/usr/sbin/nginx"


def clients_cpus():
    cpus = sorted(os.sched_getaffinity(0) - {CORE})
    return ",".join(str(c) for c in cpus[:4])


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port):
    for _ in range(200):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    sys.exit("server did not start on %d" % port)


def start_idserver(data, port):
    p = subprocess.Popen(["taskset", "-c", str(CORE), os.path.join(BIN, "kestrix-idserver"), "--listen",
                          "127.0.0.1:%d" % port, "--data", data, "--submit-rate", "0", "--id-rate", "0",
                          "--lookup-rate", "0", "--mail-rate", "0"],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_port(port)
    return p


def start_nginx(prefix, root, port):
    os.makedirs(os.path.join(prefix, "tmp"), exist_ok=True)
    conf = os.path.join(prefix, "nginx.conf")
    with open(conf, "w") as f:
        f.write("""master_process off; daemon off; pid %(p)s/nginx.pid; error_log %(p)s/error.log warn;
worker_rlimit_nofile 4096; events { worker_connections 1024; }
http { access_log off; client_body_temp_path %(p)s/tmp; proxy_temp_path %(p)s/tmp; fastcgi_temp_path %(p)s/tmp;
  uwsgi_temp_path %(p)s/tmp; scgi_temp_path %(p)s/tmp; types { text/html html; } keepalive_requests 100000;
  server { listen 127.0.0.1:%(port)d; root %(root)s; } }
""" % {"p": prefix, "port": port, "root": root})
    p = subprocess.Popen(["taskset", "-c", str(CORE), NGINX, "-p", prefix, "-c", conf],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_port(port)
    return p


def load(*args):
    out = subprocess.run(["taskset", "-c", clients_cpus(), os.path.join(BIN, "idserver_load")] + list(args),
                         check=True, capture_output=True, text=True).stdout
    return [float(x) for x in out.split()]


def first_mail(outbox):
    for _ in range(500):
        names = [n for n in os.listdir(outbox) if n.endswith(".eml")]
        if names:
            return open(os.path.join(outbox, names[0])).read()
        time.sleep(0.01)
    sys.exit("no mail in " + outbox)


def kestrix(env, *args):
    r = subprocess.run([os.path.join(BIN, "kestrix")] + list(args), env=env, capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit("kestrix %s failed: %s" % (args[0], r.stdout + r.stderr))
    return r.stdout


def main():
    work = tempfile.mkdtemp(prefix="kx-idbench-")
    servers = []
    try:
        data = os.path.join(work, "ids")
        port = free_port()
        servers.append(start_idserver(data, port))
        server = "127.0.0.1:%d" % port

        # A published signer, the way a user gets there.
        env = dict(os.environ, KESTRIX_REGISTRY_DIR=os.path.join(work, "reg"), XDG_DATA_HOME=os.path.join(work, "home"),
                   KESTRIX_PASSPHRASE="bench pass phrase")
        made = kestrix(env, "keygen", "--name", "Bench Owner")
        sig_id = re.search(r" ID = ([0-9A-Z-]{32})", made).group(1)
        kestrix(env, "submit", "--server", server, "--contact-email", "owner@example.org", "--address",
                "1 Bench Road\\nLoopback", "--phone", "555 0100", "--web", "http://example.org/")
        mail = first_mail(os.path.join(data, "outbox"))
        n1 = re.search(r"Conf\. #1: (\w+)", mail).group(1)
        n2 = re.search(r"Conf\. #2: (\w+)", mail).group(1)
        kestrix(env, "submit", "--server", server, "--action", "confirm", "--conf", n1, n2)
        path = "/cgi-bin/idsearch.cgi?ID=%s&S=FFFFFFFE" % sig_id
        page = urllib.request.urlopen("http://%s%s" % (server, path)).read()
        assert b"Status: published" in page

        root = os.path.join(work, "www")
        os.makedirs(root)
        with open(os.path.join(root, "page.html"), "wb") as f:
            f.write(b"x" * len(page))
        nginx_port = free_port()
        servers.append(start_nginx(os.path.join(work, "nginx"), root, nginx_port))

        lookups, look50, look99 = load("get", str(port), path, CONNECTIONS, SECONDS)
        static, stat50, stat99 = load("get", str(nginx_port), "/page.html", CONNECTIONS, SECONDS)
        verify = float(subprocess.run(["taskset", "-c", str(CORE), os.path.join(BIN, "idserver_load"), "verify",
                                       SECONDS], check=True, capture_output=True, text=True).stdout)
        checked, chk50, chk99 = load("late", str(port), CONNECTIONS, SECONDS)
        posts, post50, post99 = load("post", str(port), CONNECTIONS, SECONDS)
        alone = load("hold", str(port), path, "0", "0", "200")
        held = load("hold", str(port), path, "10000", "100", "200")

        print("server on core %d, %s keep-alive connections, %s s each, page %d bytes, load average %s" %
              (CORE, CONNECTIONS, SECONDS, len(page), " ".join(open("/proc/loadavg").read().split()[:3])))
        print("lookups     kestrix-idserver %8.0f/s p50 %.2f ms p99 %.2f ms   nginx static page %8.0f/s p99 %.2f ms"
              "   ratio %.2f (target >= 0.70, p99 < 5 ms)" % (lookups, look50, look99, static, stat99, lookups / static))
        print("submissions kestrix-idserver %8.0f/s p50 %.2f ms p99 %.2f ms   verified alone (refused before the "
              "store) %8.0f/s   ratio %.2f (target >= 0.50)" % (posts, post50, post99, checked, posts / checked))
        print("            checks alone without HTTP %8.0f/s   ratio %.2f" % (verify, posts / verify))
        print("lookups on fresh connections: alone p50 %.2f p99 %.2f max %.2f ms; beside 10000 idle and 100 slow "
              "p50 %.2f p99 %.2f max %.2f ms (target: max within 50 ms of alone)" % tuple(alone + held))
    finally:
        for p in servers:
            p.terminate()
            p.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
