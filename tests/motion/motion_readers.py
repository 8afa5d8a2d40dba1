# SPDX-License-Identifier: MIT
# The animated corpus files through facetor-export to GLB, then through
# readers no one here wrote, each started once for the three:
#  - Khronos's glTF-Validator: no error and no warning;
#  - Blender (Debian's, headless; motion_blender.py runs inside it): at every
#    key and at the first frame each animated node's matrix_world is the pose
#    the file gives (ase_motion.py) within 5e-4; the camera a camera looking
#    at its target, the two directional lights suns;
#  - the export's own word: assimp-anim2's skylight Sky01 warned (status 1).
# Assimp is not asked: its ASE import interpolates across the samples the
# exporter left out (so it is off the file between them) and hangs
# Camera01.Target under the camera, which the file's own numbers put in the
# world.
# Exit 0 passed, 1 failed, 77 skipped: a reader is missing on a developer's
# machine (with CI=true that fails).
#   motion_readers.py --bin BUILD --validator JS [--blender BLENDER] CORPUS_DIR
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))

# The animated files, and what Blender must find of cameras and suns.
FILES = {
    "assimp-anim2.ase": {"cameras": 1, "suns": 2, "warned": ['"Sky01"']},
    "assimp-motioncapturerom.ase": {"cameras": 0, "suns": 0, "warned": []},
    "trem-janctf1support1.ase": {"cameras": 0, "suns": 0, "warned": []},
}


def missing(what):
    if os.environ.get("CI") == "true":
        print(f"FAIL: {what} is missing, and CI must run it (tools/install-deps)")
        sys.exit(1)
    print(f"SKIP: {what} is missing (tools/install-deps installs it)")
    sys.exit(SKIP)


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, errors="replace", **kw)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--validator", required=True)
    ap.add_argument("--blender", default=shutil.which("blender"))
    ap.add_argument("corpus")
    a = ap.parse_args()
    node = shutil.which("node")
    if node is None:
        missing("node (Node.js, for glTF-Validator)")
    if not os.path.isdir(os.path.join(os.path.dirname(a.validator), "node_modules", "gltf-validator")):
        missing("the npm package gltf-validator in tools/readers")
    if a.blender is None or not os.path.exists(a.blender):
        missing("blender (tools/install-deps --blender)")
    if not all(os.path.exists(os.path.join(a.corpus, f)) for f in FILES):
        print(f"SKIP: the animated corpus files are not at {a.corpus}")
        return SKIP

    failures, jobs = [], []
    with tempfile.TemporaryDirectory() as tmp:
        for name, want in FILES.items():
            ase = os.path.join(a.corpus, name)
            glb = os.path.join(tmp, name[:-4] + ".glb")
            r = run([os.path.join(a.bin, "facetor-export"), ase, glb])
            status = 1 if want["warned"] else 0
            if r.returncode != status or not os.path.exists(glb):
                failures.append(f"facetor-export {name}: status {r.returncode}, {status} wanted: {r.stderr[-800:]}")
                continue
            for w in want["warned"]:
                if w not in r.stderr:
                    failures.append(f"facetor-export {name}: no warning naming {w}: {r.stderr[-800:]}")
            jobs.append({"ase": ase, "glb": glb, "cameras": want["cameras"], "suns": want["suns"]})

        r = run([node, a.validator] + [j["glb"] for j in jobs])
        if r.returncode != 0:
            failures.append(f"glTF-Validator: status {r.returncode}:\n{r.stdout[-3000:]}{r.stderr[-1000:]}")

        jobs_path = os.path.join(tmp, "jobs.json")
        results = os.path.join(tmp, "results.json")
        json.dump(jobs, open(jobs_path, "w"))
        r = run([a.blender, "-b", "--factory-startup", "--python", os.path.join(HERE, "motion_blender.py"), "--",
                 jobs_path, results], timeout=900)
        if not os.path.exists(results):
            failures.append(f"Blender: status {r.returncode}, no results:\n{r.stdout[-3000:]}{r.stderr[-2000:]}")
        else:
            got = json.load(open(results))
            failures += ["Blender: " + f for f in got["failures"]]
            for s in got["summary"]:
                print(f"{s['file']}: {s['poses']} poses in Blender, at most {s['worst']:.2e} off the file's"
                      + (f"; the camera within {s['camera_off_target_degrees']:.4f} degrees of its target"
                         if "camera_off_target_degrees" in s else ""))

    if failures:
        print("\n".join(failures[:200]))
        if len(failures) > 200:
            print(f"... and {len(failures) - 200} more")
        return 1
    print(f"{len(jobs)} animated files: valid glTF, each key's pose in Blender the file's")
    return 0


if __name__ == "__main__":
    sys.exit(main())
