#!/usr/bin/python3
"""Prints one large run listing with `velto script-run get` and fetches the same
body with curl, with the same CA and token, against the fake device on
127.0.0.1, which serves the body from a file. Both write to /dev/null.

Two listings: `-a -l`, the script runs with their metadata (about 30 MB by
default), and `-a`, the run UUIDs alone (about 27 MB). Runs are interleaved,
alternate which contender goes first and follow one warm-up run of each; the
device, the contenders and this script run on cores of their own.

Reports, per listing and contender, the median and the spread (min .. max)
of wall time, velto's time relative to curl's and its peak resident memory
against the body's size.

Not a timed test: run it by hand after building the bench preset.

  tests/bench/listing_bench.py [--velto PATH] [--baseline PATH] [--size BYTES]
                               [--runs N] [--device-cpus LIST] [--client-cpus LIST]
                               [--script-cpu N]

`--baseline` adds another velto (an older build) as a third contender, in
the same rounds, so a change is measured side by side with curl.

Goals: velto within 1.5 times curl's time, velto's peak at most the body
plus 32 MiB.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import uuid
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(ROOT / "tests" / "bench"))

import bench_table  # noqa: E402
from harness import FakeDevice, certs  # noqa: E402
from http_transfer_bench import run  # noqa: E402  (the timed child and its peak memory)

MIB = 1024 * 1024
TOKEN = bench_table.TOKEN
PATH = "/v1/test-script-runs"
TIME_GOAL = 1.5
MEMORY_GOAL_MIB = 32


def run_uuid(index):
    return str(uuid.UUID(int=(index * 0x9E3779B97F4A7C15 + 0x1234) % (1 << 128), version=4))


def script_run(index):
    return {"uuid": run_uuid(index), "startRequestUuid": run_uuid(index + 1 << 40),
            "testScriptUuid": run_uuid(index % 97 + 1 << 60), "testScriptSha256": f"{index:064x}",
            "testScriptVersion": f"1.{index % 10}", "testScriptModificationCount": index % 5,
            "startTime": "2026-01-02T03:04:05Z", "finishTime": "2026-01-02T03:05:06.250Z",
            "result": "pass", "wasRunAsTestCaseScript": index % 2 == 0}


def write_listing(path, kind, size):
    """Writes a listing body of about `size` bytes; returns its parsed form."""
    if kind == "metadata":
        one = len(json.dumps({run_uuid(0): script_run(0)})) + 1
        records = {}
        for index in range(max(1, size // one)):
            record = script_run(index)
            records[record["uuid"]] = record
        listing = {"testScriptRuns": records}
    else:
        listing = {"testScriptRunsUuids": [run_uuid(i) for i in range(max(1, size // 40))]}
    path.write_text(json.dumps(listing))
    return listing


def printed(listing):
    """The listing as velto prints it, for comparison as parsed JSON: UUID
    lists in ascending order (maps compare without order anyway)."""
    return {key: sorted(value) if isinstance(value, list) else value for key, value in listing.items()}


def spread(values, fmt):
    return f"{fmt(statistics.median(values))} ({fmt(min(values))} .. {fmt(max(values))})"


def measure(name, args, commands, env, body_mib):
    names = list(commands)
    times = {contender: [] for contender in names}
    peaks = {contender: [] for contender in names}
    for contender in names:  # warm-up: page cache, device, libraries
        run(commands[contender], env)
    for index in range(args.runs):
        # Each contender goes first in turn.
        shift = index % len(names)
        for contender in names[shift:] + names[:shift]:
            elapsed, peak = run(commands[contender], env)
            times[contender].append(elapsed)
            peaks[contender].append(peak)
    print(f"{name}: body {body_mib:.1f} MiB, {args.runs} runs each, interleaved")
    print(f"{'':<9} {'wall s, median (min .. max)':<30} {'peak MiB, median (min .. max)':<30}")
    for contender in names:
        print(f"{contender:<9} {spread(times[contender], lambda v: f'{v:.3f}'):<30} "
              f"{spread(peaks[contender], lambda v: f'{v:.1f}'):<30}")
    for contender in (c for c in names if c != "curl"):
        ratio = statistics.median(times[contender]) / statistics.median(times["curl"])
        pairs = [v / c for v, c in zip(times[contender], times["curl"])]
        print(f"{contender}/curl time: {ratio:.2f} (per pair: {spread(pairs, lambda v: f'{v:.2f}')})")
    ratio = statistics.median(times["velto"]) / statistics.median(times["curl"])
    peak = max(peaks["velto"])
    print(f"velto peak over the body: {peak - body_mib:+.1f} MiB ({peak / body_mib:.2f}x)")
    met = ratio <= TIME_GOAL and peak <= body_mib + MEMORY_GOAL_MIB
    print(f"goals: time <= {TIME_GOAL}x curl, peak <= body + {MEMORY_GOAL_MIB} MiB: {'met' if met else 'missed'}")
    return met


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--velto", default=str(ROOT / "build/bench/app/velto"))
    parser.add_argument("--baseline", help="another velto, measured in the same rounds")
    parser.add_argument("--size", type=int, default=30 * 1000 * 1000)
    parser.add_argument("--runs", type=int, default=7)
    bench_table.add_cpu_arguments(parser)
    args = parser.parse_args()
    if not Path(args.velto).exists():
        sys.exit(f"{args.velto} not found: build the bench preset first")
    if args.baseline and not Path(args.baseline).exists():
        sys.exit(f"{args.baseline} not found")
    for tool in ("curl", "taskset"):
        if not shutil.which(tool):
            sys.exit(f"{tool} not found")

    os.sched_setaffinity(0, bench_table.cpu_set(args.script_cpu))
    work = Path(tempfile.mkdtemp(prefix="velto-listing-bench-"))
    try:
        paths = certs.generate(work / "certs")
        home = work / "home"
        home.mkdir()
        env = bench_table.velto_env(home)
        ca = str(paths["ca.crt"])
        met = True
        for kind, flags, size in (("metadata", ["-a", "-l"], args.size), ("uuids", ["-a"], args.size * 9 // 10)):
            body = work / f"{kind}.json"
            listing = write_listing(body, kind, size)
            # velto opens the event stream too (it has a token): keep it open and quiet.
            scenario = {"routes": [{"method": "GET", "path": PATH, "status": 200, "body_file": str(body),
                                    "headers": [["Content-Type", "application/json"]]}],
                        "ws": {"actions": [], "hold": 600}}
            with bench_table.OnCpus(args.device_cpus, args.script_cpu):
                device = FakeDevice(paths["ca.crt"].parent, work / f"device-{kind}", scenario=scenario).start()
            try:
                velto_args = ["--root-ca", ca, "--hostname", device.hostname, "script-run", "get", *flags]
                commands = {
                    "velto": bench_table.pinned(args.client_cpus, [args.velto, *velto_args]),
                    "curl": bench_table.pinned(args.client_cpus, [
                        "curl", "-sS", "--fail", "--cacert", ca, "-H", f"Authorization: Bearer {TOKEN}", "-o",
                        "/dev/null", f"https://{device.hostname}{PATH}?metadata="
                        + ("extended" if kind == "metadata" else "none")]),
                }
                if args.baseline:
                    commands["baseline"] = bench_table.pinned(args.client_cpus, [args.baseline, *velto_args])
                # What each velto prints, from one more run outside the timing.
                for contender in (c for c in commands if c != "curl"):
                    shown = subprocess.run(commands[contender], env=env, capture_output=True, check=True).stdout
                    if json.loads(shown) != printed(listing):
                        sys.exit(f"{contender} printed another listing than the device sent ({kind})")
                met = measure(f"script-run get {' '.join(flags)}", args, commands, env,
                              body.stat().st_size / MIB) and met
            finally:
                device.stop()
            print()
        return 0 if met else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
