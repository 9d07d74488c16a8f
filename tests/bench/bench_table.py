"""The table the throughput benchmarks print: per contender the median wall
time with its spread, the throughput and the peak memory; then velto's
throughput relative to its peer and whether the goals were met."""

import statistics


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
