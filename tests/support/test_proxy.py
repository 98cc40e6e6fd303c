#!/usr/bin/python3
"""A web proxy and a proxy-script server on loopback, for the tests of the system's proxy.

Usage:
  test_proxy.py proxy --log FILE [--refuse 407|502]
  test_proxy.py pac --proxy-port N

Each prints "PORT <n>" once it listens on 127.0.0.1.

proxy: speaks CONNECT (https) and the absolute form (http). Host names ending in ".test",
which resolve nowhere, resolve to 127.0.0.1 here alone, so a request that reaches such a
host went through this proxy. Every request is written, before it is answered, as one
JSON line to the log: method, target, and whether it carried Proxy-Authorization. With
--refuse it answers every request with that status instead (407 asks for credentials).

pac: serves a proxy script at any path that sends *.test hosts to 127.0.0.1:N and every
other host direct. (A script server that never answers is loopback.h's silent port.)
"""

import argparse
import json
import select
import socket
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOG_LOCK = threading.Lock()
PAC = """function FindProxyForURL(url, host) {
  if (shExpMatch(host, "*.test")) return "PROXY 127.0.0.1:%d";
  return "DIRECT";
}
"""


def resolve(host):
    if host.lower().endswith(".test"):
        return "127.0.0.1"
    return host


def split_target(target, default_port):
    host, _, port = target.rpartition(":")
    if not host or not port.isdigit():
        return target, default_port
    return host.strip("[]"), int(port)


def relay(a, b):
    sockets = [a, b]
    try:
        while True:
            readable, _, broken = select.select(sockets, [], sockets, 30)
            if broken or not readable:
                return
            for s in readable:
                data = s.recv(65536)
                if not data:
                    return
                (b if s is a else a).sendall(data)
    except OSError:
        return


class ProxyHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self):
        entry = {
            "method": self.command,
            "target": self.path,
            "proxy_authorization": "Proxy-Authorization" in self.headers,
        }
        with LOG_LOCK, open(self.server.log_path, "a") as log:
            log.write(json.dumps(entry) + "\n")

    def refused(self):
        status = self.server.refuse
        if not status:
            return False
        body = b"<html><body>refused by the test proxy</body></html>"
        self.send_response(status)
        if status == 407:
            self.send_header("Proxy-Authenticate", 'Basic realm="test proxy"')
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True
        return True

    def do_CONNECT(self):
        self.record()
        if self.refused():
            return
        host, port = split_target(self.path, 443)
        try:
            upstream = socket.create_connection((resolve(host), port), timeout=10)
        except OSError:
            self.send_error(502)
            return
        self.send_response(200, "Connection established")
        self.end_headers()
        self.wfile.flush()
        relay(self.connection, upstream)
        upstream.close()
        self.close_connection = True

    def forward(self):
        self.record()
        if self.refused():
            return
        if not self.path.lower().startswith("http://"):
            self.send_error(400, "absolute form expected")
            return
        rest = self.path[len("http://"):]
        authority, slash, path = rest.partition("/")
        host, port = split_target(authority, 80)
        length = int(self.headers.get("Content-Length", 0))
        body = self.rfile.read(length) if length else b""
        lines = ["%s /%s HTTP/1.1" % (self.command, path if slash else "")]
        for name, value in self.headers.items():
            if name.lower() in ("proxy-connection", "proxy-authorization", "connection"):
                continue
            lines.append("%s: %s" % (name, value))
        lines.append("Connection: close")
        try:
            upstream = socket.create_connection((resolve(host), port), timeout=10)
        except OSError:
            self.send_error(502)
            return
        upstream.sendall(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + body)
        self.wfile.flush()
        while True:
            data = upstream.recv(65536)
            if not data:
                break
            self.connection.sendall(data)
        upstream.close()
        self.close_connection = True

    do_GET = forward
    do_POST = forward


class PacHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        body = (PAC % self.server.proxy_port).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/x-ns-proxy-autoconfig")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def serve(server):
    server.daemon_threads = True
    print("PORT", server.server_address[1], flush=True)
    sys.stdout.close()
    server.serve_forever()


def main():
    parser = argparse.ArgumentParser()
    roles = parser.add_subparsers(dest="role", required=True)
    proxy = roles.add_parser("proxy")
    proxy.add_argument("--log", required=True)
    proxy.add_argument("--refuse", type=int, choices=(407, 502))
    pac = roles.add_parser("pac")
    pac.add_argument("--proxy-port", type=int, required=True)
    args = parser.parse_args()

    if args.role == "proxy":
        server = ThreadingHTTPServer(("127.0.0.1", 0), ProxyHandler)
        server.log_path = args.log
        server.refuse = args.refuse
        open(args.log, "w").close()
    else:
        server = ThreadingHTTPServer(("127.0.0.1", 0), PacHandler)
        server.proxy_port = args.proxy_port
    serve(server)


if __name__ == "__main__":
    main()
