#!/usr/bin/env python3
"""Certificates for the HTTPS tests, made by the openssl command at test time.

Usage: tls_certs.py DIR
Writes into DIR (PEM, each NAME.pem with NAME.key):
  ca          the authority the tests trust (through SSL_CERT_FILE)
  good        for localhost and 127.0.0.1, issued by ca
  wrongname   for other.invalid only, issued by ca
  cnonly      names localhost only as its subject CN (no subjectAltName), issued by ca
  expired     for 127.0.0.1, issued by ca, valid 2020-2021 only
  selfsigned  for 127.0.0.1, issued by itself
  rogue       an authority nobody trusts
  untrusted   for 127.0.0.1, issued by rogue
"""
import os
import subprocess
import sys

SAN_LOCAL = "subjectAltName=DNS:localhost,IP:127.0.0.1"


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def new_key(name, cwd):
    openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-out", name + ".key",
            cwd=cwd)


def authority(name, cwd):
    new_key(name, cwd)
    openssl("req", "-x509", "-new", "-key", name + ".key", "-subj", "/CN=Kestrix Test " + name, "-days", "30",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
            "-out", name + ".pem", cwd=cwd)


def request(name, cn, san, cwd):
    new_key(name, cwd)
    openssl("req", "-new", "-key", name + ".key", "-subj", "/CN=" + cn, "-addext", san, "-out", name + ".csr",
            cwd=cwd)


def issue(name, ca, cwd):
    openssl("x509", "-req", "-in", name + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key", "-CAcreateserial",
            "-days", "30", "-copy_extensions", "copy", "-out", name + ".pem", cwd=cwd)


# "openssl req" and "x509" cannot date a certificate in the past; "ca" can.
CA_CONF = """\
[ca]
default_ca = test
[test]
database = index.txt
new_certs_dir = .
serial = serial.txt
default_md = sha256
policy = any
copy_extensions = copy
[any]
commonName = supplied
"""


def issue_expired(name, ca, cwd):
    with open(os.path.join(cwd, "ca.conf"), "w") as f:
        f.write(CA_CONF)
    open(os.path.join(cwd, "index.txt"), "w").close()
    with open(os.path.join(cwd, "serial.txt"), "w") as f:
        f.write("1000\n")
    openssl("ca", "-batch", "-notext", "-config", "ca.conf", "-cert", ca + ".pem", "-keyfile", ca + ".key",
            "-in", name + ".csr", "-out", name + ".pem", "-startdate", "20200101000000Z",
            "-enddate", "20210101000000Z", cwd=cwd)


def main():
    out = os.path.abspath(sys.argv[1])
    os.makedirs(out, exist_ok=True)
    authority("ca", out)
    authority("rogue", out)
    request("good", "localhost", SAN_LOCAL, out)
    issue("good", "ca", out)
    request("wrongname", "other.invalid", "subjectAltName=DNS:other.invalid", out)
    issue("wrongname", "ca", out)
    request("cnonly", "localhost", "basicConstraints=CA:FALSE", out)
    issue("cnonly", "ca", out)
    request("untrusted", "127.0.0.1", SAN_LOCAL, out)
    issue("untrusted", "rogue", out)
    request("expired", "127.0.0.1", SAN_LOCAL, out)
    issue_expired("expired", "ca", out)
    new_key("selfsigned", out)
    openssl("req", "-x509", "-new", "-key", "selfsigned.key", "-subj", "/CN=127.0.0.1", "-days", "30",
            "-addext", SAN_LOCAL, "-out", "selfsigned.pem", cwd=out)


if __name__ == "__main__":
    main()
