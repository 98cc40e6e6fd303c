"""Starts tavro-analysis-service on a free loopback port and talks to it, for the
service tests and the end-to-end tests."""

import json
import os
import subprocess
import time
import urllib.error
import urllib.parse
import urllib.request
import uuid


class ServiceProcess:
    def __init__(self, binary, log_path, key=None, extra_args=()):
        args = [binary, "--port", "0", "--log", log_path, *extra_args]
        if key is not None:
            args += ["--key", key]
        self.log_path = log_path
        self.process = subprocess.Popen(
            args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.process.stdout.readline().strip()
        if not line.startswith("listening on "):
            self.stop()
            raise RuntimeError("service did not start: %r %s" % (line, self.process.stderr.read()))
        self.url = line[len("listening on "):]

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        for stream in (self.process.stdout, self.process.stderr):
            if stream:
                stream.close()
        return self.process.returncode

    def log_lines(self):
        if not os.path.exists(self.log_path):
            return []
        with open(self.log_path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def wait_for_log(self, predicate, timeout=15.0):
        """The first log line that satisfies `predicate`, waiting up to `timeout` seconds."""
        deadline = time.monotonic() + timeout
        while True:
            for entry in self.log_lines():
                if predicate(entry):
                    return entry
            if time.monotonic() > deadline:
                return None
            time.sleep(0.1)

    def request(self, method, path, key=None, query=None, json_body=None, body=None,
                content_type=None, headers=None):
        """(status, parsed JSON reply) of one exchange."""
        url = self.url + path
        if query is not None:
            url += "?" + urllib.parse.urlencode(query)
        all_headers = dict(headers or {})
        if key is not None:
            all_headers["Authorization"] = "Bearer " + key
        data = body
        if json_body is not None:
            data = json.dumps(json_body).encode()
            content_type = "application/json"
        if content_type:
            all_headers["Content-Type"] = content_type
        req = urllib.request.Request(url, data=data, method=method, headers=all_headers)
        try:
            with urllib.request.urlopen(req, timeout=20) as reply:
                return reply.status, json.loads(reply.read())
        except urllib.error.HTTPError as error:
            with error:
                return error.code, json.loads(error.read())

    def upload(self, png_bytes, key, fields=None, part_name="image", headers=None):
        body, content_type = multipart(png_bytes, fields or {}, part_name)
        return self.request("POST", "/tavro/analyze", key=key, body=body,
                            content_type=content_type, headers=headers)


def multipart(file_bytes, fields, part_name="image"):
    boundary = "tavro-" + uuid.uuid4().hex
    chunks = []
    for name, value in fields.items():
        chunks.append(("--%s\r\nContent-Disposition: form-data; name=\"%s\"\r\n\r\n%s\r\n"
                       % (boundary, name, value)).encode())
    if file_bytes is not None:
        chunks.append(("--%s\r\nContent-Disposition: form-data; name=\"%s\"; "
                       "filename=\"chart.png\"\r\nContent-Type: image/png\r\n\r\n"
                       % (boundary, part_name)).encode())
        chunks.append(file_bytes + b"\r\n")
    chunks.append(("--%s--\r\n" % boundary).encode())
    return b"".join(chunks), "multipart/form-data; boundary=" + boundary
