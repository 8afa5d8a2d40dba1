#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The companions' cost beside facetor's on the same input, against the
bounds they keep.

For each input, facetor and each companion program run in turn over several
rounds (every command of a round sees the same state of the machine); the
figures are each command's median CPU time (user + system) and wall time,
its CPU time as a multiple of facetor's (the median of each round's own
ratio), and its peak resident memory beside the bound:

  time    at most 5 x facetor's CPU time on the same input (facetor-split,
          which writes a file per object, at most 60 x);
  memory  at most facetor's peak + 200 bytes per object + 16 MiB; on the
          one-line and nested inputs (--shape line or nested), 2 x
          facetor's peak + 32 MiB.

A command over its bound is marked OVER.  Nothing here asserts: the figures
are for reading (and for bench/companions.sh's table), as bench/run.sh's are.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys


def run_once(argv, scratch, before=None):
    """CPU seconds, wall seconds and peak resident bytes of one run, as
    /usr/bin/time reports them (a child of this Python process would count
    the Python image it was forked from in its peak)."""
    if before:
        before()
    figures = os.path.join(scratch, "time.txt")
    with open(os.devnull, "wb") as null:
        proc = subprocess.run(["/usr/bin/time", "-f", "%x %e %U %S %M", "-o", figures] + argv,
                              stdout=null, stderr=null)
    with open(figures) as f:
        code, wall, user, system, peak_kb = f.read().split()[-5:]
    if int(code) not in (0, 1) or proc.returncode not in (0, 1):  # 1: written, with what facetor-check warns of
        sys.exit(f"command failed with status {code}: {' '.join(argv)}")
    return float(user) + float(system), float(wall), int(peak_kb) * 1024


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True, help="the build folder holding facetor and the companions")
    ap.add_argument("--scratch", required=True)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--objects", type=int, required=True, help="the input's *GEOMOBJECT count (for the memory bound)")
    ap.add_argument("--shape", choices=["objects", "line", "nested"], default="objects")
    ap.add_argument("--programs", default="check,check-json,check-html,merge,split",
                    help="which companions, comma-separated")
    ap.add_argument("input")
    args = ap.parse_args()

    b = args.bin
    pieces = os.path.join(args.scratch, "pieces")
    merged = os.path.join(args.scratch, "merged.ase")

    def fresh_pieces():
        shutil.rmtree(pieces, ignore_errors=True)  # outside the timing

    table = {
        "check": ([f"{b}/facetor-check", args.input], None),
        "check-json": ([f"{b}/facetor-check", "--json", args.input], None),
        "check-html": ([f"{b}/facetor-check", "--html", args.input], None),
        "merge": ([f"{b}/facetor-merge", args.input, merged], None),
        "split": ([f"{b}/facetor-split", args.input, pieces], fresh_pieces),
    }
    chosen = [p for p in args.programs.split(",") if p]
    commands = [("facetor", [f"{b}/facetor", args.input, os.path.join(args.scratch, "out.smf")], None)]
    commands += [(p, table[p][0], table[p][1]) for p in chosen]

    cpu = {name: [] for name, _, _ in commands}
    wall = {name: [] for name, _, _ in commands}
    peak = {name: 0 for name, _, _ in commands}
    for _ in range(args.runs):
        for name, argv, before in commands:
            c, w, rss = run_once(argv, args.scratch, before)
            cpu[name].append(c)
            wall[name].append(w)
            peak[name] = max(peak[name], rss)
    fresh_pieces()

    med = statistics.median
    base_peak = peak["facetor"]
    if args.shape == "objects":
        memory_bound = base_peak + 200 * args.objects + 16 * 2**20
    else:
        memory_bound = 2 * base_peak + 32 * 2**20
    size = os.path.getsize(args.input)
    print(f"{os.path.basename(args.input)}: {size / 1e6:.1f} MB, {args.objects} objects, shape {args.shape},"
          f" {args.runs} rounds")
    header = f"{'program':<12}{'CPU s':>8}{'wall s':>8}{'x facetor':>10}{'bound':>7}{'peak MiB':>10}{'bound MiB':>10}"
    print(header)
    print("-" * len(header))
    for name, _, _ in commands:
        ratio = med(c / f for c, f in zip(cpu[name], cpu["facetor"]))
        time_bound = 60 if name == "split" else 5
        over = []
        if name != "facetor" and ratio > time_bound:
            over.append("time")
        if name != "facetor" and peak[name] > memory_bound:
            over.append("memory")
        print(f"{name:<12}{med(cpu[name]):>8.2f}{med(wall[name]):>8.2f}{ratio:>10.1f}"
              f"{'' if name == 'facetor' else time_bound:>7}{peak[name] / 2**20:>10.1f}"
              f"{'' if name == 'facetor' else f'{memory_bound / 2**20:.1f}':>10}"
              f"{'  OVER: ' + ', '.join(over) if over else ''}", flush=True)


if __name__ == "__main__":
    main()
