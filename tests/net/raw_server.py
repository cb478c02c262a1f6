#!/usr/bin/env python3
"""A scripted HTTP server on 127.0.0.1 for the responses real servers do not send.

Usage: raw_server.py --response FILE [--mode send|trickle|stall|flood] [--log FILE]
                     [--tls CERT KEY [--close notify|cut]]

Prints its port on the first line of standard output, then serves one
connection after another until it is terminated. For each connection it
reads the request (up to the blank line, plus a body as long as any
Content-length line says), writes the request's bytes to --log, and answers
with the bytes of --response:
  send     all at once, then close (a cut-off response is a connection closed
           mid-header or mid-body)
  trickle  one byte at a time, then close
  stall    all at once, then say nothing more until the client closes
With --tls each connection speaks TLS; --close says whether the answer ends
with TLS's close message (notify, the default) or with a bare close (cut).
"""
import argparse
import os
import re
import socket
import ssl
import time


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            return data
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    m = re.search(rb"(?im)^content-length:\s*(\d+)\s*$", head)
    want = int(m.group(1)) if m else 0
    while len(body) < want:
        chunk = conn.recv(4096)
        if not chunk:
            break
        body += chunk
    return head + b"\r\n\r\n" + body


def write_log(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def serve(conn, mode, response):
    if mode == "trickle":
        for i in range(len(response)):
            conn.sendall(response[i:i + 1])
            time.sleep(0.002)
    else:
        conn.sendall(response)
    if mode == "stall":
        while conn.recv(4096):
            pass
    if mode == "flood":  # the response, then bytes without end until the client gives up
        junk = b"x" * 65536
        while True:
            conn.sendall(junk)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--response", required=True)
    ap.add_argument("--mode", choices=["send", "trickle", "stall", "flood"], default="send")
    ap.add_argument("--log")
    ap.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    ap.add_argument("--close", choices=["notify", "cut"], default="notify")
    args = ap.parse_args()
    context = None
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*args.tls)
    with open(args.response, "rb") as f:
        response = f.read()
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(8)
    print(srv.getsockname()[1], flush=True)
    while True:
        conn, _ = srv.accept()
        with conn:
            try:
                if context:
                    conn = context.wrap_socket(conn, server_side=True)
                request = read_request(conn)
                if args.log:
                    write_log(args.log, request)
                serve(conn, args.mode, response)
                if context and args.close == "notify":
                    conn.unwrap()
            except (OSError, ssl.SSLError):
                pass  # the client went away; wait for the next one
            finally:
                conn.close()  # the TLS socket took over the accepted one


if __name__ == "__main__":
    main()
