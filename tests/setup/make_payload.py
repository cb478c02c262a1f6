#!/usr/bin/env python3
"""Writes a payload archive with Python's zipfile for the setup tests.

    make_payload.py OUT SPEC.json

SPEC: {"prefix": "...", "comment_size": N, "descriptors": bool,
       "entries": [{"name", "data", "method": "stored"|"deflated"|"bzip2",
                    "mode": octal text or null}]}
With "descriptors" the archive is written to a stream that cannot seek, so
every entry carries a data descriptor (flag bit 3).
"""
import io
import json
import sys
import zipfile

out, layout = sys.argv[1], json.load(open(sys.argv[2]))
methods = {"stored": zipfile.ZIP_STORED, "deflated": zipfile.ZIP_DEFLATED, "bzip2": zipfile.ZIP_BZIP2}


class NoSeek(io.RawIOBase):
    def __init__(self, f):
        self.f = f

    def writable(self):
        return True

    def seekable(self):
        return False

    def write(self, b):
        return self.f.write(b)

    def flush(self):
        self.f.flush()


with open(out, "wb") as f:
    f.write(layout.get("prefix", "").encode())
    target = NoSeek(f) if layout.get("descriptors") else f
    with zipfile.ZipFile(target, "w") as z:
        for e in layout["entries"]:
            info = zipfile.ZipInfo(e["name"], (2020, 5, 17, 10, 30, 0))
            info.compress_type = methods[e.get("method", "deflated")]
            if e.get("mode"):
                info.external_attr = int(e["mode"], 8) << 16
            z.writestr(info, e.get("data", "").encode())
        if layout.get("comment_size"):
            z.comment = b"c" * layout["comment_size"]
