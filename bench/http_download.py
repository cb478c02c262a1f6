#!/usr/bin/env python3
"""kestrix get beside curl -o: the same files from one nginx on 127.0.0.1.

Reports the best of a few runs of each for a 1 GB file (speed and the
ratio ours/curl, where 1.0 is as fast as curl) and the peak memory of
kestrix get for 100 MB and 1 GB (flat memory: the two are about equal).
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


def timed(argv, out):
    """Seconds and peak resident memory (KB) of one download into `out`."""
    if os.path.exists(out):
        os.remove(out)
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: " + " ".join(argv))
    return seconds, usage.ru_maxrss


def best(argv, out, size):
    runs = [timed(argv, out) for _ in range(RUNS)]
    if os.path.getsize(out) != size:
        sys.exit("short download: " + " ".join(argv))
    return min(r[0] for r in runs), max(r[1] for r in runs)


def main():
    if not os.access(KESTRIX, os.X_OK):
        sys.exit("build the release kestrix first (scripts/bench does)")
    work = tempfile.mkdtemp(prefix="kxbench-")
    server = None
    try:
        www = os.path.join(work, "www")
        os.makedirs(www)
        os.makedirs(os.path.join(work, "nginx"))
        sizes = {"100m.bin": 100, "1g.bin": 1024}
        for name, megabytes in sizes.items():
            make_file(os.path.join(www, name), megabytes)
        server = subprocess.Popen(
            [sys.executable, os.path.join(REPO, "tests", "net", "nginx_server.py"), os.path.join(work, "nginx"), www],
            stdout=subprocess.PIPE, text=True)
        port = int(server.stdout.readline())
        out = os.path.join(work, "out.bin")
        results = {}
        for name, megabytes in sizes.items():
            url = "http://127.0.0.1:%d/%s" % (port, name)
            size = megabytes * MB
            curl = best(["curl", "-s", "-o", out, url], out, size)
            ours = best([KESTRIX, "get", url, "-o", out], out, size)
            results[name] = (size, curl, ours)

        size, curl, ours = results["1g.bin"]
        print("http_download 1 GB from nginx on loopback, best of %d" % RUNS)
        print("  curl -o      %6.2f s  %7.1f MB/s" % (curl[0], size / MB / curl[0]))
        print("  kestrix get  %6.2f s  %7.1f MB/s" % (ours[0], size / MB / ours[0]))
        print("  speed ratio kestrix/curl: %.2f (target 0.80)" % (curl[0] / ours[0]))
        print("  kestrix get peak memory: %d KB for 100 MB, %d KB for 1 GB"
              % (results["100m.bin"][2][1], ours[1]))
    finally:
        if server:
            server.terminate()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
