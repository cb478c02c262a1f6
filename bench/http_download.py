#!/usr/bin/env python3
"""kestrix get beside curl -o: the same files from nginx on 127.0.0.1,
over plain HTTP and over HTTPS (a certificate authority made for the run,
given to curl with --cacert and to kestrix through SSL_CERT_FILE).

Reports the best of a few runs of each for a 1 GB file (speed and the
ratio ours/curl, where 1.0 is as fast as curl) and the peak memory of
kestrix get for 100 MB and 1 GB (flat memory: the two are about equal).
Runs alternate, ours then curl's, so both see the same machine.
Run by scripts/bench after the release build; KX_BENCH_RUNS sets the runs.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KESTRIX = os.path.join(REPO, "build", "release", "bin", "kestrix")
RUNS = int(os.environ.get("KX_BENCH_RUNS", "3"))
MB = 1 << 20


def make_file(path, megabytes):
    block = os.urandom(MB)
    with open(path, "wb") as f:
        for _ in range(megabytes):
            f.write(block)


def timed(argv, out, env=None):
    """Seconds and peak resident memory (KB) of one download into `out`."""
    if os.path.exists(out):
        os.remove(out)
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: " + " ".join(argv))
    return seconds, usage.ru_maxrss


def interleaved(ours, theirs, out, size, env):
    """Best time and peak memory of each, run alternately."""
    runs = {"ours": [], "theirs": []}
    for _ in range(RUNS):
        for key, argv in (("ours", ours), ("theirs", theirs)):
            runs[key].append(timed(argv, out, env))
            if os.path.getsize(out) != size:
                sys.exit("short download: " + " ".join(argv))
    return tuple((min(r[0] for r in runs[k]), max(r[1] for r in runs[k])) for k in ("ours", "theirs"))


def start_nginx(work, www, name, extra_args):
    prefix = os.path.join(work, name)
    os.makedirs(prefix)
    server = subprocess.Popen(
        [sys.executable, os.path.join(REPO, "tests", "net", "nginx_server.py"), prefix, www, *extra_args],
        stdout=subprocess.PIPE, text=True)
    return server, int(server.stdout.readline())


def main():
    if not os.access(KESTRIX, os.X_OK):
        sys.exit("build the release kestrix first (scripts/bench does)")
    work = tempfile.mkdtemp(prefix="kxbench-")
    servers = []
    try:
        www = os.path.join(work, "www")
        os.makedirs(www)
        certs = os.path.join(work, "certs")
        subprocess.run([sys.executable, os.path.join(REPO, "tests", "net", "tls_certs.py"), certs], check=True)
        sizes = {"100m.bin": 100, "1g.bin": 1024}
        for name, megabytes in sizes.items():
            make_file(os.path.join(www, name), megabytes)
        plain, plain_port = start_nginx(work, www, "nginx", [])
        tls, tls_port = start_nginx(work, www, "nginx-tls",
                                    ["--tls", os.path.join(certs, "good.pem"), os.path.join(certs, "good.key")])
        servers = [plain, tls]
        ca = os.path.join(certs, "ca.pem")
        env = dict(os.environ, SSL_CERT_FILE=ca)
        out = os.path.join(work, "out.bin")
        for scheme, port, curl_args in (("http", plain_port, []), ("https", tls_port, ["--cacert", ca])):
            results = {}
            for name, megabytes in sizes.items():
                url = "%s://127.0.0.1:%d/%s" % (scheme, port, name)
                results[name] = (megabytes * MB,) + interleaved(
                    [KESTRIX, "get", url, "-o", out], ["curl", "-s", *curl_args, "-o", out, url], out,
                    megabytes * MB, env)
            size, ours, curl = results["1g.bin"]
            target = "0.80" if scheme == "https" else "0.35"
            print("%s_download 1 GB from nginx on loopback, best of %d" % (scheme, RUNS))
            print("  curl -o      %6.2f s  %7.1f MB/s" % (curl[0], size / MB / curl[0]))
            print("  kestrix get  %6.2f s  %7.1f MB/s" % (ours[0], size / MB / ours[0]))
            print("  speed ratio kestrix/curl: %.2f (target %s)" % (curl[0] / ours[0], target))
            print("  kestrix get peak memory: %d KB for 100 MB, %d KB for 1 GB"
                  % (results["100m.bin"][1][1], ours[1]))
    finally:
        for server in servers:
            server.terminate()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
