"""End-to-end test helpers: the fake device process and the velto runner.

FakeDevice starts tests/fake_device/server.py as a separate process and drives it
through its control API; Velto runs the real binary against it with an isolated
home directory and configuration path.
"""

import base64
import http.client
import json
import os
import ssl
import subprocess
import sys
import threading
import time
from collections import namedtuple
from pathlib import Path

FAKE_DEVICE_DIR = Path(__file__).resolve().parents[1] / "fake_device"
sys.path.insert(0, str(FAKE_DEVICE_DIR))

import certs  # noqa: E402  (found through the path set just above)
from server import generated_bytes  # noqa: E402,F401  (re-exported for tests)

PYTHON = "/usr/bin/python3"
SERVER = FAKE_DEVICE_DIR / "server.py"


def route(method, path, status=200, *, body=None, headers=(), **options):
    """One scenario route; body may be text or bytes, or give json=..., generated_size=..."""
    entry = {"method": method, "path": path, "status": status,
             "headers": [list(h) for h in headers], **options}
    if isinstance(body, (bytes, bytearray)):
        entry["body_base64"] = base64.b64encode(body).decode()
    elif body is not None:
        entry["body"] = body
    return entry


def header_values(entry, name):
    """Every value of a recorded header, in the order received (names compared caselessly)."""
    return [value for key, value in entry["headers"] if key.lower() == name.lower()]


def after(method, path, count=1):
    """An event-stream action: the events after it play only once that request has been answered."""
    return {"wait_request": {"method": method, "path": path, "count": count, "timeout": 20}}


def scenario(routes, *actions):
    """Routes, and an event stream that plays `actions` (events, or `after` waits) and stays open."""
    return {"routes": list(routes), "ws": {"actions": [a if "wait_request" in a else {"json": a} for a in actions],
                                           "hold": 60}}


def printed(record):
    """A record as velto prints it."""
    return json.dumps(record, indent=2) + "\n"


def _decode(entry):
    for key in ("body", "data"):
        if key in entry:
            entry[key] = base64.b64decode(entry[key])
    for part in entry.get("parts", []):
        _decode(part)
    return entry


class FakeDevice:
    """One fake device process. Use as a context manager, or start() and stop()."""

    def __init__(self, certdir, workdir, *, scenario=None, server_cert="server", lifetime=900):
        self.certdir = Path(certdir)
        self.workdir = Path(workdir)
        self.workdir.mkdir(parents=True, exist_ok=True)
        self.scenario_file = self.workdir / "scenario.json"
        self.port_file = self.workdir / "port"
        self.record_file = self.workdir / "record.jsonl"
        self.log_file = self.workdir / "server.log"
        self.scenario_file.write_text(json.dumps(scenario or {}))
        self.server_cert = server_cert
        self.lifetime = lifetime
        self.process = None
        self.port = None

    # --- process ---------------------------------------------------------

    # A loaded machine can take long to start Python and aiohttp; only a
    # device that ended, or one still silent after two minutes, has failed.
    def start(self, timeout=120):
        self.port_file.unlink(missing_ok=True)
        with self.log_file.open("w") as log:
            self.process = subprocess.Popen(
                [PYTHON, str(SERVER), "--scenario", str(self.scenario_file),
                 "--certdir", str(self.certdir), "--server-cert", self.server_cert,
                 "--port-file", str(self.port_file), "--record", str(self.record_file),
                 "--lifetime", str(self.lifetime), "--watch-stdin"],
                stdin=subprocess.PIPE, stdout=log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + timeout
        while not self.port_file.exists():
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise RuntimeError(f"fake device did not start:\n{self.log_file.read_text()}")
            time.sleep(0.02)
        self.port = int(self.port_file.read_text())
        return self

    def stop(self, timeout=10):
        if self.process is None:
            return
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout)
        self.process.stdin.close()
        self.process = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def log(self):
        return self.log_file.read_text() if self.log_file.exists() else ""

    # --- addressing and TLS ------------------------------------------------

    @property
    def hostname(self):
        """The host name as velto takes it: localhost and the port."""
        return f"localhost:{self.port}"

    @property
    def ca(self):
        return self.certdir / "ca.crt"

    def ssl_context(self, cafile=None):
        return ssl.create_default_context(cafile=str(cafile or self.ca))

    def connection(self, cafile=None, timeout=10):
        return http.client.HTTPSConnection("localhost", self.port, timeout=timeout,
                                           context=self.ssl_context(cafile))

    # --- control API ---------------------------------------------------------

    def _control(self, method, path, body=None):
        connection = self.connection()
        try:
            payload = None if body is None else json.dumps(body).encode()
            connection.request(method, "/__control/" + path, body=payload,
                               headers={"Content-Type": "application/json"})
            response = connection.getresponse()
            data = response.read()
            if response.status != 200:
                raise RuntimeError(f"control {method} {path}: {response.status} {data!r}")
            return json.loads(data)
        finally:
            connection.close()

    def load(self, scenario):
        """Replaces the scenario and clears the record."""
        self._control("PUT", "scenario", scenario)

    def records(self):
        """Everything recorded since the last load, bytes decoded."""
        return [_decode(entry) for entry in self._control("GET", "record")]

    def requests(self, method=None, path=None):
        """The recorded HTTP requests (not the WebSocket handshakes), optionally filtered."""
        return [e for e in self.records() if e["kind"] == "http"
                and (method is None or e["method"] == method)
                and (path is None or e["path"] == path)]

    def file_records(self):
        """The record as written to the record file."""
        lines = self.record_file.read_text().splitlines()
        return [_decode(json.loads(line)) for line in lines]

    def wait_for(self, predicate, timeout=5.0):
        """Polls the record until predicate(records) is true; returns the records."""
        deadline = time.monotonic() + timeout
        while True:
            records = self.records()
            if predicate(records):
                return records
            if time.monotonic() > deadline:
                raise AssertionError(f"record never matched within {timeout} s: {records!r}")
            time.sleep(0.02)


VeltoResult = namedtuple("VeltoResult", "code stdout stderr")

_DROPPED_ENV = ("VELTO_API_TOKEN", "VELTO_API_HOSTNAME", "VELTO_CONFIG_PATH",
                "http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                "ALL_PROXY", "CURL_CA_BUNDLE", "SSL_CERT_FILE", "SSL_CERT_DIR")


class Velto:
    """Runs the velto binary against one device with its own home and config path."""

    def __init__(self, binary, device, home):
        self.binary = str(binary)
        self.device = device
        self.home = Path(home)
        self.home.mkdir(parents=True, exist_ok=True)
        self.config_path = self.home / "velto-config.toml"

    def environment(self, extra=None):
        env = {k: v for k, v in os.environ.items() if k not in _DROPPED_ENV}
        env.update(HOME=str(self.home), VELTO_CONFIG_PATH=str(self.config_path),
                   NO_PROXY="localhost,127.0.0.1", no_proxy="localhost,127.0.0.1")
        for key, value in (extra or {}).items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = str(value)
        return env

    def command(self, args, root_ca=True, hostname=True):
        """The command line: global --root-ca and --hostname first, then args.

        root_ca / hostname: True for the device's CA / host name, a value to
        pass that instead, None or False to leave the option out."""
        command = [self.binary]
        if root_ca:
            command += ["--root-ca", str(self.device.ca if root_ca is True else root_ca)]
        if hostname:
            command += ["--hostname", self.device.hostname if hostname is True else str(hostname)]
        return command + [str(a) for a in args]

    def __call__(self, args, env=None, stdin=None, timeout=30, root_ca=True, hostname=True):
        """Runs velto; returns VeltoResult(code, stdout, stderr). stdin: text, bytes or None."""
        command = self.command(args, root_ca, hostname)
        if isinstance(stdin, str):
            stdin = stdin.encode()
        try:
            done = subprocess.run(command, env=self.environment(env), cwd=self.home,
                                  input=stdin if stdin is not None else b"",
                                  capture_output=True, timeout=timeout)
        except subprocess.TimeoutExpired as expired:
            raise AssertionError(
                f"{command} did not end within {timeout} s; stderr so far:\n"
                f"{(expired.stderr or b'').decode(errors='replace')}") from None
        return VeltoResult(done.returncode, done.stdout.decode(errors="replace"),
                           done.stderr.decode(errors="replace"))

    def into_non_blocking_pipe(self, args, env=None, late=1.0, timeout=60):
        """Runs velto with standard output a non-blocking pipe (as an event loop or
        a CI runner may hand one over) whose reader starts `late` seconds after
        velto: the pipe is full long before. Returns VeltoResult(code, stdout
        as bytes, stderr)."""
        read_end, write_end = os.pipe()
        os.set_blocking(write_end, False)
        try:
            process = subprocess.Popen(self.command(args), env=self.environment(env), cwd=self.home,
                                       stdin=subprocess.DEVNULL, stdout=write_end, stderr=subprocess.PIPE)
        finally:
            os.close(write_end)
        received = []

        def read():
            time.sleep(late)
            with open(read_end, "rb") as pipe:
                received.append(pipe.read())
        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        try:
            _, stderr = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            raise AssertionError(f"velto {args} did not end within {timeout} s") from None
        reader.join(timeout)
        assert received, "standard output was never read to its end"
        return VeltoResult(process.returncode, received[0], stderr.decode(errors="replace"))
