#!/usr/bin/python3
"""Runs the JSON reading benchmarks (json_read_bench, records_read_bench) warm
and cold, and prints for each contender the median, the spread and velto's
speed relative to it.

  warm  Google Benchmark in one process: every contender warmed up first
        (--benchmark_min_warmup_time), then repeated, the repetitions of all
        contenders in random interleaved order; each repetition's mean time
        per read is one sample.
  cold  the first and only read of a fresh process (page faults, first
        allocations, the parser's buffers), one process per sample; the order
        of the contenders turns from round to round.

velto's reader, simdjson's on-demand API decoding into the same records (when
the build found simdjson) and nlohmann's parse into its own tree (no records).
Every process is pinned to one core (--cpu). Not a timed test: run it by hand
after building the bench preset, on a quiet machine if possible.

  tests/bench/json_bench.py [--build DIR] [--cpu N] [--repetitions N] [--cold-runs N]
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
BENCHES = ("records_read_bench", "json_read_bench")
VELTO = "velto_read"
ORDER = [VELTO, "simdjson_ondemand_read", "nlohmann_parse"]


def pinned(cpu, command):
    return ["taskset", "-c", str(cpu), *command]


def spread(samples):
    """(median, min, max, relative half-range) of a list of seconds."""
    median = statistics.median(samples)
    low, high = min(samples), max(samples)
    return median, low, high, (high - low) / 2 / median


def warm(binary, cpu, repetitions, warmup):
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run(pinned(cpu, [
            str(binary), f"--benchmark_repetitions={repetitions}", "--benchmark_enable_random_interleaving=true",
            f"--benchmark_min_warmup_time={warmup}", f"--benchmark_out={out.name}", "--benchmark_out_format=json",
            "--benchmark_report_aggregates_only=false"]), check=True, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        report = json.load(open(out.name))
    samples = {}
    for b in report["benchmarks"]:
        if b.get("run_type") != "iteration" or b.get("error_occurred"):
            continue
        name = b["run_name"].removeprefix("BM_")
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        samples.setdefault(name, []).append(b["real_time"] * scale)
    return samples, report.get("context", {})


def cold(binary, cpu, runs):
    names = subprocess.run([str(binary), "--list"], check=True, capture_output=True, text=True).stdout.split()
    samples = {name: [] for name in names}
    for i in range(runs):
        # Rotate, and reverse every other round: each contender runs first,
        # last and between as often as the others.
        order = names[i % len(names):] + names[:i % len(names)]
        if i % 2:
            order.reverse()
        for name in order:
            out = subprocess.run(pinned(cpu, [str(binary), "--cold", name]), check=True, capture_output=True,
                                 text=True).stdout.split()
            samples[name].append(float(out[1]))
    return samples


def table(title, samples, body_mb):
    print(f"\n{title}")
    print(f"  {'contender':<24} {'median ms':>10} {'min..max ms':>19} {'±':>6} {'MB/s':>8} {'velto speed / its':>18}")
    velto = statistics.median(samples[VELTO]) if VELTO in samples else None
    for name, s in sorted(samples.items(), key=lambda item: ORDER.index(item[0]) if item[0] in ORDER else 99):
        median, low, high, half = spread(s)
        ratio = f"{median / velto:.2f}x" if velto else "-"
        print(f"  {name:<24} {median * 1e3:>10.1f} {low * 1e3:>8.1f}..{high * 1e3:<9.1f} {half * 100:>5.1f}% "
              f"{body_mb / median:>8.1f} {ratio:>18}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build/bench"))
    parser.add_argument("--cpu", type=int, default=4, help="the core every benchmark process is pinned to")
    parser.add_argument("--repetitions", type=int, default=15, help="warm repetitions per contender")
    parser.add_argument("--warmup", type=float, default=1.0, help="warm-up seconds per contender")
    parser.add_argument("--cold-runs", type=int, default=15, help="fresh processes per contender")
    parser.add_argument("--bench", action="append", choices=BENCHES, help="only these (repeatable)")
    args = parser.parse_args()

    print(f"pinned to core {args.cpu}; load average before: {' '.join(map(str, os.getloadavg()))}")
    for bench in args.bench or BENCHES:
        binary = Path(args.build) / "tests/bench" / bench
        if not binary.exists():
            sys.exit(f"{binary} not found: build the bench preset first")
        body_mb = body_size_mb(binary)
        samples, context = warm(binary, args.cpu, args.repetitions, args.warmup)
        cold_samples = cold(binary, args.cpu, args.cold_runs)
        print(f"\n== {bench}: body {body_mb:.1f} MB; simdjson: {context.get('simdjson', 'not built')}")
        table(f"warm: {args.repetitions} interleaved repetitions after {args.warmup} s warm-up each", samples,
              body_mb)
        table(f"cold: first read of a fresh process, {args.cold_runs} processes each, order rotated", cold_samples,
              body_mb)
    print(f"\nload average after: {' '.join(map(str, os.getloadavg()))}")
    print("velto speed / its: the contender's median time over velto's (above 1: velto is faster)")
    return 0


def body_size_mb(binary):
    out = subprocess.run([str(binary), "--body-size"], check=True, capture_output=True, text=True).stdout
    return int(out) / 1e6


if __name__ == "__main__":
    sys.exit(main())
