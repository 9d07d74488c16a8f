#!/usr/bin/python3
"""Uploads one large binary image (1 GiB by default) with `velto binary add`
and, in the same run, the same multipart form with curl to the same endpoint
of the fake device on 127.0.0.1, and reports throughput and peak memory of
both.

Not a timed test: run it by hand after building the bench preset.

  tests/bench/binary_add_bench.py [--velto PATH] [--size BYTES] [--runs N] [--dir DIR]

The two uploads take turns, after one warm-up each, and the one that goes
first alternates, so that both read the file from the page cache and meet
the device under the same load. The device, the contenders and this script
run on cores of their own (--device-cpus, --client-cpus, --script-cpu). velto goes the whole way: it opens the event
stream, uploads, and waits for the device's added event and completion,
which the device sends as soon as it has answered the upload. curl sends the
same parts (the file with the path as typed as its file name and the
octet-stream type, then the label) with the same bearer token.

Reported: the median time of each and the spread (lowest to highest),
throughput from the median, the ratio of curl's median time to velto's, and
the highest peak resident size seen.

Goals: at least 0.9 of curl's throughput, velto's peak memory under 64 MiB.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import bench_table  # noqa: E402
from bundle_bench import MIB, ROOT  # noqa: E402  (also puts tests/e2e on the path)
from harness import FakeDevice, certs  # noqa: E402
from server import generated_chunks  # noqa: E402

IMAGES_PATH = "/v1/dut/binary-images"
REQUEST = "b1000000-0000-4000-8000-0000000000be"
ADDED = "b3000000-0000-4000-8000-0000000000be"
THROUGHPUT_GOAL = 0.9
MEMORY_GOAL_MIB = 64


def run(command, env, cwd):
    """Runs a command under /usr/bin/time; returns (wall seconds, peak RSS in MiB).

    time(1) forks itself to start the command, so the peak is the command's
    own, and nothing polls the process while it runs."""
    report = Path(cwd) / "time.out"
    start = time.monotonic()
    done = subprocess.run(["/usr/bin/time", "-o", str(report), "-f", "%M", *command], env=env, cwd=cwd,
                          capture_output=True)
    elapsed = time.monotonic() - start
    if done.returncode != 0:
        raise RuntimeError(f"{command[0]} failed ({done.returncode}): {done.stderr.decode(errors='replace')}")
    return elapsed, int(report.read_text().split()[-1]) / 1024


def scenario():
    """Answers the upload and, once it is answered, announces its result."""
    command = {"DUTAddBinaryImage": {"requestUuid": REQUEST, "filename": "image.bin", "label": "bench",
                                     "version": None}}
    return {
        "routes": [{"method": "POST", "path": IMAGES_PATH, "status": 201, "record_body": False,
                    "json": {"requestUuid": REQUEST}}],
        "ws": {"actions": [
            {"wait_request": {"method": "POST", "path": IMAGES_PATH, "count": 1, "timeout": 600}},
            {"json": {"eventType": "binaryImagesAdded", "requestUuid": REQUEST, "binaryImageUuids": [ADDED]}},
            {"json": {"eventType": "commandCompleted", "command": command, "result": {"success": "ok"}}},
        ], "hold": 600},
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--velto", default=str(ROOT / "build/bench/app/velto"))
    parser.add_argument("--size", type=int, default=1024 * MIB)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--dir", default=None, help="where to put the image (default: a new temporary directory)")
    bench_table.add_cpu_arguments(parser)
    args = parser.parse_args()
    # The contenders run in the work folder: a relative path names a file here.
    args.velto = str(Path(args.velto).resolve())
    if not Path(args.velto).exists():
        sys.exit(f"{args.velto} not found: build the bench preset first")
    os.sched_setaffinity(0, bench_table.cpu_set(args.script_cpu))
    curl = shutil.which("curl")
    if not curl:
        sys.exit("curl not found")

    work = Path(tempfile.mkdtemp(prefix="velto-binary-add-bench-", dir=args.dir))
    device = None
    try:
        image = work / "image.bin"
        with open(image, "wb") as f:
            for chunk in generated_chunks(args.size, 4 * MIB):
                f.write(chunk)
        paths = certs.generate(work / "certs")
        device = FakeDevice(paths["ca.crt"].parent, work / "device", scenario=scenario(), lifetime=7200)
        with bench_table.OnCpus(args.device_cpus, args.script_cpu):
            device.start()
        ca = str(paths["ca.crt"])
        env = bench_table.velto_env(work, device.hostname)

        # Both name the file as typed, relative to the working directory.
        velto_cmd = [args.velto, "--root-ca", ca, "binary", "add", "-l", "bench", "-f", image.name]
        curl_cmd = [curl, "-sS", "--fail", "--cacert", ca, "-H", f"Authorization: Bearer {bench_table.TOKEN}",
                    "-F", f"file=@{image.name};type=application/octet-stream", "-F", "label=bench",
                    "-o", os.devnull, f"https://{device.hostname}{IMAGES_PATH}"]
        expected = json.dumps({"BinaryImagesAdded": {"requestUuid": REQUEST, "eventType": "binaryImagesAdded",
                                                      "binaryImageUuids": [ADDED]}}, indent=2) + "\n"

        times = {"velto": [], "curl": []}
        peaks = {"velto": [], "curl": []}
        for i in range(args.runs + 1):
            order = [("velto", velto_cmd), ("curl", curl_cmd)]
            if i % 2:
                order.reverse()
            for name, command in order:
                device.load(scenario())  # a fresh record, and the event stream's wait counts from one
                elapsed, peak = run(bench_table.pinned(args.client_cpus, command), env, work)
                [entry] = device.requests()
                parts = entry.get("parts", [])
                if "multipart_error" in entry or [(p["name"], p["size"]) for p in parts] != [
                        ("file", args.size), ("label", 5)]:
                    sys.exit(f"{name}: the device received other parts: {parts} {entry.get('multipart_error')}")
                if i > 0:  # the first round warms the page cache
                    times[name].append(elapsed)
                    peaks[name].append(peak)
        # The printed reply of one more velto run, checked outside the timing.
        device.load(scenario())
        shown = subprocess.run(velto_cmd, env=env, cwd=work, capture_output=True, check=True).stdout.decode()
        if shown != expected:
            sys.exit(f"velto printed {shown!r}, not the added event")

        size_mib = args.size / MIB
        print(f"{size_mib:.0f} MiB image, {args.runs} runs each after one warm-up, taking turns, first alternating")
        return bench_table.report(times, peaks, size_mib, "curl", THROUGHPUT_GOAL, MEMORY_GOAL_MIB)
    finally:
        if device is not None:
            device.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
