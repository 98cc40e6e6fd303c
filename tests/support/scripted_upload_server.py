#!/usr/bin/python3
"""Loopback HTTP server that answers uploads from a script, for the capture loop's tests.

Usage: scripted_upload_server.py SCRIPT_JSON

The script is a JSON list of steps, one per request, in order. A step may hold:
  "status": the reply's status code (200 by default)
  "body":   any JSON value, sent as JSON text
  "raw":    a text sent as it is, instead of "body"
  "delay":  seconds to wait before replying
  "hold":   true to wait for a line "RELEASE" on standard input before replying
  "drop":   true to close the connection without any reply
Requests beyond the script get 599 with an empty object.

Standard output: "PORT <n>" once listening on 127.0.0.1, then for every request, once
its body is read and before the reply, "REQUEST <number> <path> <png width> <png height>"
(0 0 when the body holds no PNG).
"""

import json
import socket
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


class Script:
    def __init__(self, steps):
        self.steps = steps
        self.count = 0
        self.lock = threading.Lock()
        self.releases = threading.Semaphore(0)

    def next_step(self):
        with self.lock:
            self.count += 1
            number = self.count
        if number <= len(self.steps):
            return number, self.steps[number - 1]
        return number, {"status": 599, "body": {}}


def png_size(body):
    at = body.find(PNG_SIGNATURE)
    if at < 0 or len(body) < at + 24:
        return 0, 0
    return struct.unpack(">II", body[at + 16 : at + 24])


def read_body(handler):
    if handler.headers.get("Transfer-Encoding", "").lower() == "chunked":
        chunks = []
        while True:
            size = int(handler.rfile.readline().split(b";")[0], 16)
            if size == 0:
                handler.rfile.readline()
                return b"".join(chunks)
            chunks.append(handler.rfile.read(size))
            handler.rfile.readline()
    return handler.rfile.read(int(handler.headers.get("Content-Length", "0")))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        body = read_body(self)
        number, step = self.server.script.next_step()
        width, height = png_size(body)
        print(f"REQUEST {number} {self.path} {width} {height}", flush=True)
        if step.get("hold"):
            self.server.script.releases.acquire()
        time.sleep(step.get("delay", 0))
        if step.get("drop"):
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if "raw" in step:
            content = step["raw"].encode()
            media = "text/plain"
        else:
            content = json.dumps(step.get("body")).encode()
            media = "application/json"
        self.send_response(step.get("status", 200))
        self.send_header("Content-Type", media)
        self.send_header("Content-Length", str(len(content)))
        self.end_headers()
        self.wfile.write(content)

    do_GET = do_POST


def read_releases(script):
    for line in sys.stdin:
        if line.strip() == "RELEASE":
            script.releases.release()


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        steps = json.load(f)
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.script = Script(steps)
    threading.Thread(target=read_releases, args=(server.script,), daemon=True).start()
    print(f"PORT {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
