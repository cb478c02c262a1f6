#!/usr/bin/env python3
"""The transparency log at size: idserver_log builds stores whose logs hold
10,000 and 1,000,000 leaves and prints the proof and append figures; then
kestrix-idserver serves each store while a client asks for checkpoints,
consistency proofs and pages of leaves, and its peak memory (VmHWM) is read.
Target: proofs under 1 ms (p99) at a million leaves, their size logarithmic,
and the server's memory within 10% from 10,000 to 1,000,000 leaves.
Run by scripts/bench after the release build."""
import http.client
import os
import random
import subprocess
import sys
import tempfile

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIN = os.path.join(REPO, "build", "release", "bin")


def serve_and_measure(folder, leaves):
    server = subprocess.Popen([os.path.join(BIN, "kestrix-idserver"), "--listen", "127.0.0.1:0", "--data", folder],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    port = int(server.stdout.readline().strip().rsplit(":", 1)[1])
    c = http.client.HTTPConnection("127.0.0.1", port)
    rnd = random.Random(1)
    for _ in range(2000):
        old = rnd.randrange(1, leaves)
        for path in ("/v1/log/checkpoint", "/v1/log/consistency?old=%d&new=%d" % (old, leaves),
                     "/v1/log/leaves?start=%d&end=%d" % (old - 1, min(old + 99, leaves))):
            c.request("GET", path)
            r = c.getresponse()
            r.read()
            assert r.status == 200, (path, r.status)
    with open("/proc/%d/status" % server.pid) as f:
        hwm = [line.split()[1] for line in f if line.startswith("VmHWM")][0]
    server.terminate()
    server.wait()
    return int(hwm)


def main():
    memory = {}
    with tempfile.TemporaryDirectory() as tmp:
        for leaves in (10000, 1000000):
            folder = os.path.join(tmp, str(leaves))
            os.mkdir(folder)
            subprocess.run([os.path.join(BIN, "idserver_log"), folder, str(leaves)], check=True)
            memory[leaves] = serve_and_measure(folder, leaves)
            print("server peak memory with %d leaves: %d KB" % (leaves, memory[leaves]))
    print("memory ratio 1,000,000 / 10,000 leaves: %.3f" % (memory[1000000] / memory[10000]))


main()
