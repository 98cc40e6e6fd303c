#!/usr/bin/python3
"""Loopback HTTP(S) server for the service client's tests.

Prints "PORT <n>" once it listens on 127.0.0.1. Every request is written, before the
reply, as one JSON line to the log file: method, path, query pairs, header pairs as
received, the body, the client's port and, for multipart bodies, the parts as parsed by
werkzeug. A path may start with "/r/<mode>" to choose the reply; the rest of the path
is the operation's path.
"""

import argparse
import base64
import io
import json
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from werkzeug.formparser import parse_form_data

LOG_LOCK = threading.Lock()
GATES = {}
GATES_LOCK = threading.Lock()
UPLOAD_DROPPED = threading.Event()

HTML_PAGE = "<html><body>" + "\u20ac" * 1000 + "</body></html>"
BIG_SIZE = 33 * 1024 * 1024


def gate(token):
    with GATES_LOCK:
        return GATES.setdefault(token, threading.Event())


def parse_form(content_type, body):
    environ = {
        "wsgi.input": io.BytesIO(body),
        "CONTENT_LENGTH": str(len(body)),
        "CONTENT_TYPE": content_type,
        "REQUEST_METHOD": "POST",
    }
    _, form, files = parse_form_data(environ)
    return {
        "fields": [[k, v] for k, v in form.items(multi=True)],
        "files": [
            [k, f.filename, f.content_type, base64.b64encode(f.read()).decode()]
            for k, f in files.items(multi=True)
        ],
    }


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.handle_any()

    def do_POST(self):
        self.handle_any()

    def record(self, body):
        split = urllib.parse.urlsplit(self.path)
        query = None
        if "?" in self.path:
            query = urllib.parse.parse_qsl(split.query, keep_blank_values=True)
        entry = {
            "method": self.command,
            "path": split.path,
            "raw_path": self.path,
            "query": query,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": body.decode("utf-8", "replace"),
            "body_b64": base64.b64encode(body).decode(),
            "client_port": self.client_address[1],
        }
        content_type = self.headers.get("Content-Type", "")
        if content_type.startswith("multipart/form-data"):
            entry["form"] = parse_form(content_type, body)
        with LOG_LOCK:
            with open(self.server.log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps(entry) + "\n")

    def reply(self, status, body, content_type="application/json", extra=()):
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        if self.path.startswith("/r/dropupload/tavro/analyze") and not UPLOAD_DROPPED.is_set():
            # The first upload finds its kept connection closed once it is sent, with no reply.
            UPLOAD_DROPPED.set()
            self.rfile.read(length)
            self.close_connection = True
            return
        body = self.rfile.read(length) if length else b""
        self.record(body)

        path = urllib.parse.urlsplit(self.path).path
        mode, op_path = "ok", path
        if path.startswith("/r/"):
            _, _, mode, op_path = path.split("/", 3)
            op_path = "/" + op_path

        if mode in ("ok", "dropupload"):
            self.reply(200, json.dumps({"ok": True, "path": op_path}))
        elif mode == "object":
            self.reply(200, '{"signal": "BUY", "confidence": 0.75, "nested": {"a": [1, 2]}}')
        elif mode == "array":
            self.reply(200, '[1, "two", null, true]')
        elif mode == "string":
            self.reply(200, '"just text"')
        elif mode == "number":
            self.reply(200, "3.5")
        elif mode == "null":
            self.reply(200, "null")
        elif mode == "empty":
            self.reply(200, b"", "text/plain")
        elif mode == "unauthorized":
            self.reply(401, '{"detail": "invalid key"}')
        elif mode == "html502":
            self.reply(502, HTML_PAGE, "text/html; charset=utf-8")
        elif mode == "badutf8":
            self.reply(200, b"ab\xffcd", "text/plain")
        elif mode == "deep":
            self.reply(200, "[" * 600 + "]" * 600)
        elif mode == "longtext":
            self.reply(200, json.dumps({"msg": "\u0436" * 600}, ensure_ascii=False))
        elif mode == "redirect":
            target = "/r/object" + op_path
            self.reply(302, "moved elsewhere", "text/plain", [("Location", target)])
        elif mode == "slow":
            time.sleep(5)
            self.reply(200, '{"late": true}')
        elif mode in ("huge", "hugestream"):
            # "hugestream" declares no length: the body ends when the connection closes.
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            if mode == "huge":
                self.send_header("Content-Length", str(BIG_SIZE))
            self.send_header("Connection", "close")
            self.end_headers()
            chunk = b" " * (1024 * 1024)
            try:
                for _ in range(BIG_SIZE // len(chunk)):
                    self.wfile.write(chunk)
            except OSError:
                pass
            self.close_connection = True
        elif mode.startswith("gate-"):
            # The upload waits here until a heartbeat on the same gate arrives.
            event = gate(mode)
            if op_path == "/api/devices/heartbeat":
                event.set()
                self.reply(200, '{"beat": true}')
            else:
                opened = event.wait(10)
                self.reply(200, json.dumps({"gate": "opened" if opened else "timed out"}))
        else:
            self.reply(404, '{"detail": "unknown mode"}')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.log_path = args.log
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    open(args.log, "w").close()
    print("PORT", server.server_address[1], flush=True)
    sys.stdout.close()
    server.serve_forever()


if __name__ == "__main__":
    main()
