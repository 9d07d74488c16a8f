#!/usr/bin/python3
"""Uploads and downloads one large file (1 GiB by default) through velto's
client library (http_transfer_bench) and through curl, against our own native
TLS server (transfer_bench_server) on 127.0.0.1, and prints for each
direction the median time, the spread, the client's speed relative to
curl's, the server's CPU load and the clients' peak memory.

How it measures, alike for both clients:
  - every run is a fresh client process with a new TLS connection (cold
    process); the source file and the download target live in /dev/shm, the
    source already read once (warm file cache), so no disk sets the pace;
  - the server is warm (started once) and native: it reports the CPU time it
    spent on each transfer, printed as its load, to show it was not the
    bottleneck;
  - one unmeasured warm-up run per client and direction first, then N rounds,
    the client that goes first alternating from round to round;
  - the time is the client process's wall time from start to exit;
  - server, clients and this script pinned to cores of their own (--server-cpu,
    --client-cpus, --script-cpu); both clients speak HTTP/1.1 over the TLS
    version and cipher the server reports.
Every upload's first part is checked for size and, once per client, for its
SHA-256; every download for size, and once per client for its SHA-256.

Not a timed test: run it by hand after building the bench preset.

  tests/bench/http_transfer_bench.py [--build DIR] [--size BYTES] [--runs N]

Goals: at least 0.8 of curl's speed, peak memory under 64 MiB.
"""

import argparse
import hashlib
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "fake_device"))

import certs  # noqa: E402

MIB = 1024 * 1024
UPLOAD_PATH = "/v1/dut/binary-images"
DOWNLOAD_PATH = "/v1/dut/binary-images/bench"
THROUGHPUT_GOAL = 0.8
MEMORY_GOAL_MIB = 64
BLOCK = 4 * MIB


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


def run(command, env, cwd=None):
    """Runs a command; returns (wall seconds, peak RSS in MiB).

    The peak is the process's own high-water mark, read from /proc while it
    runs. The rusage of wait4 would not do: a child starts as a copy of this
    Python process, and that copy's size counts towards its ru_maxrss even
    after the exec. A high-water mark only grows, so the last reading before
    the exit is the peak of the image that ran."""
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env, cwd=cwd)
    peak = None
    while os.waitid(os.P_PID, process.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is None:
        peak = high_water_mib(process.pid) or peak
        time.sleep(0.005)
    _, status, _ = os.wait4(process.pid, 0)
    elapsed = time.monotonic() - start
    err = process.stderr.read()
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        raise RuntimeError(f"{command} failed ({code}): {err.decode(errors='replace')}")
    return elapsed, peak or 0.0


def sha256_file(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        while chunk := f.read(4 * MIB):
            digest.update(chunk)
    return digest.hexdigest()


def repeated_sha256(block, size):
    digest = hashlib.sha256()
    left = size
    while left:
        piece = block[:min(len(block), left)]
        digest.update(piece)
        left -= len(piece)
    return digest.hexdigest()


class Server:
    def __init__(self, binary, cpu, work, paths, block_file, size):
        self.port_file = work / "port"
        self.log = open(work / "server.jsonl", "w+")
        self.process = subprocess.Popen(
            ["taskset", "-c", str(cpu), str(binary), "--cert", str(paths["server.crt"]),
             "--key", str(paths["server.key"]), "--block", str(block_file), "--download-size", str(size),
             "--port-file", str(self.port_file), "--verify-uploads", "2", "--lifetime", "3600"],
            stdin=subprocess.PIPE, stdout=self.log, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 10
        while not self.port_file.exists():
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError(f"transfer_bench_server did not start: {self.process.stderr.read()}")
            time.sleep(0.02)
        self.port = int(self.port_file.read_text())
        self.read = 0

    def records(self):
        """The request records written since the last call."""
        self.log.flush()
        self.log.seek(self.read)
        lines = self.log.read()
        self.read += len(lines)
        return [json.loads(line) for line in lines.splitlines() if line.strip()]

    def stop(self):
        self.process.stdin.close()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def summary(samples):
    median = statistics.median(samples)
    return median, min(samples), max(samples), (max(samples) - min(samples)) / 2 / median


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build/bench"))
    parser.add_argument("--size", type=int, default=1024 * MIB)
    parser.add_argument("--runs", type=int, default=7, help="measured rounds per direction")
    parser.add_argument("--server-cpu", default="7")
    parser.add_argument("--client-cpus", default="5,6")
    parser.add_argument("--script-cpu", default="4")
    parser.add_argument("--workdir", default="/dev/shm" if os.path.isdir("/dev/shm") else None)
    args = parser.parse_args()
    args.build = Path(args.build).resolve()
    client = Path(args.build) / "tests/bench/http_transfer_bench"
    server_binary = Path(args.build) / "tests/bench/transfer_bench_server"
    for binary in (client, server_binary):
        if not binary.exists():
            sys.exit(f"{binary} not found: build the bench preset first")
    if not shutil.which("curl"):
        sys.exit("curl not found")
    os.sched_setaffinity(0, {int(c) for c in args.script_cpu.split(",")})

    work = Path(tempfile.mkdtemp(prefix="velto-transfer-bench-", dir=args.workdir))
    server = None
    try:
        paths = certs.generate(work / "certs")
        block = os.urandom(BLOCK)
        block_file = work / "block.bin"
        block_file.write_bytes(block)
        source = work / "upload.bin"
        with open(source, "wb") as f:
            left = args.size
            while left:
                f.write(block[:min(BLOCK, left)])
                left -= min(BLOCK, left)
        expected_sha = repeated_sha256(block, args.size)
        sha256_file(source)  # read once: the file cache is warm for both clients

        server = Server(server_binary, args.server_cpu, work, paths, block_file, args.size)
        host = f"localhost:{server.port}"
        url = f"https://{host}"
        ca = str(paths["ca.crt"])
        env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
        pin = ["taskset", "-c", args.client_cpus]
        curl = pin + ["curl", "-sS", "--fail", "--http1.1", "--cacert", ca, "-H", "Authorization: Bearer bench-token"]
        commands = {
            "upload": {
                "velto": pin + [str(client), host, ca, "upload", str(source)],
                "curl": curl + ["-F", f"file=@{source};type=application/octet-stream", "-F", "label=bench",
                                "-o", os.devnull, url + UPLOAD_PATH],
            },
            "download": {
                "velto": pin + [str(client), host, ca, "download", DOWNLOAD_PATH.lstrip("/"), str(work / "velto.out")],
                "curl": curl + ["-o", str(work / "curl.out"), url + DOWNLOAD_PATH],
            },
        }
        outputs = {"velto": work / "velto.out", "curl": work / "curl.out"}

        def one(direction, who, verify):
            wall, peak = run(commands[direction][who], env)
            records = server.records()
            if len(records) != 1:
                raise RuntimeError(f"{who} {direction}: the server saw {len(records)} requests")
            record = records[0]
            if direction == "upload":
                if record["status"] != 201 or record.get("part_bytes") != args.size:
                    raise RuntimeError(f"{who} upload: the server received {record}")
                if verify and record.get("part_sha256") != expected_sha:
                    raise RuntimeError(f"{who} upload: the file part's SHA-256 differs")
            else:
                out = outputs[who]
                if record["sent_bytes"] != args.size or out.stat().st_size != args.size:
                    raise RuntimeError(f"{who} download: {out.stat().st_size} bytes written")
                if verify and sha256_file(out) != expected_sha:
                    raise RuntimeError(f"{who} download: the file's SHA-256 differs")
                out.unlink()
            return wall, peak, record

        results = {}
        tls = set()
        for direction in ("upload", "download"):
            samples = {"velto": [], "curl": []}
            peaks = {"velto": [], "curl": []}
            loads = []
            # Unmeasured warm-up, checked by hash (the server hashes the first
            # two uploads).
            for who in ("velto", "curl"):
                one(direction, who, verify=True)
            for i in range(args.runs):
                order = ("velto", "curl") if i % 2 == 0 else ("curl", "velto")
                for who in order:
                    wall, peak, record = one(direction, who, verify=False)
                    samples[who].append(wall)
                    peaks[who].append(peak)
                    loads.append(record["cpu_s"] / record["wall_s"])
                    tls.add(f"{record['tls']} {record['cipher']}")
            results[direction] = (samples, peaks, loads)

        size_mib = args.size / MIB
        print(f"{size_mib:.0f} MiB each way; {args.runs} measured rounds after one warm-up per client, "
              f"first client alternating; cold process and TLS connection per run, warm file cache, warm server")
        print(f"cores: server {args.server_cpu}, clients {args.client_cpus}, script {args.script_cpu}; "
              f"TLS: {', '.join(sorted(tls))}; files in {work.parent}")
        print(f"load average: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
        print(f"\n{'transfer':<9} {'client':<6} {'median s':>9} {'min..max s':>15} {'±':>6} {'MiB/s':>7} "
              f"{'velto/curl':>10} {'peak MiB':>9}")
        failed = False
        for direction, (samples, peaks, loads) in results.items():
            velto_median = statistics.median(samples["velto"])
            curl_median = statistics.median(samples["curl"])
            ratio = curl_median / velto_median
            for who in ("velto", "curl"):
                median, low, high, half = summary(samples[who])
                print(f"{direction:<9} {who:<6} {median:>9.3f} {low:>7.3f}..{high:<7.3f} {half * 100:>5.1f}% "
                      f"{size_mib / median:>7.0f} {(f'{ratio:.2f}' if who == 'velto' else ''):>10} "
                      f"{max(peaks[who]):>9.1f}")
            print(f"{'':<9} server CPU per transfer: median {statistics.median(loads) * 100:.0f}% of one core "
                  f"(max {max(loads) * 100:.0f}%)")
            failed |= ratio < THROUGHPUT_GOAL or max(peaks["velto"]) >= MEMORY_GOAL_MIB
        print("velto/curl: curl's median time over velto's (above 1: velto is faster)")
        print(f"goals: ratio >= {THROUGHPUT_GOAL}, client peak < {MEMORY_GOAL_MIB} MiB: "
              f"{'missed' if failed else 'met'}")
        return 1 if failed else 0
    finally:
        if server:
            server.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
