# SPDX-License-Identifier: MIT
# What the scripts run inside Blender share (scene_blender.py for the glTF
# scenes, obj_blender.py for the OBJ scenes and the renders): Debian's
# numpy mended, the names Blender gives, and point sets compared.
import re

# Debian 12's Blender 3.4 glTF importer uses numpy.bool, which Debian's
# numpy 1.24 no longer has (a packaging fault of theirs, not of our files):
# without it every glTF import fails before reading a byte.  Set before bpy
# is imported.
import numpy

if "bool" not in vars(numpy):  # (hasattr would ask numpy's __getattr__, which warns)
    numpy.bool = bool

import bpy  # noqa: E402
from mathutils import Vector  # noqa: E402
from mathutils.kdtree import KDTree  # noqa: E402


def base_name(name, expected):
    """Blender makes a repeated name unique with ".001" and cuts names at
    63 bytes; the name the file gave."""
    if name in expected:
        return name
    m = re.match(r"^(.*)\.\d{3}$", name)
    if m and m.group(1) in expected:
        return m.group(1)
    for e in expected:
        if len(e.encode()) > 63 and e.encode()[:63].decode(errors="ignore") == name:
            return e
    return name


def tree(points):
    t = KDTree(max(1, len(points)))
    for i, p in enumerate(points):
        t.insert(Vector(p), i)
    t.balance()
    return t


def same_points(what, got, want, tol, failures):
    """Every point of each set within tol of one of the other."""
    if not got and not want:
        return
    if not got or not want:
        failures.append(f"{what}: {len(got)} vertices in Blender, {len(want)} in the ASE")
        return
    tw, tg = tree(want), tree(got)
    for p in got:
        _, _, d = tw.find(p)
        if d > tol:
            failures.append(f"{what}: Blender's vertex at {tuple(p)} is {d:.3g} from the ASE's (tolerance {tol:.3g})")
            return
    for p in want:
        _, _, d = tg.find(Vector(p))
        if d > tol:
            failures.append(f"{what}: the ASE's vertex at {tuple(p)} is {d:.3g} from Blender's (tolerance {tol:.3g})")
            return


def compare_objects(name, objects, want, name_of, tol, failures):
    """Blender's mesh objects against what the ASE holds per object name
    (`want`: name -> points, faces, uv): the triangles, whether there is a
    UV layer, and every vertex in world space within tol."""
    points, faces, uv = {}, {}, {}
    for o in objects:
        if o.type != "MESH":
            continue
        n = name_of(o.name)
        points.setdefault(n, []).extend(o.matrix_world @ v.co for v in o.data.vertices)
        faces[n] = faces.get(n, 0) + sum(len(p.vertices) - 2 for p in o.data.polygons)
        uv[n] = uv.get(n, False) or len(o.data.uv_layers) > 0
    for n, w in want.items():
        if w["faces"] == 0:
            continue
        if n not in points:
            failures.append(f"{name}: no mesh object {n!r} in Blender")
            continue
        # Blender drops a face on the places of another (`repeated` of them).
        repeated = w.get("repeated", 0)
        if not w["faces"] - repeated <= faces[n] <= w["faces"]:
            failures.append(f"{name}: {n!r} has {faces[n]} triangles in Blender, {w['faces']} in the ASE "
                            f"({repeated} of them on the places of another)")
        if uv[n] != w["uv"]:
            failures.append(f"{name}: {n!r} has {'a' if uv[n] else 'no'} UV layer in Blender, "
                            f"{'texture' if w['uv'] else 'no texture'} faces in the ASE")
        same_points(f"{name}: {n!r}", points[n], w["points"], tol, failures)


def render_grid(path, cells, pixels=32, extent=2.0):
    """Renders the scene imported (a textured quad, `extent` wide, facing +Z
    about the origin) from above, filling the picture, under a white sky
    (Cycles on the CPU: Blender here has no GPU context for Eevee), into
    `path`; gives the mean brightness (0 to 1) of the middle half of each
    cell of a `cells` x `cells` grid, grid[row][col], rows from the bottom
    as Blender's pixels go."""
    scene = bpy.context.scene
    cam = bpy.data.objects.new("camera", bpy.data.cameras.new("camera"))
    cam.data.type = "ORTHO"
    cam.data.ortho_scale = extent
    cam.location = (0, 0, 5)
    scene.collection.objects.link(cam)
    scene.camera = cam
    scene.world = bpy.data.worlds.new("sky")
    scene.world.use_nodes = True
    scene.world.node_tree.nodes["Background"].inputs[0].default_value = (1, 1, 1, 1)
    scene.render.engine = "CYCLES"
    scene.cycles.device = "CPU"
    scene.cycles.samples = 4
    scene.cycles.use_denoising = False  # Debian's is built without OpenImageDenoise
    scene.render.resolution_x = scene.render.resolution_y = pixels
    scene.render.resolution_percentage = 100
    scene.view_settings.view_transform = "Standard"
    scene.render.image_settings.file_format = "PNG"
    scene.render.filepath = path
    bpy.ops.render.render(write_still=True)
    image = bpy.data.images.load(path)
    w, h = image.size
    px = list(image.pixels)  # RGBA floats
    grid = []
    for cy in range(cells):
        row = []
        y0, y1 = cy * h // cells, (cy + 1) * h // cells
        for cx in range(cells):
            x0, x1 = cx * w // cells, (cx + 1) * w // cells
            ys = range(y0 + (y1 - y0) // 4, y1 - (y1 - y0) // 4)
            xs = range(x0 + (x1 - x0) // 4, x1 - (x1 - x0) // 4)
            values = [sum(px[4 * (y * w + x) + k] for k in range(3)) / 3 for y in ys for x in xs]
            row.append(sum(values) / max(1, len(values)))
        grid.append(row)
    return grid
