#!/usr/bin/python3
"""Makes a test CA and three server certificates signed by it, for the HTTPS tests.

Usage: make_test_pki.py FOLDER

Writes ca.pem (the CA), good.pem and good.key (for IP 127.0.0.1), other.pem and other.key
(for the name other.example) and proxied.pem and proxied.key (for tavro-analysis.test, a
name that only the test proxy resolves) into FOLDER, with openssl; valid for two days.
Prints "DONE" once all of them are there; openssl's own messages go to standard error.
"""

import pathlib
import shutil
import subprocess
import sys

# Started from a Windows program under Wine, the search path may not be the usual one.
OPENSSL = shutil.which("openssl") or "/usr/bin/openssl"
KEY = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]


def openssl(*args):
    subprocess.run([OPENSSL, *args], check=True, timeout=60, stdout=sys.stderr)


def main():
    folder = pathlib.Path(sys.argv[1])
    ca_key, ca = str(folder / "ca.key"), str(folder / "ca.pem")
    openssl("req", "-x509", *KEY, "-keyout", ca_key, "-out", ca, "-days", "2",
            "-subj", "/CN=Tavro-Test-CA",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    for name, san in (("good", "IP:127.0.0.1"), ("other", "DNS:other.example"),
                      ("proxied", "DNS:tavro-analysis.test")):
        base = str(folder / name)
        pathlib.Path(base + ".ext").write_text(f"subjectAltName={san}\n")
        openssl("req", "-new", *KEY, "-keyout", base + ".key", "-out", base + ".csr",
                "-subj", "/CN=" + name)
        openssl("x509", "-req", "-in", base + ".csr", "-CA", ca, "-CAkey", ca_key,
                "-CAcreateserial", "-days", "2", "-out", base + ".pem", "-extfile", base + ".ext")
    print("DONE", flush=True)


if __name__ == "__main__":
    main()
