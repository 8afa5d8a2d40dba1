# SPDX-License-Identifier: MIT
# Run inside Blender by obj_scene_readers.py, once for every file:
#   blender -b --factory-startup --python obj_blender.py -- JOBS.json RESULTS.json
# A job either checks an OBJ (with its .mtl) against what the ASE holds
# (per object name its world points, triangles and whether it has texture
# faces; per material its Kd), or renders a textured file (OBJ or GLB):
# imported into an empty scene and rendered (blender_common.render_grid:
# from above, under a white sky, Cycles on the CPU), the render's mean
# brightness per cell of a grid given back for the caller to judge.
# RESULTS.json gets {"failures": [...], "renders": {file: grid}}.
import json
import os
import re
import sys
import traceback

sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from blender_common import base_name, compare_objects, render_grid  # noqa: E402 (mends numpy before bpy)

import bpy  # noqa: E402
from mathutils import Vector  # noqa: E402

jobs_path, results_path = sys.argv[sys.argv.index("--") + 1:][:2]
jobs = json.load(open(jobs_path))
failures, renders = [], {}


def obj_base_name(name, expected):
    """Our OBJ makes a repeated name unique with "_2", "_3"..."""
    name = base_name(name, expected)
    m = re.match(r"^(.*)_\d+$", name)
    return m.group(1) if name not in expected and m and m.group(1) in expected else name


def check(job):
    name = job["file"]
    objects = [o for o in bpy.context.scene.objects if o.type == "MESH"]
    want = {n: w for n, w in job["objects"].items() if w["faces"] > 0}
    got_names = sorted({obj_base_name(o.name, set(want)) for o in objects})
    if got_names != sorted(want) or len(objects) != job["count"]:
        failures.append(f"{name}: Blender's {len(objects)} objects {got_names[:12]} are not the file's "
                        f"{job['count']} {sorted(want)[:12]}")
    tol = 5e-4 * job["size"]
    compare_objects(name, objects, want, lambda n: obj_base_name(n, set(want)), tol, failures)
    # Each face's front in Blender (its winding, in world space) against the
    # normals Blender imported at its corners: most faces of an object face
    # them, a mirrored node's too; the caller names the files whose own
    # normals turn away from their faces.
    for o in objects:
        mesh = o.data
        if not mesh.has_custom_normals or not mesh.polygons:
            continue
        mesh.calc_normals_split()
        against = 0
        for poly in mesh.polygons:
            n = sum((mesh.loops[i].normal for i in poly.loop_indices), Vector((0, 0, 0)))
            against += poly.normal.dot(n) < 0
        if 2 * against > len(mesh.polygons) and not job["normals_turned_away"]:
            failures.append(f"{name}: {against} of the {len(mesh.polygons)} faces of {o.name!r} face away from "
                            f"their normals in Blender")
    for mname, kd in job["materials"].items():
        mat = bpy.data.materials.get(mname)
        if mat is None:
            failures.append(f"{name}: no material {mname!r} in Blender")
            continue
        bsdf = next((nd for nd in mat.node_tree.nodes if nd.type == "BSDF_PRINCIPLED"), None)
        if bsdf is None:
            failures.append(f"{name}: material {mname!r} has no Principled BSDF in Blender")
            continue
        socket = bsdf.inputs["Base Color"]
        if socket.is_linked:  # the texture feeds it
            continue
        colour = list(socket.default_value)[:3]
        if any(abs(a - b) > 1e-5 for a, b in zip(colour, kd)):
            failures.append(f"{name}: material {mname!r} is {colour} in Blender, Kd {kd} in the .mtl")


def render(job):
    renders[job["file"]] = render_grid(job["out"], job["cells"], job["pixels"], job["extent"])


for job in jobs:
    bpy.ops.wm.read_factory_settings(use_empty=True)
    try:
        if job["file"].endswith(".obj"):
            result = bpy.ops.wm.obj_import(filepath=job["file"])
        else:
            result = bpy.ops.import_scene.gltf(filepath=job["file"])
    except Exception:
        failures.append(f"{job['file']}: the import failed: {traceback.format_exc()[-600:]}")
        continue
    if result != {"FINISHED"}:
        failures.append(f"{job['file']}: the import ended {result}")
        continue
    try:
        (render if job["kind"] == "render" else check)(job)
    except Exception:
        failures.append(f"{job['file']}: {traceback.format_exc()[-600:]}")

json.dump({"failures": failures, "renders": renders}, open(results_path, "w"), indent=1)
print(f"obj_blender: {len(jobs)} files, {len(failures)} failures")
