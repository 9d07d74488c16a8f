"""Throw-away TLS material for the fake device, made with the openssl tool.

generate(directory) writes, and returns the paths of:
  ca.crt / ca.key                 the test CA that signs the device's certificates
  server.crt / server.key         the device's certificate: localhost, dev.localhost and
                                  127.0.0.1
  wronghost.crt / wronghost.key   signed by the same CA, but for another host name
                                  and another IP address (192.0.2.7)
  other-ca.crt / other-ca.key     an unrelated CA that signed nothing the device uses
  intermediate.crt / .key         a CA signed by ca.crt
  chained.crt / chained.key       localhost signed by the intermediate; the .crt
                                  holds the leaf and then the intermediate
  lab.crt / lab.key               a device known by a DNS name that no resolver knows:
                                  device.lab.example, dev.localhost, 127.0.0.1 and ::1, and
                                  the partial wildcard f*.lab.example, which a client must
                                  not match

Run as a script to fill a directory by hand: certs.py DIR
"""

import secrets
import subprocess
import sys
from pathlib import Path

DAYS = "2"
EC_KEY = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, timeout=60,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def _make_ca(directory, name, common_name):
    _openssl("req", "-x509", *EC_KEY, "-keyout", f"{name}.key", "-out", f"{name}.crt",
             "-days", DAYS, "-subj", f"/CN={common_name}",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign",
             cwd=directory)


LEAF_EXTENSIONS = ("basicConstraints=critical,CA:FALSE\n"
                   "keyUsage=critical,digitalSignature\n"
                   "extendedKeyUsage=serverAuth\n")
CA_EXTENSIONS = ("basicConstraints=critical,CA:TRUE,pathlen:0\n"
                 "keyUsage=critical,keyCertSign,cRLSign\n")


def _make_signed(directory, name, common_name, extensions, signer="ca"):
    ext = directory / f"{name}.ext"
    ext.write_text(extensions + "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid,issuer\n")
    _openssl("req", "-new", *EC_KEY, "-keyout", f"{name}.key", "-out", f"{name}.csr",
             "-subj", f"/CN={common_name}", cwd=directory)
    _openssl("x509", "-req", "-in", f"{name}.csr", "-CA", f"{signer}.crt", "-CAkey", f"{signer}.key",
             "-set_serial", str(secrets.randbits(62) + 1),
             "-days", DAYS, "-extfile", ext.name, "-out", f"{name}.crt", cwd=directory)
    (directory / f"{name}.csr").unlink()
    ext.unlink()


def _make_leaf(directory, name, common_name, san, signer="ca"):
    _make_signed(directory, name, common_name, f"subjectAltName={san}\n" + LEAF_EXTENSIONS, signer)


def generate(directory):
    """Writes the CAs and certificates into directory; returns a dict of paths."""
    directory = Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    _make_ca(directory, "ca", "Velto Test CA")
    _make_leaf(directory, "server", "localhost", "DNS:localhost,DNS:dev.localhost,IP:127.0.0.1")
    _make_leaf(directory, "wronghost", "wrong-host.invalid", "DNS:wrong-host.invalid,IP:192.0.2.7")
    _make_ca(directory, "other-ca", "Unrelated Test CA")
    _make_signed(directory, "intermediate", "Velto Test Intermediate CA", CA_EXTENSIONS)
    _make_leaf(directory, "chained", "localhost", "DNS:localhost,IP:127.0.0.1", signer="intermediate")
    chained = directory / "chained.crt"
    chained.write_text(chained.read_text() + (directory / "intermediate.crt").read_text())
    _make_leaf(directory, "lab", "device.lab.example",
               "DNS:device.lab.example,DNS:dev.localhost,IP:127.0.0.1,IP:::1,DNS:f*.lab.example")
    return paths(directory)


def paths(directory):
    directory = Path(directory)
    return {name: directory / name for name in (
        "ca.crt", "ca.key", "server.crt", "server.key",
        "wronghost.crt", "wronghost.key", "other-ca.crt", "other-ca.key",
        "intermediate.crt", "intermediate.key", "chained.crt", "chained.key", "lab.crt", "lab.key")}


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: certs.py DIRECTORY")
    for path in generate(sys.argv[1]).values():
        print(path)
