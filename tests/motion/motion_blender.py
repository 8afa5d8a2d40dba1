# SPDX-License-Identifier: MIT
# Run inside Blender by motion_readers.py, once for the animated files:
#   blender -b --factory-startup --python motion_blender.py -- JOBS.json RESULTS.json
# Each job names a GLB and the ASE it was written from.  Each GLB is
# imported into an empty scene at the file's frame speed; at every key of
# every animated node, and at the first frame, scene.frame_set(frame) and
# the object's matrix_world must be the pose the ASE gives (ase_motion.py)
# within 5e-4; a camera must arrive as a camera, looking at its target at
# every frame; the directional lights as suns.  RESULTS.json gets a list of
# failures (empty when every file is as it should be).
import json
import math
import os
import sys
import traceback

# Debian 12's Blender 3.4 glTF importer uses numpy.bool, which Debian's
# numpy 1.24 no longer has (a packaging fault of theirs, not of our files):
# without it every import fails before reading a byte.
import numpy

if not hasattr(numpy, "bool"):
    numpy.bool = bool

import bpy  # noqa: E402

# No __pycache__ in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ase_motion  # noqa: E402

jobs_path, results_path = sys.argv[sys.argv.index("--") + 1:][:2]
jobs = json.load(open(jobs_path))
failures = []


def blender_object(name):
    """The object of the glTF node `name`: Blender keeps the name, with a
    ".001" where another object took it first, and cuts it at 63 bytes."""
    if name in bpy.data.objects:
        return bpy.data.objects[name]
    cut = name.encode()[:63].decode(errors="ignore")
    return bpy.data.objects.get(cut)


def at(scene, timing, tick):
    frame = (tick - timing["first"] * timing["tps"]) / timing["tps"]
    whole = math.floor(frame)
    scene.frame_set(int(whole), subframe=frame - whole)


def angle(a, b):
    d = sum(x * y for x, y in zip(a, b))
    n = math.sqrt(sum(x * x for x in a) * sum(y * y for y in b))
    return math.degrees(math.acos(max(-1.0, min(1.0, d / n))))


def check(job):
    what = os.path.basename(job["ase"])
    bpy.ops.wm.read_factory_settings(use_empty=True)
    poses = ase_motion.Poses(job["ase"])
    scene = bpy.context.scene
    # Blender times keys in frames of its scene's speed: the file's.
    scene.render.fps = poses.timing["fps"]
    bpy.ops.import_scene.gltf(filepath=job["glb"])
    scene = bpy.context.scene
    checked, worst = 0, 0.0
    keyed = poses.keyed()
    first = poses.timing["first"] * poses.timing["tps"]
    # Per tick, the nodes keyed there (and every animated node at the
    # first frame): one frame_set per tick.
    at_tick = {}
    for name, tick in [(n, first) for n, _ in keyed] + keyed:
        at_tick.setdefault(tick, set()).add(name)
    for tick in sorted(at_tick):
        at(scene, poses.timing, tick)
        for name in sorted(at_tick[tick]):
            obj = blender_object(name)
            if obj is None:
                failures.append(f"{what}: no object {name!r} in Blender")
                continue
            want = poses.world(name, tick)
            got = obj.matrix_world
            for r in range(3):
                for c in range(4):
                    d = abs(got[r][c] - want[c * 4 + r])
                    worst = max(worst, d)
                    if d > 5e-4:
                        failures.append(f"{what}: {name!r} at tick {tick}: matrix_world[{r}][{c}] is {got[r][c]:.6f}, "
                                        f"the file's {want[c * 4 + r]:.6f}")
            checked += 1
    if checked == 0:
        failures.append(f"{what}: no key checked")
    job_result = {"file": what, "poses": checked, "worst": worst}
    cameras = [o for o in bpy.data.objects if o.type == "CAMERA"]
    lights = [o for o in bpy.data.objects if o.type == "LIGHT"]
    if len(cameras) != job.get("cameras", 0):
        failures.append(f"{what}: {len(cameras)} cameras in Blender, {job.get('cameras', 0)} in the file")
    suns = [o for o in lights if o.data.type == "SUN"]
    if len(suns) != job.get("suns", 0) or len(lights) != job.get("suns", 0):
        failures.append(f"{what}: {len(lights)} lights ({len(suns)} suns) in Blender, {job.get('suns', 0)} suns wanted")
    # A target camera looks at its target at every frame.
    for cam in cameras:
        owner = cam.parent.name if cam.parent else cam.name
        target = blender_object(owner + ".Target")
        if target is None:
            continue
        look = 0.0
        for frame in range(0, 101):
            scene.frame_set(frame)
            m = cam.matrix_world
            forward = [-m[0][2], -m[1][2], -m[2][2]]
            to = [target.matrix_world[i][3] - m[i][3] for i in range(3)]
            look = max(look, angle(forward, to))
        job_result["camera_off_target_degrees"] = look
        if look > 0.05:
            failures.append(f"{what}: the camera {owner!r} looks up to {look:.3f} degrees away from its target")
    # A directional light shines down its node's -Z, as the file's does.
    for sun in suns:
        owner = sun.parent.name if sun.parent else sun.name
        node = poses.by_name.get(owner)
        if node is None:
            continue
        scene.frame_set(0)
        m = sun.matrix_world
        w = poses.world(owner, 0)
        off = angle([-m[0][2], -m[1][2], -m[2][2]], [-w[8], -w[9], -w[10]])
        if off > 0.05:
            failures.append(f"{what}: the light {owner!r} shines {off:.3f} degrees away from the file's -Z")
    return job_result


summary = []
for job in jobs:
    try:
        summary.append(check(job))
    except Exception:
        failures.append(f"{job['glb']}: {traceback.format_exc()}")
json.dump({"failures": failures, "summary": summary}, open(results_path, "w"), indent=1)
