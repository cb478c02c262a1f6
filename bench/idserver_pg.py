#!/usr/bin/env python3
"""Several ID servers on one PostgreSQL store beside one server on it: the
lookup page of a published signer from one kestrix-idserver pinned to one
core, then from three, each on a core of its own, with 64 keep-alive
connections spread over them from clients on other cores. Target: three
servers serve at least twice the lookups of one. PostgreSQL runs in a
private cluster in a temporary folder (as the postgres account when run as
root). Run by scripts/bench after the release build."""
import glob
import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from idserver import BIN, SECONDS, first_mail, free_port, kestrix, wait_port  # noqa: E402

CORES = [2, 3, 4]


def pg_bin(name):
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/" + name))
    return found[-1] if found else None


def as_postgres(args):
    return (["runuser", "-u", "postgres", "--"] + args) if os.geteuid() == 0 else args


def start_idserver(core, data, store, log_key):
    port = free_port()
    p = subprocess.Popen(["taskset", "-c", str(core), os.path.join(BIN, "kestrix-idserver"), "--listen",
                          "127.0.0.1:%d" % port, "--data", data, "--store", store, "--log-key", log_key,
                          "--submit-rate", "0", "--id-rate", "0", "--lookup-rate", "0", "--mail-rate", "0",
                          "--threads", "4"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_port(port)
    return p, port


def loads(ports, path, connections):
    """Runs one load client a server at once; sums their rates."""
    clients = sorted(os.sched_getaffinity(0) - set(CORES))[:6]
    procs = [subprocess.Popen(["taskset", "-c", ",".join(map(str, clients)), os.path.join(BIN, "idserver_load"),
                               "get", str(port), path, str(connections // len(ports)), SECONDS],
                              stdout=subprocess.PIPE, text=True) for port in ports]
    return sum(float(p.communicate()[0].split()[0]) for p in procs)


def main():
    if not pg_bin("initdb"):
        print("no PostgreSQL server programs: skipped")
        return
    work = tempfile.mkdtemp(prefix="kx-pgbench-")
    procs = []
    cluster = os.path.join(work, "pg")
    try:
        if os.geteuid() == 0:
            os.chmod(work, 0o777)
            shutil.chown(work, pwd.getpwnam("postgres").pw_uid)
        pg_port = free_port()
        subprocess.run(as_postgres([pg_bin("initdb"), "-D", cluster, "-A", "trust", "-U", "kx", "--no-sync"]),
                       check=True, capture_output=True)
        subprocess.run(as_postgres([pg_bin("pg_ctl"), "-D", cluster, "-w", "-l", os.path.join(work, "pg.log"), "-o",
                                    "-p %d -k %s -c listen_addresses=127.0.0.1 -c max_connections=300" % (pg_port, work),
                                    "start"]), check=True, capture_output=True)
        subprocess.run(as_postgres([pg_bin("createdb"), "-h", "127.0.0.1", "-p", str(pg_port), "-U", "kx", "ids"]),
                       check=True)
        store = "postgresql://kx@127.0.0.1:%d/ids" % pg_port
        subprocess.run([os.path.join(BIN, "kestrix-idserver"), "--migrate", "--store", store], check=True)
        log_key = os.path.join(work, "log.key")

        first, port = start_idserver(CORES[0], os.path.join(work, "s0"), store, log_key)
        procs.append(first)
        server = "127.0.0.1:%d" % port
        env = dict(os.environ, KESTRIX_REGISTRY_DIR=os.path.join(work, "reg"), XDG_DATA_HOME=os.path.join(work, "home"),
                   KESTRIX_PASSPHRASE="bench pass phrase")
        made = kestrix(env, "keygen", "--name", "Bench Owner")
        sig_id = re.search(r" ID = ([0-9A-Z-]{32})", made).group(1)
        kestrix(env, "submit", "--server", server, "--contact-email", "owner@example.org")
        mail = first_mail(os.path.join(work, "s0", "outbox"))
        n1 = re.search(r"Conf\. #1: (\w+)", mail).group(1)
        n2 = re.search(r"Conf\. #2: (\w+)", mail).group(1)
        kestrix(env, "submit", "--server", server, "--action", "confirm", "--conf", n1, n2)
        path = "/cgi-bin/idsearch.cgi?ID=%s&S=FFFFFFFE" % sig_id
        assert b"Status: published" in urllib.request.urlopen("http://%s%s" % (server, path)).read()

        one = loads([port], path, 64)
        ports = [port]
        for i, core in enumerate(CORES[1:], 1):
            p, extra = start_idserver(core, os.path.join(work, "s%d" % i), store, log_key)
            procs.append(p)
            ports.append(extra)
        three = loads(ports, path, 64)
        print("lookups, one server on PostgreSQL:    %9.0f /s" % one)
        print("lookups, three servers on PostgreSQL: %9.0f /s" % three)
        print("ratio three / one: %.2f (target at least 2)" % (three / one))
        with open("/proc/loadavg") as f:
            print("load average: " + " ".join(f.read().split()[:3]))
    finally:
        for p in procs:
            p.terminate()
            p.wait()
        subprocess.run(as_postgres([pg_bin("pg_ctl"), "-D", cluster, "-m", "immediate", "stop"]), capture_output=True)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
