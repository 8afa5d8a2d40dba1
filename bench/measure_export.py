#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times facetor-export against facetor on each benchmark input.

For every input, in turn over several rounds (so that both see the same
state of the machine): facetor IN out.smf (log to /dev/null) and
facetor-export IN out.FORMAT (the scene, for glb, gltf, obj and ply; with
--mesh facetor's mesh alone; status 1 counts as done: the generated inputs
name a texture that is not there).  Prints the median wall times, the median of
each round's ratio export / facetor, the peak resident memory of both and
the export's peak as a multiple of the model's arrays (12 bytes a vertex,
48 a face, from the SMF's count line).
"""
import argparse
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from measure import measure_round_robin  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--facetor", required=True)
    ap.add_argument("--export", required=True)
    ap.add_argument("--scratch", required=True)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--format", default="glb")
    ap.add_argument("--mesh", action="store_true", help="facetor-export --mesh: facetor's mesh alone")
    ap.add_argument("--cpu", help="run every command on this CPU (taskset), for steadier figures")
    ap.add_argument("inputs", nargs="+")
    args = ap.parse_args()
    if args.cpu is not None:
        os.sched_setaffinity(0, {int(args.cpu)})

    smf = os.path.join(args.scratch, "out.smf")
    out = os.path.join(args.scratch, "out." + args.format)
    header = (f"{'input':<14}{'MB':>7}{'facetor s':>10}{'export s':>10}{'x facetor':>10}"
              f"{'facetor MiB':>12}{'export MiB':>11}{'model MiB':>10}{'x model':>8}{'out MB':>8}")
    print(header)
    print("-" * len(header))
    for path in args.inputs:
        name = os.path.splitext(os.path.basename(path))[0]
        (conv, exp), (conv_peak, exp_peak) = measure_round_robin(
            [([args.facetor, path, smf], os.devnull),
             ([args.export] + (["--mesh"] if args.mesh else []) + [path, out], os.devnull, (0, 1))], args.runs)
        with open(smf, encoding="ascii") as f:
            for _ in range(3):
                f.readline()
            verts, faces = (int(x) for x in f.readline().split())
        model = 12 * verts + 48 * faces
        med = statistics.median
        ratio = med(e / c for e, c in zip(exp, conv))
        print(f"{name:<14}{os.path.getsize(path) / 1e6:>7.1f}{med(conv):>10.3f}{med(exp):>10.3f}{ratio:>10.2f}"
              f"{conv_peak / 2**20:>12.1f}{exp_peak / 2**20:>11.1f}{model / 2**20:>10.1f}{exp_peak / model:>8.2f}"
              f"{os.path.getsize(out) / 1e6:>8.1f}", flush=True)


if __name__ == "__main__":
    main()
