#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times the Python module and the Blender add-on against what they stand
in for, on each benchmark input, as whole processes in paired rounds
(measure.py's round robin, so that both of a pair see the same machine):

 - `python3 -c 'facetor.load_mesh(IN)'` (Debian's python3, numpy imported
   first) against `facetor IN out.smf` (log to /dev/null): the median of
   each round's ratio, for the whole Python process (its start and numpy's
   import, about 0.1 s, included) and for the load_mesh call alone (timed
   inside that process), each against the whole facetor process;
 - with --blender: Blender importing IN through the add-on
   (import_scene.facetor_ase) against Blender's own OBJ importer
   (wm.obj_import) on facetor-export's OBJ of IN, each a whole
   `blender -b --factory-startup` process; the median ratio.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from measure import measure_round_robin, run_once  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True, help="the build folder: facetor, facetor-export, python/facetor")
    ap.add_argument("--addon", required=True, help="the add-on's folder (src/python/blender/io_import_ase_facetor)")
    ap.add_argument("--scratch", required=True)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--blender", action="store_true", help="also Blender's import through the add-on against its OBJ import")
    ap.add_argument("--cpu", help="run every command on this CPU (taskset), for steadier figures")
    ap.add_argument("inputs", nargs="+")
    args = ap.parse_args()
    if args.cpu is not None:
        os.sched_setaffinity(0, {int(args.cpu)})
    med = statistics.median
    facetor = os.path.join(args.bin, "facetor")
    smf = os.path.join(args.scratch, "out.smf")
    os.environ["PYTHONPATH"] = os.path.join(os.path.abspath(args.bin), "python")
    # numpy imported first, as a pipeline has it; the call's own time printed.
    load = ("import sys, time, numpy, facetor\n"
            "start = time.perf_counter(); m = facetor.load_mesh(sys.argv[1]); print(time.perf_counter() - start)")
    timed = os.path.join(args.scratch, "load_mesh.time")
    print(f"{'input':<10}{'facetor s':>10}{'python s':>10}{'x facetor':>10}{'call s':>8}{'x facetor':>10}"
          f"{'facetor MiB':>12}{'python MiB':>11}")
    for path in args.inputs:
        name = os.path.splitext(os.path.basename(path))[0]
        conv, py, call, conv_peak, py_peak = [], [], [], 0, 0
        for _ in range(args.runs):
            wall, rss = run_once([facetor, path, smf], os.devnull)
            conv.append(wall)
            conv_peak = max(conv_peak, rss)
            wall, rss = run_once(["/usr/bin/python3", "-c", load, path], timed)
            py.append(wall)
            py_peak = max(py_peak, rss)
            with open(timed) as f:
                call.append(float(f.read()))
        whole = med(p / c for p, c in zip(py, conv))
        alone = med(t / c for t, c in zip(call, conv))
        print(f"{name:<10}{med(conv):>10.3f}{med(py):>10.3f}{whole:>10.2f}{med(call):>8.3f}{alone:>10.2f}"
              f"{conv_peak / 2**20:>12.0f}{py_peak / 2**20:>11.0f}")
    if not args.blender:
        return 0
    with tempfile.TemporaryDirectory(prefix="facetor-bench-blender-") as home:
        os.makedirs(os.path.join(home, "scripts", "addons"))
        os.symlink(os.path.abspath(args.addon), os.path.join(home, "scripts", "addons", os.path.basename(args.addon)))
        os.environ["BLENDER_USER_SCRIPTS"] = os.path.join(home, "scripts")
        os.environ["BLENDER_USER_CONFIG"] = os.path.join(home, "config")
        # Debian's Blender takes the Python home of the first python3 on PATH.
        os.environ["PATH"] = os.pathsep.join(["/usr/bin", os.environ.get("PATH", "")])
        blender = ["blender", "-b", "--factory-startup", "--python-exit-code", "1", "--python-expr"]
        # The module from the build, as the installed package would put it on sys.path.
        ours = ("import addon_utils, bpy, sys\n"
                f"sys.path.insert(0, {os.path.join(os.path.abspath(args.bin), 'python')!r})\n"
                "addon_utils.enable('io_import_ase_facetor', default_set=True, handle_error=None)\n"
                "assert bpy.ops.import_scene.facetor_ase(filepath=sys.argv[-1]) == {'FINISHED'}\n")
        theirs = ("import bpy, sys\n"
                  "assert bpy.ops.wm.obj_import(filepath=sys.argv[-1]) == {'FINISHED'}\n")
        print(f"\n{'input':<10}{'OBJ import s':>13}{'add-on s':>10}{'x OBJ':>7}{'OBJ MiB':>9}{'add-on MiB':>11}")
        for path in args.inputs:
            name = os.path.splitext(os.path.basename(path))[0]
            obj = os.path.join(args.scratch, name + ".obj")
            # Status 1 is a part lost (a texture not found): the OBJ is written all the same.
            if subprocess.run([os.path.join(args.bin, "facetor-export"), path, obj], capture_output=True).returncode > 1:
                sys.exit(f"facetor-export could not write {obj}")
            (objs, adds), (obj_peak, add_peak) = measure_round_robin(
                [(blender + [theirs, "--", obj], os.devnull), (blender + [ours, "--", path], os.devnull)], args.runs)
            ratio = med(a / o for a, o in zip(adds, objs))
            print(f"{name:<10}{med(objs):>13.3f}{med(adds):>10.3f}{ratio:>7.2f}{obj_peak / 2**20:>9.0f}"
                  f"{add_peak / 2**20:>11.0f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
