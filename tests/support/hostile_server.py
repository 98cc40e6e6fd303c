#!/usr/bin/python3
"""Loopback HTTP server that misbehaves on purpose, for the window's robustness tests.

Usage: hostile_server.py SCRIPT_JSON

The script maps a request path (without its query) to one reply, used for every request
to that path; paths without one get 200 with an empty object. A reply holds "kind" and
its own members:
  json:      "body" (any JSON value, {} by default) and "big": {member: size}, each
             member set to a text of `size` bytes (two-byte characters, "é"), declared
             with its length
  unknown:   "size" bytes of the text "é" without a declared length, ended by closing
             the connection
  drip:      a declared length of a small JSON object sent one byte every "every" seconds
  reset:     a declared length of "size" bytes, half of them sent, then a reset
  endless:   a chunked reply whose chunks never end
  redirect:  status "status" (302 by default) to the same path on 127.0.0.2, where a
             second listener reports any connection as "STRAY"
  raw:       status "status", type "type", and "text" or "hex" (bytes) as the content
  deep:      "depth" opening brackets of a JSON array and as many closing ones
  wide:      a JSON object of "members" small members, each a little object
"status" sets the status code of json, unknown, drip and reset replies (200 by default).

Standard output: "PORT <n>" once listening on 127.0.0.1, then "REQUEST <path> <n>" as
each request arrives (its body read), where n counts that path; "STRAY" for any
connection to the redirect target.
"""

import json
import socket
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

lock = threading.Lock()
counts = {}


def say(line):
    with lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


def text_of(size):
    # Two-byte characters, so a cut in bytes can fall inside one.
    return ("\u00e9" * (size // 2 + 1)).encode("utf-8")[:size].decode("utf-8", "ignore")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def head(self, status, kind, length=None, extra=()):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        if length is not None:
            self.send_header("Content-Length", str(length))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()

    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        path = self.path.split("?", 1)[0]
        with lock:
            counts[path] = counts.get(path, 0) + 1
            number = counts[path]
        say("REQUEST %s %d" % (path, number))
        step = SCRIPT.get(path) or {"kind": "json"}
        kind = step.get("kind", "json")
        status = step.get("status", 200)
        try:
            getattr(self, "reply_" + kind)(step, status)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    def reply_json(self, step, status):
        body = step.get("body", {})
        if step.get("big"):
            body = dict(body) if isinstance(body, dict) else {}
            for name, size in step["big"].items():
                body[name] = text_of(size)
        data = json.dumps(body, ensure_ascii=False).encode("utf-8")
        self.head(status, "application/json", len(data))
        self.wfile.write(data)

    def reply_unknown(self, step, status):
        self.close_connection = True
        self.head(status, "text/plain", None, [("Connection", "close")])
        block = text_of(65536).encode("utf-8")[:65536]
        left = step["size"]
        while left > 0:
            self.wfile.write(block[:left])
            left -= len(block)

    def reply_drip(self, step, status):
        data = b'{"signal": "BUY", "pair": "EURUSD", "rule_name": "drip"}'
        self.head(status, "application/json", len(data))
        for i in range(len(data)):
            self.wfile.write(data[i:i + 1])
            self.wfile.flush()
            time.sleep(step.get("every", 0.5))

    def reply_reset(self, step, status):
        size = step.get("size", 100000)
        self.head(status, "application/json", size)
        self.wfile.write(b'{"signal": "' + b"x" * (size // 2))
        self.wfile.flush()
        # A zero linger time turns the close into a reset.
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.connection.close()
        self.close_connection = True

    def reply_endless(self, step, status):
        self.head(status, "application/json", None, [("Transfer-Encoding", "chunked")])
        chunk = b'{"signal": "' + b"x" * 1000
        while True:
            self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
            self.wfile.flush()
            chunk = b"x" * 1000
            time.sleep(step.get("every", 0.01))

    def reply_redirect(self, step, status):
        target = "http://127.0.0.2:%d%s" % (STRAY_PORT, self.path)
        data = b'{"signal": "SELL"}'
        self.head(step.get("status", 302), "application/json", len(data),
                  [("Location", target)])
        self.wfile.write(data)

    def reply_raw(self, step, status):
        if "hex" in step:
            data = bytes.fromhex(step["hex"])
        else:
            data = step.get("text", "").encode("utf-8")
        self.head(status, step.get("type", "text/html"), len(data))
        self.wfile.write(data)

    def reply_deep(self, step, status):
        depth = step.get("depth", 1000000)
        data = b"[" * depth + b"]" * depth
        self.head(status, "application/json", len(data))
        self.wfile.write(data)

    def reply_wide(self, step, status):
        members = step.get("members", 100000)
        data = ("{" + ",".join('"m%d": {"v": %d}' % (i, i) for i in range(members)) +
                ', "signal": "HOLD"}').encode("utf-8")
        self.head(status, "application/json", len(data))
        self.wfile.write(data)

    do_GET = answer
    do_POST = answer


def watch_strays(listener):
    while True:
        conn, _ = listener.accept()
        say("STRAY")
        conn.close()


if __name__ == "__main__":
    SCRIPT = json.loads(sys.argv[1])
    stray = socket.socket()
    stray.bind(("127.0.0.2", 0))
    stray.listen(16)
    STRAY_PORT = stray.getsockname()[1]
    threading.Thread(target=watch_strays, args=(stray,), daemon=True).start()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    say("PORT %d" % server.server_address[1])
    server.serve_forever()
