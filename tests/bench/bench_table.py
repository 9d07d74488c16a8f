"""The table the throughput benchmarks print: per contender the median wall
time with its spread, the throughput and the peak memory; then velto's
throughput relative to its peer and whether the goals were met. Also how
every benchmark pins its processes to cores, and the environment every timed
velto runs in."""

import os
import statistics
from pathlib import Path

# The token the benchmark devices accept, given to velto and to its peer.
TOKEN = "bench-token"


def velto_env(home, hostname=None):
    """The environment of the timed commands: the caller's without proxies
    and without velto's own variables, then the token, a home and a
    configuration file of the run's own (never the user's), and the device's
    host name when given (otherwise the command line names it)."""
    env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower() and not k.startswith("VELTO_")}
    env.update(HOME=str(home), VELTO_CONFIG_PATH=str(Path(home) / "config.toml"), VELTO_API_TOKEN=TOKEN,
               NO_PROXY="localhost,127.0.0.1")
    if hostname is not None:
        env["VELTO_API_HOSTNAME"] = hostname
    return env


def report(times, peaks, size_mib, peer, throughput_goal, memory_goal_mib):
    """times and peaks map "velto" and `peer` to their runs' seconds and MiB.
    Returns the exit status: 0 when both goals were met."""
    print(f"{'':<6} {'median s':>9} {'spread s':>15} {'MiB/s':>8} {'peak MiB':>9}")
    medians = {}
    for name in ("velto", peer):
        medians[name] = statistics.median(times[name])
        spread = f"{min(times[name]):.2f}..{max(times[name]):.2f}"
        print(f"{name:<6} {medians[name]:>9.2f} {spread:>15} {size_mib / medians[name]:>8.1f} "
              f"{max(peaks[name]):>9.1f}")
    ratio = medians[peer] / medians["velto"]
    peak = max(peaks["velto"])
    met = ratio >= throughput_goal and peak < memory_goal_mib
    print(f"throughput relative to {peer}: {ratio:.2f}; goals: >= {throughput_goal} and peak < "
          f"{memory_goal_mib} MiB: {'met' if met else 'missed'}")
    return 0 if met else 1


# Where the processes of a benchmark run: the device (or server), the
# contenders and the script itself each on cores of their own, so that the
# contenders meet the same machine and never compete with the device.
def add_cpu_arguments(parser, device="7", clients="5,6", script="4"):
    parser.add_argument("--device-cpus", default=device, help="cores of the device or server (default %(default)s)")
    parser.add_argument("--client-cpus", default=clients, help="cores of the contenders (default %(default)s)")
    parser.add_argument("--script-cpu", default=script, help="core of this script (default %(default)s)")


def cpu_set(cpus):
    return {int(c) for c in str(cpus).split(",")}


def pinned(cpus, command):
    """The command run by taskset on `cpus` (taskset execs it: same process)."""
    return ["taskset", "-c", str(cpus), *[str(part) for part in command]]


class OnCpus:
    """Within the block this script runs on `cpus`, so that what it starts
    there (the device) inherits them; afterwards on `back`."""

    def __init__(self, cpus, back):
        self.cpus, self.back = cpu_set(cpus), cpu_set(back)

    def __enter__(self):
        os.sched_setaffinity(0, self.cpus)

    def __exit__(self, *exc):
        os.sched_setaffinity(0, self.back)
