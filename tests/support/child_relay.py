#!/usr/bin/python3
"""Runs a helper program for a Windows test program that cannot hand it standard handles.

Usage: child_relay.py PORT TOKEN

Under Wine a Windows program can start a Linux program, but gives it none of its
standard handles and gets no usable process handle back. So the test listens on
127.0.0.1:PORT and starts this relay; the relay connects, sends "TOKEN" and a line end,
and reads one line of JSON:
  {"argv": [program, args...], "stderr": file or null, "lifetime": seconds}
It starts the program with its standard input and output on the connection (standard
error into the file, when one is named). It ends the program when the test closes its
sending side or goes away, or after the lifetime at the latest, and closes the connection
only once the program is gone, so the test can wait for that. When the program ends on
its own, its output is sent in full and the connection closed.
"""

import ctypes
import json
import os
import signal
import socket
import subprocess
import sys
import threading
import time

CONNECT_TIMEOUT = 30
GRACE = 5


def end_with_parent():
    # Should the relay itself be killed, the program goes with it.
    try:
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


def read_line(sock):
    data = b""
    while not data.endswith(b"\n"):
        chunk = sock.recv(1)
        if not chunk:
            raise ConnectionError("the test closed the connection before the command")
        data += chunk
    return data


def stop(child):
    if child.poll() is None:
        child.terminate()
        try:
            child.wait(GRACE)
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()


def main():
    port, token = int(sys.argv[1]), sys.argv[2]
    sock = socket.create_connection(("127.0.0.1", port), timeout=CONNECT_TIMEOUT)
    sock.sendall(token.encode("ascii") + b"\n")
    request = json.loads(read_line(sock))
    sock.settimeout(None)
    deadline = time.monotonic() + float(request["lifetime"])

    errors = open(request["stderr"], "wb") if request.get("stderr") else None
    child = subprocess.Popen(
        request["argv"],
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        stderr=errors,
        preexec_fn=end_with_parent if sys.platform.startswith("linux") else None,
    )
    test_done = threading.Event()

    def to_child():
        # The program may stop reading early; the connection is still watched to the end.
        feeding = True
        try:
            while data := sock.recv(65536):
                if feeding:
                    try:
                        child.stdin.write(data)
                        child.stdin.flush()
                    except OSError:
                        feeding = False
        except OSError:
            pass
        test_done.set()

    def from_child():
        try:
            while data := os.read(child.stdout.fileno(), 65536):
                sock.sendall(data)
            sock.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    threading.Thread(target=to_child, daemon=True).start()
    output = threading.Thread(target=from_child, daemon=True)
    output.start()
    while not test_done.wait(0.05):
        if child.poll() is not None or time.monotonic() > deadline:
            break
    stop(child)
    output.join(GRACE)
    try:
        sock.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    sock.close()


if __name__ == "__main__":
    main()
