#!/usr/bin/python3
"""Two timings of velto's system commands against the fake device on 127.0.0.1.

1. `velto system info`, the whole process from start to exit, against curl
   fetching the same URL with the same CA and token. velto also opens the
   event stream; both handshakes run side by side. Goal: no slower than curl.
2. `velto system pause`: the time from the moment the device has sent the
   completion event to the moment the process has exited. Goal: under 20 ms.

Every contender is warmed up first (unmeasured runs: page cache, the
device's first connections), then the runs are repeated, interleaved, and
the one that goes first alternates from round to round. The device, the
contenders and this script run on cores of their own (--device-cpus,
--client-cpus, --script-cpu). Medians with the spread (min .. max) are
reported, of wall time and of CPU time (user + system of the process and its
threads). Not a timed test: run it by hand after building the bench preset.

  tests/bench/system_bench.py [--binary PATH] [--runs N] [--warmup N]
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

import bench_table  # noqa: E402

STAMP_ENV = "VELTO_BENCH_STAMPS"
TOKEN = bench_table.TOKEN
REQUEST_UUID = "6f1c2a34-5b6d-4e7f-8a9b-0c1d2e3f4a5b"
INFO = {"version": "1.0.0", "buildVersion": "b", "lastCommitTime": "t", "serialNumber": "s"}
COMPLETED = {"eventType": "commandCompleted",
             "command": {"SystemCommand": {"requestUuid": REQUEST_UUID, "runCommand": "pause"}},
             "result": {"success": "done"}}


def serve_with_stamps(stamp_file):
    """Runs the fake device, writing the monotonic time (shared by every
    process of the machine) at which each completion event left it."""
    import server

    original = server.EventStream.run_actions

    async def run_actions(self, actions):
        send_str = self.ws.send_str

        async def stamped(text, *args, **kwargs):
            await send_str(text, *args, **kwargs)
            if '"commandCompleted"' in text:
                with open(stamp_file, "a") as out:
                    out.write(f"{time.monotonic()}\n")

        self.ws.send_str = stamped
        return await original(self, actions)

    server.EventStream.run_actions = run_actions
    server.main()


def timed(command, env):
    """Runs a command; returns its start and end (monotonic), its CPU time in
    ms and its output."""
    start = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    end = time.monotonic()
    process.returncode = os.waitstatus_to_exitcode(status)
    out, err = process.stdout.read(), process.stderr.read()
    process.stdout.close()
    process.stderr.close()
    if process.returncode != 0:
        raise SystemExit(f"{command} failed ({process.returncode}): {err.decode(errors='replace')}")
    return start, end, (usage.ru_utime + usage.ru_stime) * 1000, out


def summary(values_ms):
    return (f"median {statistics.median(values_ms):7.2f} ms   "
            f"spread {min(values_ms):7.2f} .. {max(values_ms):7.2f} ms")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=str(ROOT / "build" / "bench" / "app" / "velto"))
    parser.add_argument("--runs", type=int, default=30)
    parser.add_argument("--warmup", type=int, default=3, help="unmeasured runs of each contender first")
    bench_table.add_cpu_arguments(parser)
    args = parser.parse_args()
    binary = Path(args.binary).resolve()
    if not binary.exists():
        sys.exit(f"{binary} not found: build the bench preset first")
    os.sched_setaffinity(0, bench_table.cpu_set(args.script_cpu))

    import harness

    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        generated = harness.certs.generate(tmp / "certs")
        stamps = tmp / "stamps"
        os.environ[STAMP_ENV] = str(stamps)
        harness.SERVER = Path(__file__).resolve()
        device = harness.FakeDevice(generated["ca.crt"].parent, tmp / "device")
        with bench_table.OnCpus(args.device_cpus, args.script_cpu):
            device.start()
        try:
            env = bench_table.velto_env(tmp, device.hostname)
            pin = args.client_cpus
            commands = {
                "velto": bench_table.pinned(pin, [binary, "--root-ca", device.ca, "system", "info"]),
                "curl": bench_table.pinned(pin, [
                    "curl", "-sS", "--fail", "--cacert", device.ca, "-H", f"Authorization: Bearer {TOKEN}",
                    "-H", "Content-Type: application/json", f"https://{device.hostname}/v1/system/info"]),
            }

            device.load({"routes": [{"method": "GET", "path": "/v1/system/info", "json": INFO}],
                         "ws": {"actions": [], "hold": 30}})
            wall = {"velto": [], "curl": []}
            cpu = {"velto": [], "curl": []}
            for round_ in range(args.warmup + args.runs):
                order = ["velto", "curl"] if round_ % 2 == 0 else ["curl", "velto"]
                for name in order:
                    start, end, cpu_ms, out = timed(commands[name], env)
                    assert json.loads(out) == INFO, out
                    if round_ >= args.warmup:
                        wall[name].append((end - start) * 1000)
                        cpu[name].append(cpu_ms)

            pause = bench_table.pinned(pin, [binary, "--root-ca", device.ca, "system", "pause"])
            pause_ms = []
            for round_ in range(args.warmup + args.runs):
                device.load({"routes": [{"method": "POST", "path": "/v1/system/pause", "status": 202,
                                         "json": {"requestUuid": REQUEST_UUID}}],
                             "ws": {"actions": [{"wait_request": {"method": "POST", "path": "/v1/system/pause"}},
                                                {"json": COMPLETED}], "hold": 30}})
                stamps.write_text("")
                _, end, _, out = timed(pause, env)
                assert out == b"{}\n", out
                # The device may note the send only after velto has already exited.
                for _ in range(200):
                    if stamps.read_text().strip():
                        break
                    time.sleep(0.01)
                sent = float(stamps.read_text().split()[0])
                if round_ >= args.warmup:
                    pause_ms.append((end - sent) * 1000)
        finally:
            device.stop()

    print(f"system info, whole process ({args.runs} runs each after {args.warmup} warm-up runs, interleaved, "
          f"first alternating; cores: device {args.device_cpus}, contenders {args.client_cpus}, "
          f"script {args.script_cpu})")
    for kind, values in (("wall", wall), ("CPU", cpu)):
        for name in ("velto", "curl"):
            print(f"  {name:<6}{kind:<5} {summary(values[name])}")
        ratio = statistics.median(values["velto"]) / statistics.median(values["curl"])
        print(f"  velto / curl {kind} (medians): {ratio:.2f}  (goal: <= 1)")
    print(f"system pause, completion event sent -> process exited ({args.runs} runs)")
    print(f"  velto  {summary(pause_ms)}  (goal: < 20 ms)")


if __name__ == "__main__":
    if os.environ.get(STAMP_ENV) and "--scenario" in sys.argv:
        sys.path.insert(0, str(ROOT / "tests" / "fake_device"))
        serve_with_stamps(os.environ[STAMP_ENV])
    else:
        main()
