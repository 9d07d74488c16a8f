#!/usr/bin/python3
"""Downloads one large binary image (1 GiB by default) with
`velto binary get <uuid> --file` and with curl from the same URL, with the same
CA and token, against the fake device on 127.0.0.1, which streams the image
from a file. Runs are interleaved and alternate which contender goes first.

Reports, per contender, the median and the spread (min .. max) of wall time
and throughput, velto's throughput relative to curl's, and velto's peak
resident memory.

Not a timed test: run it by hand after building the bench preset.

  tests/bench/binary_get_bench.py [--velto PATH] [--size BYTES] [--runs N] [--out-dir DIR]

The downloaded files go to --out-dir, by default /dev/shm when it is there, so
that the disk's write-back is not what is measured.

Goals: velto at least 0.9 of curl's throughput, velto's peak memory under 64 MiB.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

from harness import FakeDevice, certs  # noqa: E402
from http_transfer_bench import run, sha256_file  # noqa: E402  (the timed child and its peak memory)
from server import generated_chunks  # noqa: E402

MIB = 1024 * 1024
TOKEN = "bench-token"
IMAGE = "6c000000-0000-4000-8000-00000000000c"
IMAGE_PATH = f"/v1/dut/binary-images/{IMAGE}"
THROUGHPUT_GOAL = 0.9
MEMORY_GOAL_MIB = 64


def spread(values, fmt):
    return f"{fmt(statistics.median(values))} ({fmt(min(values))} .. {fmt(max(values))})"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--velto", default=str(ROOT / "build/bench/app/velto"))
    parser.add_argument("--size", type=int, default=1024 * MIB)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--out-dir", default="/dev/shm" if os.path.isdir("/dev/shm") else None)
    args = parser.parse_args()
    if not Path(args.velto).exists():
        sys.exit(f"{args.velto} not found: build the bench preset first")
    if not shutil.which("curl"):
        sys.exit("curl not found")

    work = Path(tempfile.mkdtemp(prefix="velto-binary-get-bench-"))
    out_dir = None
    try:
        paths = certs.generate(work / "certs")
        image = work / "image.bin"
        with open(image, "wb") as f:
            for chunk in generated_chunks(args.size, 4 * MIB):
                f.write(chunk)
        # velto opens the event stream too (it has a token): keep it open and quiet.
        scenario = {"routes": [{"method": "GET", "path": IMAGE_PATH, "status": 200, "body_file": str(image)}],
                    "ws": {"actions": [], "hold": 600}}
        home = work / "home"
        home.mkdir()
        env = {k: v for k, v in os.environ.items()
               if "proxy" not in k.lower() and not k.startswith("VELTO_")}
        env.update(HOME=str(home), VELTO_CONFIG_PATH=str(home / "config.toml"), VELTO_API_TOKEN=TOKEN,
                   NO_PROXY="localhost,127.0.0.1")
        ca = str(paths["ca.crt"])
        out_dir = Path(tempfile.mkdtemp(prefix="velto-binary-get-bench-", dir=args.out_dir))
        velto_out, curl_out = out_dir / "velto.out", out_dir / "curl.out"
        with FakeDevice(paths["ca.crt"].parent, work / "device", scenario=scenario) as device:
            commands = {
                "velto": [args.velto, "--root-ca", ca, "--hostname", device.hostname,
                          "binary", "get", "--uuid", IMAGE, "--file", str(velto_out)],
                "curl": ["curl", "-sS", "--fail", "--cacert", ca, "-H", f"Authorization: Bearer {TOKEN}",
                         "-o", str(curl_out), f"https://{device.hostname}{IMAGE_PATH}"],
            }
            times = {"velto": [], "curl": []}
            peaks = []
            for index in range(args.runs):
                order = ["velto", "curl"] if index % 2 == 0 else ["curl", "velto"]
                for name in order:
                    # Each run writes a new file, as the first one did.
                    (velto_out if name == "velto" else curl_out).unlink(missing_ok=True)
                    elapsed, peak = run(commands[name], env)
                    times[name].append(elapsed)
                    if name == "velto":
                        peaks.append(peak)
            # What velto printed, from one more run outside the timing.
            velto_out.unlink(missing_ok=True)
            shown = subprocess.run(commands["velto"], env=env, capture_output=True, check=True).stdout.decode()
            if shown != "{}\n":
                sys.exit(f"velto printed {shown!r}")
            expected = sha256_file(image)
            for name, out in (("velto", velto_out), ("curl", curl_out)):
                if os.path.getsize(out) != args.size or sha256_file(out) != expected:
                    sys.exit(f"{name}: the downloaded file differs from the image")

        size_mib = args.size / MIB
        print(f"binary get of {size_mib:.0f} MiB, {args.runs} runs each, interleaved")
        print(f"{'':<6} {'wall s, median (min .. max)':<32} {'MiB/s, median (min .. max)':<32}")
        for name in ("velto", "curl"):
            rates = [size_mib / t for t in times[name]]
            print(f"{name:<6} {spread(times[name], lambda v: f'{v:.2f}'):<32} "
                  f"{spread(rates, lambda v: f'{v:.0f}'):<32}")
        ratio = statistics.median(times["curl"]) / statistics.median(times["velto"])
        pair_ratios = [c / v for v, c in zip(times["velto"], times["curl"])]
        print(f"velto/curl throughput: {ratio:.2f} (per pair: {spread(pair_ratios, lambda v: f'{v:.2f}')})")
        print(f"velto peak RSS: {spread(peaks, lambda v: f'{v:.1f}')} MiB")
        met = ratio >= THROUGHPUT_GOAL and max(peaks) < MEMORY_GOAL_MIB
        print(f"goals: ratio >= {THROUGHPUT_GOAL}, peak < {MEMORY_GOAL_MIB} MiB: {'met' if met else 'missed'}")
        return 0 if met else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
        if out_dir is not None:
            shutil.rmtree(out_dir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
