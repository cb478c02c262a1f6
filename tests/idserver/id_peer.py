"""An independent client of the ID server, written from the request's layout:
it reads a request text, may change it the way someone on the path could
without breaking its text signature (which reads every run of bytes outside
"!".."~" as one blank), form-encodes it and posts it over a raw socket.

usage: id_peer.py PORT REQUEST_FILE CHANGE OUT_FILE
CHANGE: asis | highbytes | addressline | movebreak | joinaddress
Prints the reply's status code on the first line, then its body.
"""
import socket
import sys

ACTIONS = {b"ADD": 0, b"CONFIRM": 1, b"REVOKE": 2, b"ERASE": 3}


def change(text, how):
    if how == "asis":
        return text
    if how == "highbytes":  # words of other scripts in place of a blank of the name
        return text.replace(b"$Name: Ann Example", b"$Name: Ann\xd0\x9f\xd1\x91\xd1\x82\xd1\x80 Example", 1)
    if how == "addressline":  # a whole new address line, in a line break's place
        return text.replace(b"1 Quay St\r\nHarbour Town", b"1 Quay St\r\n\xd0\x9c\xd0\xbe\xd1\x81\r\nHarbour Town", 1)
    if how == "movebreak":  # the address's line break one word on, in both places it is written
        return text.replace(b"1 Quay St\r\nHarbour Town", b"1 Quay St Harbour\r\nTown")
    if how == "joinaddress":  # the address moved onto its key's line, where the parser skips it
        return text.replace(b"$Address:\r\n1 Quay", b"$Address: 1 Quay", 1)
    raise SystemExit("unknown change " + how)


def form_encode(data):
    out = bytearray()
    for c in data:
        if (0x30 <= c <= 0x39) or (0x41 <= c <= 0x5A) or (0x61 <= c <= 0x7A):
            out.append(c)
        elif c == 0x20:
            out += b"+"
        else:
            out += b"%%%02X" % c
    return bytes(out)


def main():
    port, path, how, out_path = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    text = change(open(path, "rb").read(), how)
    open(out_path, "wb").write(text)
    action = next(ACTIONS[line[9:]] for line in text.split(b"\r\n") if line.startswith(b"$Action: "))
    body = b"Action=%d&data=\r\n" % action + form_encode(text)
    request = (b"POST /cgi-bin/submitid.cgi HTTP/1.0\r\nHost: 127.0.0.1\r\n"
               b"Content-Type: application/x-www-form-urlencoded\r\nContent-Length: %d\r\n\r\n" % len(body)) + body
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(request)
    reply = b""
    while True:
        chunk = s.recv(4096)
        if not chunk:
            break
        reply += chunk
    head, _, rest = reply.partition(b"\r\n\r\n")
    print(head.split(b" ")[1].decode())
    sys.stdout.write(rest.decode("ascii", "replace"))


main()
