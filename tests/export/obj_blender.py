# SPDX-License-Identifier: MIT
# Run inside Blender by obj_scene_readers.py, once for every file:
#   blender -b --factory-startup --python obj_blender.py -- JOBS.json RESULTS.json
# A job either checks an OBJ (with its .mtl) against what the ASE holds
# (per object name its world points, triangles and whether it has texture
# faces; per material its Kd), or renders a textured file (OBJ or GLB):
# imported into an empty scene, looked at from above by an orthographic
# camera that the quad fills, lit by a sun, drawn by Cycles on the CPU
# (Eevee needs a GPU context, which `blender -b` here has not), and the
# render's mean brightness per cell of a grid given back for the caller to
# judge.  RESULTS.json gets {"failures": [...], "renders": {file: grid}}.
import json
import os
import re
import sys
import traceback

sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from blender_common import base_name, compare_objects  # noqa: E402 (mends numpy before bpy)

import bpy  # noqa: E402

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
    scene = bpy.context.scene
    camera = bpy.data.cameras.new("camera")
    camera.type = "ORTHO"
    camera.ortho_scale = job["extent"]
    cam = bpy.data.objects.new("camera", camera)
    cam.location = (0, 0, 10)
    scene.collection.objects.link(cam)
    scene.camera = cam
    sun = bpy.data.lights.new("sun", "SUN")
    sun.energy = 3
    lamp = bpy.data.objects.new("sun", sun)
    scene.collection.objects.link(lamp)
    world = bpy.data.worlds.new("world")
    world.color = (0, 0, 0)
    scene.world = world
    scene.render.engine = "CYCLES"
    scene.cycles.device = "CPU"
    scene.cycles.samples = 4
    scene.cycles.use_denoising = False
    scene.render.resolution_x = scene.render.resolution_y = job["pixels"]
    scene.render.resolution_percentage = 100
    scene.view_settings.view_transform = "Standard"
    scene.render.image_settings.file_format = "PNG"
    scene.render.filepath = job["out"]
    bpy.ops.render.render(write_still=True)
    image = bpy.data.images.load(job["out"])
    w, h = image.size
    px = list(image.pixels)  # RGBA floats, rows bottom first
    cells = job["cells"]
    grid = []
    for cy in range(cells):
        row = []
        for cx in range(cells):
            total = count = 0
            # The cell's middle half, away from the edges where squares meet.
            for y in range(cy * h // cells + h // cells // 4, (cy + 1) * h // cells - h // cells // 4):
                for x in range(cx * w // cells + w // cells // 4, (cx + 1) * w // cells - w // cells // 4):
                    i = 4 * (y * w + x)
                    total += (px[i] + px[i + 1] + px[i + 2]) / 3
                    count += 1
            row.append(total / max(1, count))
        grid.append(row)
    renders[job["file"]] = grid  # grid[0] is the bottom row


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
