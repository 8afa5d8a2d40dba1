# SPDX-License-Identifier: MIT
# Run inside Blender by scene_readers.py, once for every file:
#   blender -b --factory-startup --python scene_blender.py -- JOBS.json RESULTS.json
# Each job names a GLB or .gltf and what it should hold (from the ASE):
# per object name its world points and faces and whether it has texture
# faces, the glTF's node names and material colours.  Each file is
# imported into an empty scene; RESULTS.json gets a list of failures (empty
# when every file is as it should be).
import json
import os
import sys
import traceback

sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from blender_common import base_name, compare_objects, render_grid  # noqa: E402 (mends numpy before bpy)

import bpy  # noqa: E402

jobs_path, results_path = sys.argv[sys.argv.index("--") + 1:][:2]
jobs = json.load(open(jobs_path))
failures = []


def render_checker(name, path):
    """The textured quad rendered (blender_common.render_grid), the middle of
    each of its 4 x 4 squares sampled: the checkerboard, dark where the
    TGA's first pixel is (the bottom left, a TGA's rows going up), so a
    texture upside down fails too."""
    grid = render_grid(path, 4)
    for row in range(4):  # from the bottom, as Blender's pixels go
        for col in range(4):
            value = grid[row][col]
            dark = (row + col) % 2 == 0
            if (dark and value > 0.3) or (not dark and value < 0.5):
                failures.append(f"{name}: the render shows no checkerboard: square ({row}, {col}) from the bottom left "
                                f"is {value:.2f} bright, {'dark' if dark else 'bright'} wanted")
                return


for job in jobs:
    name = job["file"]
    bpy.ops.wm.read_factory_settings(use_empty=True)
    try:
        result = bpy.ops.import_scene.gltf(filepath=name)
    except Exception:
        failures.append(f"{name}: the import failed: {traceback.format_exc()[-600:]}")
        continue
    if result != {"FINISHED"}:
        failures.append(f"{name}: the import ended {result}")
        continue
    # An animated node's first-frame pose is the file's (*NODE_TM): frame 0
    # is time 0 (Blender's scene starts at frame 1).
    bpy.context.scene.frame_set(0)
    objects = list(bpy.context.scene.objects)
    if len(objects) != len(job["nodes"]):
        failures.append(f"{name}: {len(objects)} objects in Blender, {len(job['nodes'])} nodes in the file")
    named = set(job["nodes"])
    got_names = sorted(base_name(o.name, named) for o in objects)
    want_names = sorted(n for n in job["nodes"] if n)
    if [n for n in got_names if n in named or not n.startswith("Node")] != want_names:
        failures.append(f"{name}: Blender's objects {got_names[:12]}... are not the file's {want_names[:12]}...")

    # Vertices in world space, faces and UV layers, per object name.
    tol = 5e-4 * job["size"]
    compare_objects(name, objects, job["objects"], lambda n: base_name(n, named), tol, failures)
    # Blender's own front (the winding in the object's space, which it keeps
    # through a mirroring matrix, as glTF does) against the normals it
    # imported.
    facing = {}
    for o in objects:
        if o.type != "MESH":
            continue
        mesh = o.data
        mesh.calc_normals_split()
        f = facing.setdefault(base_name(o.name, named), [0, 0])
        for p in mesh.polygons:
            if p.area <= 0:
                continue
            split = [sum(mesh.loops[k].normal[j] for k in p.loop_indices) for j in range(3)]
            f[1] += 1
            f[0] += sum(p.normal[j] * split[j] for j in range(3)) > 0
    for n, want in job["objects"].items():
        agree, total = facing.get(n, (0, 0))
        if total and agree < want["facing"] * total:
            failures.append(f"{name}: {n!r}: in Blender the normals of {agree} of {total} faces point to their front "
                            f"({want['facing']:.0%} wanted)")

    # Material colours: the base colour of each material, where no texture
    # feeds it, is the file's baseColorFactor and the ASE's diffuse colour.
    for mat in bpy.data.materials:
        mname = base_name(mat.name, set(job["materials"]))
        if mname not in job["materials"] or not mat.use_nodes:
            continue
        bsdf = next((nd for nd in mat.node_tree.nodes if nd.type == "BSDF_PRINCIPLED"), None)
        if bsdf is None:
            failures.append(f"{name}: material {mname!r} has no Principled BSDF in Blender")
            continue
        socket = bsdf.inputs["Base Color"]
        if socket.is_linked:
            continue
        colour = list(socket.default_value)[:3]
        want = job["materials"][mname][:3]
        if any(abs(a - b) > 1e-5 for a, b in zip(colour, want)):
            failures.append(f"{name}: material {mname!r} is {colour} in Blender, {want} in the file")
        ase = job["ase_materials"].get(mname)
        if ase is not None and any(abs(a - b) > 1 / 255 for a, b in zip(colour, ase)):
            failures.append(f"{name}: material {mname!r} is {colour} in Blender, {ase} in the ASE")

    if job.get("render"):
        render_checker(name, job["render"])

json.dump(failures, open(results_path, "w"), indent=1)
print(f"scene_blender: {len(jobs)} files, {len(failures)} failures")
