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
