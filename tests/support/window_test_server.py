#!/usr/bin/python3
"""Loopback HTTP server that answers each path from a script, for the window's tests.

Usage: window_test_server.py SCRIPT_JSON

The script is a JSON object mapping a request path (without its query) to a list of
steps; the n-th request to that path gets the n-th step, and the last step repeats.
Paths without steps get 200 with an empty object. A step may hold:
  "status": the reply's status code (200 by default)
  "body":   any JSON value, sent as JSON text ({} by default)
  "raw":    a text sent as it is with a text/html type, instead of "body"
  "delay":  seconds to wait before replying
  "hold":   true to wait for a line "RELEASE" on standard input before replying

Standard output: "PORT <n>" once listening on 127.0.0.1, then "REQUEST <path> <n>" as
each request arrives (its body read, before the reply), where n counts that path.
"""

import json
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

lock = threading.Lock()
counts = {}
releases = threading.Semaphore(0)


def say(line):
    with lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        path = self.path.split("?", 1)[0]
        with lock:
            counts[path] = counts.get(path, 0) + 1
            number = counts[path]
        steps = SCRIPT.get(path) or [{}]
        step = steps[min(number, len(steps)) - 1]
        say("REQUEST %s %d" % (path, number))

        if step.get("hold"):
            releases.acquire()
        if step.get("delay"):
            time.sleep(step["delay"])
        if "raw" in step:
            data = step["raw"].encode("utf-8")
            kind = "text/html"
        else:
            data = json.dumps(step.get("body", {})).encode("utf-8")
            kind = "application/json"
        self.send_response(step.get("status", 200))
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    do_GET = answer
    do_POST = answer
    do_PUT = answer


def read_releases():
    for line in sys.stdin:
        if line.strip() == "RELEASE":
            releases.release()


if __name__ == "__main__":
    SCRIPT = json.loads(sys.argv[1])
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=read_releases, daemon=True).start()
    say("PORT %d" % server.server_address[1])
    server.serve_forever()
