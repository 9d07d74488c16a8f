#!/usr/bin/python3
"""Uploads and downloads one large file (1 GiB by default) through the client
library and through curl, against the fake device on 127.0.0.1, and reports
throughput, the client's throughput relative to curl's, and peak memory.

Not a timed test: run it by hand after a release build.

  tests/bench/http_transfer_bench.py [--binary PATH] [--size BYTES] [--runs N]

Goals: at least 0.8 of curl's throughput, peak memory under 64 MiB.
"""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

from harness import FakeDevice, certs  # noqa: E402
from server import generated_chunks  # noqa: E402

MIB = 1024 * 1024
UPLOAD_PATH = "/v1/dut/binary-images"
DOWNLOAD_PATH = "/v1/dut/binary-images/bench"
THROUGHPUT_GOAL = 0.8
MEMORY_GOAL_MIB = 64


def high_water_mib(pid):
    """The peak resident size of a running process's current image, in MiB."""
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return None


def run(command, env):
    """Runs a command; returns (wall seconds, peak RSS in MiB, stdout).

    The peak is the process's own high-water mark, read from /proc while it
    runs. The rusage of wait4 would not do: a child starts as a copy of this
    Python process, and that copy's size counts towards its ru_maxrss even
    after the exec. A high-water mark only grows, so the last reading before
    the exit is the peak of the image that ran (an early reading may still
    show the copy)."""
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    peak = None
    while os.waitid(os.P_PID, process.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is None:
        peak = high_water_mib(process.pid) or peak
        time.sleep(0.01)
    _, status, _ = os.wait4(process.pid, 0)
    elapsed = time.monotonic() - start
    out, err = process.stdout.read(), process.stderr.read()
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise RuntimeError(f"{command[0]} failed ({process.returncode}): {err.decode(errors='replace')}")
    return elapsed, peak or 0.0, out.decode()


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        while chunk := f.read(4 * MIB):
            digest.update(chunk)
    return digest.hexdigest()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", default=str(ROOT / "build/release/tests/bench/http_transfer_bench"))
    parser.add_argument("--size", type=int, default=1024 * MIB)
    parser.add_argument("--runs", type=int, default=1)
    args = parser.parse_args()
    if not Path(args.binary).exists():
        sys.exit(f"{args.binary} not found: build the release preset first")
    if not shutil.which("curl"):
        sys.exit("curl not found")

    work = Path(tempfile.mkdtemp(prefix="velto-transfer-bench-"))
    try:
        paths = certs.generate(work / "certs")
        scenario = {"routes": [
            {"method": "POST", "path": UPLOAD_PATH, "status": 201, "record_body": False,
             "json": {"requestUuid": "6f1c2e3a-1111-4222-8333-444455556666"}},
            {"method": "GET", "path": DOWNLOAD_PATH, "status": 200, "generated_size": args.size},
        ]}
        source = work / "upload.bin"
        with open(source, "wb") as f:
            for chunk in generated_chunks(args.size, 4 * MIB):
                f.write(chunk)
        env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
        ca = str(paths["ca.crt"])
        with FakeDevice(paths["ca.crt"].parent, work / "device", scenario=scenario) as device:
            url = f"https://{device.hostname}"
            curl = ["curl", "-sS", "--fail", "--cacert", ca, "-H", "Authorization: Bearer bench-token"]
            transfers = {
                "upload": (
                    [args.binary, device.hostname, ca, "upload", str(source)],
                    curl + ["-F", f"file=@{source};type=application/octet-stream", "-F", "label=bench",
                            "-o", os.devnull, url + UPLOAD_PATH]),
                "download": (
                    [args.binary, device.hostname, ca, "download", DOWNLOAD_PATH.lstrip("/"),
                     str(work / "velto.out")],
                    curl + ["-o", str(work / "curl.out"), url + DOWNLOAD_PATH]),
            }
            results = {}
            for name, (ours, theirs) in transfers.items():
                best = None
                for _ in range(args.runs):
                    velto_time, velto_rss, _ = run(ours, env)
                    curl_time, curl_rss, _ = run(theirs, env)
                    if best is None or velto_time / curl_time < best[0] / best[2]:
                        best = (velto_time, velto_rss, curl_time, curl_rss)
                results[name] = best
            if os.path.getsize(work / "velto.out") != args.size or sha256(work / "velto.out") != sha256(
                    work / "curl.out"):
                sys.exit("download: the client's file differs from curl's")
            uploads = [e for e in device.records() if e.get("path") == UPLOAD_PATH]
            if any(e["parts"][0]["size"] != args.size for e in uploads):
                sys.exit("upload: the device received a file part of the wrong size")

        size_mib = args.size / MIB
        print(f"{'transfer':<10} {'client MiB/s':>13} {'curl MiB/s':>11} {'ratio':>6} "
              f"{'client peak MiB':>16} {'curl peak MiB':>14}")
        failed = False
        for name, (velto_time, velto_rss, curl_time, curl_rss) in results.items():
            ratio = curl_time / velto_time
            print(f"{name:<10} {size_mib / velto_time:>13.1f} {size_mib / curl_time:>11.1f} {ratio:>6.2f} "
                  f"{velto_rss:>16.1f} {curl_rss:>14.1f}")
            failed |= ratio < THROUGHPUT_GOAL or velto_rss >= MEMORY_GOAL_MIB
        print(f"goals: ratio >= {THROUGHPUT_GOAL}, client peak < {MEMORY_GOAL_MIB} MiB: "
              f"{'missed' if failed else 'met'}")
        return 1 if failed else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
