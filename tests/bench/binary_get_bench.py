#!/usr/bin/python3
"""Downloads one large binary image (1 GiB by default) with
`velto binary get <uuid> --file` and with curl from the same URL, with the same
CA and token, against the fake device on 127.0.0.1, which streams the image
from a file. After one unmeasured warm-up round, runs are interleaved and
alternate which contender goes first. The device, the contenders and this
script run on cores of their own (--device-cpus, --client-cpus,
--script-cpu).

Reports, per contender, the median and the spread (min .. max) of wall time,
the throughput and the highest peak resident memory, and velto's throughput
relative to curl's.

Not a timed test: run it by hand after building the bench preset.

  tests/bench/binary_get_bench.py [--velto PATH] [--size BYTES] [--runs N] [--out-dir DIR]

The image the device serves and the downloaded files are in --out-dir, by
default /dev/shm when it is there, so that neither the disk's reads nor its
write-back is what is measured.

Goals: velto at least 0.9 of curl's throughput, velto's peak memory under 64 MiB.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

import bench_table  # noqa: E402
from harness import FakeDevice, certs  # noqa: E402
from http_transfer_bench import run, sha256_file  # noqa: E402  (the timed child and its peak memory)
from server import generated_chunks  # noqa: E402

MIB = 1024 * 1024
TOKEN = bench_table.TOKEN
IMAGE = "6c000000-0000-4000-8000-00000000000c"
IMAGE_PATH = f"/v1/dut/binary-images/{IMAGE}"
THROUGHPUT_GOAL = 0.9
MEMORY_GOAL_MIB = 64


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--velto", default=str(ROOT / "build/bench/app/velto"))
    parser.add_argument("--size", type=int, default=1024 * MIB)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--out-dir", default="/dev/shm" if os.path.isdir("/dev/shm") else None)
    bench_table.add_cpu_arguments(parser)
    args = parser.parse_args()
    args.velto = str(Path(args.velto).resolve())
    if not Path(args.velto).exists():
        sys.exit(f"{args.velto} not found: build the bench preset first")
    if not shutil.which("curl"):
        sys.exit("curl not found")
    os.sched_setaffinity(0, bench_table.cpu_set(args.script_cpu))

    work = Path(tempfile.mkdtemp(prefix="velto-binary-get-bench-", dir=args.out_dir))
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
        env = bench_table.velto_env(home)
        ca = str(paths["ca.crt"])
        velto_out, curl_out = work / "velto.out", work / "curl.out"
        with bench_table.OnCpus(args.device_cpus, args.script_cpu):
            device = FakeDevice(paths["ca.crt"].parent, work / "device", scenario=scenario)
            device.start()
        try:
            commands = {
                "velto": [args.velto, "--root-ca", ca, "--hostname", device.hostname,
                          "binary", "get", "--uuid", IMAGE, "--file", str(velto_out)],
                "curl": ["curl", "-sS", "--fail", "--cacert", ca, "-H", f"Authorization: Bearer {TOKEN}",
                         "-o", str(curl_out), f"https://{device.hostname}{IMAGE_PATH}"],
            }
            times = {"velto": [], "curl": []}
            peaks = {"velto": [], "curl": []}
            for index in range(args.runs + 1):
                order = ["velto", "curl"] if index % 2 == 0 else ["curl", "velto"]
                for name in order:
                    # Each run writes a new file, as the first one did.
                    (velto_out if name == "velto" else curl_out).unlink(missing_ok=True)
                    elapsed, peak = run(bench_table.pinned(args.client_cpus, commands[name]), env)
                    if index > 0:  # the first round warms the page cache and the device
                        times[name].append(elapsed)
                        peaks[name].append(peak)
            # What velto printed, from one more run outside the timing.
            velto_out.unlink(missing_ok=True)
            shown = subprocess.run(commands["velto"], env=env, capture_output=True, check=True).stdout.decode()
            if shown != "{}\n":
                sys.exit(f"velto printed {shown!r}")
            expected = sha256_file(image)
            for name, out in (("velto", velto_out), ("curl", curl_out)):
                if os.path.getsize(out) != args.size or sha256_file(out) != expected:
                    sys.exit(f"{name}: the downloaded file differs from the image")
        finally:
            device.stop()

        size_mib = args.size / MIB
        print(f"binary get of {size_mib:.0f} MiB, {args.runs} runs each after one warm-up, interleaved, "
              f"first alternating")
        return bench_table.report(times, peaks, size_mib, "curl", THROUGHPUT_GOAL, MEMORY_GOAL_MIB)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
