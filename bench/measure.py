#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times facetor against the `wc -l` floor on each benchmark input.

For every input: the median wall time of `wc -l` (the I/O floor), of facetor
with its log to /dev/null and of facetor with its log to a file, run in turn
over several rounds, with input MB/s, output + log bytes, peak resident
memory and the ratios to the floor (the median of each round's ratio).
"""
import argparse
import hashlib
import os
import statistics
import subprocess
import sys
import time


def run_once(argv, stdout_path, allowed=(0,)):
    """`allowed`: the statuses that count as done (facetor-export's 1 is a
    file written with a part lost, as a benchmark input's missing texture)."""
    with open(stdout_path, "wb") as out:
        start = time.perf_counter()
        proc = subprocess.Popen(argv, stdout=out, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) not in allowed:
        sys.exit(f"command failed: {' '.join(argv)}")
    return wall, usage.ru_maxrss * 1024


def measure_round_robin(commands, runs):
    """Runs the commands in turn, `runs` rounds, so that every command of a
    round sees the same state of the machine; returns per command the list of
    wall times and the peak resident memory."""
    walls = [[] for _ in commands]
    peaks = [0 for _ in commands]
    for _ in range(runs):
        for i, (argv, stdout_path, *allowed) in enumerate(commands):
            wall, rss = run_once(argv, stdout_path, *allowed)
            walls[i].append(wall)
            peaks[i] = max(peaks[i], rss)
    return walls, peaks


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()[:16]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--facetor", required=True)
    ap.add_argument("--scratch", required=True)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--cpu", help="run every command on this CPU (taskset), for steadier figures")
    ap.add_argument("--check", help="facetor-check: also time it on each input beside facetor (log to a file)")
    ap.add_argument("inputs", nargs="+")
    args = ap.parse_args()
    if args.cpu is not None:
        os.sched_setaffinity(0, {int(args.cpu)})  # inherited by every command started below

    smf = os.path.join(args.scratch, "out.smf")
    log = os.path.join(args.scratch, "out.log")
    header = (f"{'input':<14}{'MB':>7}{'wc -l s':>9}{'null s':>9}{'MB/s':>8}{'x floor':>8}"
              f"{'file s':>9}{'x floor':>8}{'file/null':>10}{'out+log MB':>11}{'peak MiB':>9}  checksums smf/log")
    print(header)
    print("-" * len(header))
    for path in args.inputs:
        name = os.path.splitext(os.path.basename(path))[0]
        size = os.path.getsize(path)
        commands = [(["wc", "-l", path], os.devnull), ([args.facetor, path, smf], os.devnull),
                    ([args.facetor, path, smf], log)]
        if args.check:
            commands.append(([args.check, path], os.devnull))
        walls, peaks = measure_round_robin(commands, args.runs)
        floor, null, file = walls[:3]
        peak, peak_file = peaks[1], peaks[2]
        med = statistics.median
        # The ratios are the medians of each round's own ratio: the machine's
        # speed drifts, and wc -l drifts with it.
        null_x = med(n / f for n, f in zip(null, floor))
        file_x = med(n / f for n, f in zip(file, floor))
        out_bytes = os.path.getsize(smf) + os.path.getsize(log)
        print(f"{name:<14}{size / 1e6:>7.1f}{med(floor):>9.3f}{med(null):>9.3f}{size / 1e6 / med(null):>8.0f}"
              f"{null_x:>8.1f}{med(file):>9.3f}{file_x:>8.1f}{med(file) / med(null):>10.2f}{out_bytes / 1e6:>11.1f}"
              f"{max(peak, peak_file) / 2**20:>9.1f}  {digest(smf)}/{digest(log)}", flush=True)
        if args.check:
            # facetor-check's cost as a share of facetor's (log to a file), round by round.
            check = walls[3]
            print(f"{'':<14}facetor-check {med(check):.3f} s = {med(c / f for c, f in zip(check, file)):.2f}x facetor"
                  f" (log to a file), {med(c / n for c, n in zip(check, null)):.2f}x facetor (log to /dev/null),"
                  f" peak {peaks[3] / 2**20:.1f} MiB", flush=True)


if __name__ == "__main__":
    main()
