# SPDX-License-Identifier: MIT
# The animated corpus files through facetor-export to GLB, then through
# readers no one here wrote, each started once for the three:
#  - Khronos's glTF-Validator: no error and no warning;
#  - Blender (Debian's, headless; motion_blender.py runs inside it): at every
#    key and at the first frame each animated node's matrix_world is the pose
#    the file gives (ase_motion.py) within 5e-4; the camera a camera looking
#    at its target, the two directional lights suns;
#  - Assimp (its own ASE import, exported to glTF): at every key of every
#    track, the node's translation, rotation or scale relative to its parent
#    is the file's within 1e-4 (Assimp accumulates the rotation samples as
#    we do).  Its world poses are no witness: it interpolates across the
#    samples the exporter left out, where the file holds the last one (so a
#    node is off wherever a parent has such a gap), and it hangs
#    Camera01.Target under the camera, which the file puts in the world;
#  - the export's own word: assimp-anim2's skylight Sky01 warned (status 1);
#    OBJ and PLY of each file say they carry no animation, cameras or lights.
# Exit 0 passed, 1 failed, 77 skipped: a reader is missing on a developer's
# machine (with CI=true that fails).
#   motion_readers.py --bin BUILD --validator JS [--blender BLENDER] CORPUS_DIR
import argparse
import base64
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

# No __pycache__ in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ase_motion  # noqa: E402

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


def assimp_channels(path):
    """Per (node name, path) Assimp's key times and values, from the glTF it
    exported."""
    doc = json.load(open(path))
    buffers = []
    for b in doc["buffers"]:
        uri = b["uri"]
        buffers.append(base64.b64decode(uri.split(",", 1)[1]) if uri.startswith("data:")
                       else open(os.path.join(os.path.dirname(path), uri), "rb").read())

    def accessor(i):
        a = doc["accessors"][i]
        v = doc["bufferViews"][a["bufferView"]]
        n = {"SCALAR": 1, "VEC3": 3, "VEC4": 4}[a["type"]]
        at = v.get("byteOffset", 0) + a.get("byteOffset", 0)
        stride = v.get("byteStride", 4 * n)
        return [struct.unpack_from(f"<{n}f", buffers[v["buffer"]], at + k * stride) for k in range(a["count"])]

    out = {}
    for anim in doc.get("animations", []):
        for c in anim["channels"]:
            s = anim["samplers"][c["sampler"]]
            name = doc["nodes"][c["target"]["node"]].get("name", "")
            out[(name, c["target"]["path"])] = ([t[0] for t in accessor(s["input"])], accessor(s["output"]))
    return out


def value_at(times, values, t):
    """A channel's value at t: its key there, else straight between keys,
    clamped at the ends (a single key holds everywhere)."""
    # Its times are floats: a key within a tenth of a millisecond is the key.
    near = 1e-4
    if t <= times[0] + near:
        return values[0]
    for k in range(1, len(times)):
        if t <= times[k] + near:
            if abs(t - times[k]) <= near:
                return values[k]
            u = (t - times[k - 1]) / (times[k] - times[k - 1])
            return [x + (y - x) * u for x, y in zip(values[k - 1], values[k])]
    return values[-1]


def check_assimp(assimp, ase, tmp, failures):
    name = os.path.basename(ase)
    out = os.path.join(tmp, name[:-4] + ".assimp.gltf")
    r = run([assimp, "export", ase, out, "-fgltf2"])
    if r.returncode != 0 or not os.path.exists(out):
        failures.append(f"assimp export {name}: status {r.returncode}: {r.stdout[-500:]}{r.stderr[-500:]}")
        return 0
    theirs = assimp_channels(out)
    poses = ase_motion.Poses(ase)
    origin, speed = poses.timing["first"] * poses.timing["tps"], poses.timing["tps"] * poses.timing["fps"]
    compared = 0
    for n in poses.nodes:
        for anim in n["anims"]:
            node = anim["name"] or n["name"]
            for ch, path in (("pos", "translation"), ("rot", "rotation"), ("scale", "scale")):
                if not anim[ch]:
                    continue
                if (node, path) not in theirs:
                    failures.append(f"Assimp: {name}: no {path} channel for {node!r}")
                    continue
                times, values = theirs[(node, path)]
                for tick, _ in anim[ch]["keys"]:
                    got = value_at(times, values, (tick - origin) / speed)
                    want = poses.channel(anim[ch], tick, ch == "rot")
                    if ch == "rot":
                        off = 1 - abs(sum(x * y for x, y in zip(got, want)))
                    else:
                        off = max(abs(x - y) for x, y in zip(got, want))
                    compared += 1
                    if off > 1e-4:
                        failures.append(f"Assimp: {name}: {node!r} {path} at tick {tick}: {got}, the file's {want}")
    return compared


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
    assimp = shutil.which("assimp")
    if assimp is None:
        missing("assimp (assimp-utils)")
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
            # OBJ and PLY carry none of it: said, a loss.
            for fmt in ("obj", "ply"):
                out = os.path.join(tmp, name[:-4] + "." + fmt)
                r = run([os.path.join(a.bin, "facetor-export"), ase, out])
                said = f"{fmt} carries no animation, cameras or lights" in r.stderr
                if not said or r.returncode != 1 or not os.path.exists(out):
                    failures.append(f"facetor-export {name} to {fmt}: status {r.returncode}, the loss "
                                    f"{'said' if said else 'not said'}: {r.stderr[-600:]}")

        for name in FILES:
            compared = check_assimp(assimp, os.path.join(a.corpus, name), tmp, failures)
            print(f"{name}: {compared} keys alike in Assimp's import")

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
