#!/usr/bin/python3
"""Two timings of velto's system commands against the fake device on 127.0.0.1.

1. `velto system info`, the whole process from start to exit, against curl
   fetching the same URL with the same CA and token. velto also opens the
   event stream; both handshakes run side by side. Goal: no slower than curl.
2. `velto system pause`: the time from the moment the device has sent the
   completion event to the moment the process has exited. Goal: under 20 ms.

Runs are repeated and interleaved; medians with the spread (min .. max) are
reported. Not a timed test: run it by hand after building the bench preset.

  tests/bench/system_bench.py [--binary PATH] [--runs N]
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

STAMP_ENV = "VELTO_BENCH_STAMPS"
TOKEN = "bench-token"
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
    start = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    _, status = os.waitpid(process.pid, 0)
    end = time.monotonic()
    process.returncode = os.waitstatus_to_exitcode(status)
    out, err = process.stdout.read(), process.stderr.read()
    process.stdout.close()
    process.stderr.close()
    if process.returncode != 0:
        raise SystemExit(f"{command[0]} failed ({process.returncode}): {err.decode(errors='replace')}")
    return start, end, out


def summary(values_ms):
    return (f"median {statistics.median(values_ms):7.2f} ms   "
            f"spread {min(values_ms):7.2f} .. {max(values_ms):7.2f} ms")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=str(ROOT / "build" / "bench" / "app" / "velto"))
    parser.add_argument("--runs", type=int, default=30)
    args = parser.parse_args()

    import harness

    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        generated = harness.certs.generate(tmp / "certs")
        stamps = tmp / "stamps"
        os.environ[STAMP_ENV] = str(stamps)
        harness.SERVER = Path(__file__).resolve()
        with harness.FakeDevice(generated["ca.crt"].parent, tmp / "device") as device:
            env = {k: v for k, v in os.environ.items() if k not in ("http_proxy", "https_proxy", "all_proxy")}
            env.update(VELTO_API_TOKEN=TOKEN, VELTO_API_HOSTNAME=device.hostname,
                       VELTO_CONFIG_PATH=str(tmp / "unused.toml"), NO_PROXY="*")
            velto_info = [args.binary, "--root-ca", str(device.ca), "system", "info"]
            curl_info = ["curl", "-sS", "--fail", "--cacert", str(device.ca),
                         "-H", f"Authorization: Bearer {TOKEN}", "-H", "Content-Type: application/json",
                         f"https://{device.hostname}/v1/system/info"]

            device.load({"routes": [{"method": "GET", "path": "/v1/system/info", "json": INFO}],
                         "ws": {"actions": [], "hold": 30}})
            velto_ms, curl_ms = [], []
            for _ in range(args.runs):
                start, end, out = timed(velto_info, env)
                assert json.loads(out) == INFO
                velto_ms.append((end - start) * 1000)
                start, end, out = timed(curl_info, env)
                assert json.loads(out) == INFO
                curl_ms.append((end - start) * 1000)

            pause_ms = []
            for _ in range(args.runs):
                device.load({"routes": [{"method": "POST", "path": "/v1/system/pause", "status": 202,
                                         "json": {"requestUuid": REQUEST_UUID}}],
                             "ws": {"actions": [{"wait_request": {"method": "POST", "path": "/v1/system/pause"}},
                                                {"json": COMPLETED}], "hold": 30}})
                stamps.write_text("")
                _, end, out = timed([args.binary, "--root-ca", str(device.ca), "system", "pause"], env)
                assert out == b"{}\n", out
                # The device may note the send only after velto has already exited.
                for _ in range(200):
                    if stamps.read_text().strip():
                        break
                    time.sleep(0.01)
                sent = float(stamps.read_text().split()[0])
                pause_ms.append((end - sent) * 1000)

    print(f"system info, whole process ({args.runs} runs each, interleaved)")
    print(f"  velto  {summary(velto_ms)}")
    print(f"  curl   {summary(curl_ms)}")
    print(f"  velto / curl (medians): {statistics.median(velto_ms) / statistics.median(curl_ms):.2f}  (goal: <= 1)")
    print(f"system pause, completion event sent -> process exited ({args.runs} runs)")
    print(f"  velto  {summary(pause_ms)}  (goal: < 20 ms)")


if __name__ == "__main__":
    if os.environ.get(STAMP_ENV) and "--scenario" in sys.argv:
        sys.path.insert(0, str(ROOT / "tests" / "fake_device"))
        serve_with_stamps(os.environ[STAMP_ENV])
    else:
        main()
