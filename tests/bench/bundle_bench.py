#!/usr/bin/python3
"""Builds a test-suite bundle of about 1 GiB of binaries with `velto suite
build` and, in the same run, an archive of the same files with GNU tar, and
reports throughput and peak memory of both.

Not a timed test: run it by hand after building the bench preset.

  tests/bench/bundle_bench.py [--velto PATH] [--size BYTES] [--files N] [--runs N] [--dir DIR]

The two builds take turns, after one warm-up each, and the one that goes
first alternates, so that both read the files from the page cache and write
to the same file system under the same load. The device, the contenders and
this script run on cores of their own (--device-cpus, --client-cpus,
--script-cpu). Reported: the median time of each and the spread (lowest to highest),
throughput from the median, the ratio of tar's median time to velto's, and
the highest peak resident size seen.

Goals: at least 0.9 of tar's throughput, velto's peak memory under 32 MiB.
"""

import argparse
import os
import shutil
import sys
import tarfile
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

import bench_table  # noqa: E402
from http_transfer_bench import run  # noqa: E402  (the timed child and its peak memory)
from harness import FakeDevice, certs  # noqa: E402

MIB = 1024 * 1024
THROUGHPUT_GOAL = 0.9
MEMORY_GOAL_MIB = 32


def make_files(directory, size, count):
    """`count` files of together `size` bytes, of bytes that do not repeat
    within a file's first MiB."""
    block = os.urandom(MIB)
    names = []
    each = size // count
    for i in range(count):
        name = f"fw{i:02d}.bin"
        with open(directory / name, "wb") as f:
            left = each
            n = 0
            while left > 0:
                piece = block[: min(left, MIB)]
                f.write(piece if n % 2 == 0 else piece[::-1])
                left -= len(piece)
                n += 1
        names.append(name)
    return names


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--velto", default=str(ROOT / "build/bench/app/velto"))
    parser.add_argument("--size", type=int, default=1024 * MIB)
    parser.add_argument("--files", type=int, default=8)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--dir", default=None, help="where to put the files (default: a new temporary directory)")
    bench_table.add_cpu_arguments(parser)
    args = parser.parse_args()
    # The contenders run in the work folder: a relative path names a file here.
    args.velto = str(Path(args.velto).resolve())
    if not Path(args.velto).exists():
        sys.exit(f"{args.velto} not found: build the bench preset first")
    os.sched_setaffinity(0, bench_table.cpu_set(args.script_cpu))
    tar = shutil.which("tar")
    if not tar:
        sys.exit("tar not found")

    work = Path(tempfile.mkdtemp(prefix="velto-bundle-bench-", dir=args.dir))
    device = None
    try:
        files = work / "files"
        files.mkdir()
        names = make_files(files, args.size, args.files)
        total = sum(os.path.getsize(files / n) for n in names)
        # The build itself never talks to the device; the program opens its
        # event stream all the same, so a fake device holds one open.
        paths = certs.generate(work / "certs")
        device = FakeDevice(paths["ca.crt"].parent, work / "device", scenario={"ws": {"actions": [], "hold": 600}})
        with bench_table.OnCpus(args.device_cpus, args.script_cpu):
            device.start()
        env = bench_table.velto_env(work, device.hostname)

        velto_out = work / "velto.tar"
        tar_out = work / "gnu.tar"
        velto_cmd = [args.velto, "--root-ca", str(paths["ca.crt"]), "suite", "build", "-l", "bench", "-o",
                     str(velto_out), "--binaries", *[str(files / n) for n in names]]
        tar_cmd = [tar, "-cf", str(tar_out), "-C", str(files), *names]

        times = {"velto": [], "tar": []}
        peaks = {"velto": [], "tar": []}
        for i in range(args.runs + 1):
            order = [("velto", velto_cmd, velto_out), ("tar", tar_cmd, tar_out)]
            if i % 2:
                order.reverse()
            for name, command, out in order:
                out.unlink(missing_ok=True)
                elapsed, peak = run(bench_table.pinned(args.client_cpus, command), env, work)
                if i > 0:  # the first round warms the page cache
                    times[name].append(elapsed)
                    peaks[name].append(peak)

        with tarfile.open(velto_out) as archive:
            members = archive.getmembers()
            if [m.name for m in members] != ["spec.yaml", *names] or any(
                    m.size != os.path.getsize(files / m.name) for m in members[1:]):
                sys.exit("the bundle does not hold the files")

        size_mib = total / MIB
        print(f"{total / MIB:.0f} MiB in {len(names)} files, {args.runs} runs each after one warm-up, taking turns, "
              f"first alternating")
        return bench_table.report(times, peaks, size_mib, "tar", THROUGHPUT_GOAL, MEMORY_GOAL_MIB)
    finally:
        if device is not None:
            device.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
