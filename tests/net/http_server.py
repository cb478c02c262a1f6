#!/usr/bin/env python3
"""Python's http.server (HTTP/1.0) on 127.0.0.1 on a free port.

Usage: http_server.py ROOT
Serves the files under ROOT; prints its port on the first line of standard
output and serves until it is terminated.
"""
import functools
import http.server
import sys


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass


def main():
    handler = functools.partial(QuietHandler, directory=sys.argv[1])
    with http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler) as srv:
        print(srv.server_address[1], flush=True)
        srv.serve_forever()


if __name__ == "__main__":
    main()
