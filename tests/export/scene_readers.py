#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# facetor-export's scenes (GLB and .gltf of every corpus file, and of two
# small assets written here) against readers that no one here wrote, each
# started once for the whole corpus:
#  - Khronos's glTF-Validator: no error, no warning, and no info that flags
#    something wrong (an unused object, an unused attribute...);
#  - Blender (Debian's, headless; scene_blender.py runs inside it): every
#    file imports, with the objects, names, material colours and UV layers
#    the file has, and every vertex, after Blender applies the transforms,
#    where the ASE puts it (5e-4 of the scene's size: Blender keeps a node as
#    location, rotation and scale, which loses a little of a 4-decimal
#    *NODE_TM); and the textured asset rendered shows its checkerboard;
#  - our own reading of each GLB (json and struct, below): every vertex of
#    every node, through the node matrices, where the ASE puts it, within
#    1e-4 of the scene's size; triangles per object as the ASE has them; no
#    TEXCOORD on an object without texture faces; COLOR_0 where it has
#    colour faces;
#  - Assimp's own import of the ASE (`assimp export IN.ase OUT.assjson`, one
#    process per file: its command line takes one), on every file it reads
#    right: the same node names, materials (names, diffuse within 1/255,
#    texture file names), triangles per node, and normals within 1e-3 where
#    the file has *MESH_NORMALS.
# The ASE is read here on its own, by braces (vertices are in world space).
# Exit 0 passed, 1 failed, 77 skipped: a reader is missing on a developer's
# machine (with CI=true that fails).
#
#   scene_readers.py --bin BUILD --validator JS [--blender BLENDER] CORPUS_DIR
import argparse
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))

# The files Assimp 5.2 does not read right, and why; they are not compared
# with it (our export of them is still validated, read back, and imported
# in Blender).  Its import is read from its JSON dump (assjson), not from
# its own glTF export, which writes TEXCOORD_0 as VEC3: invalid glTF, which
# Blender refuses.
ASSIMP_WRONG = {
    # It crashes (a segmentation fault) on these two.
    "unv-vega-plant2.ase": "Assimp crashes on it (a segmentation fault)",
    "unv-vega-vehicle.ase": "Assimp crashes on it (a segmentation fault)",
    # It refuses the file: it cannot parse MSVC's -nan(ind) in its normals.
    "tdm-hits1-bluefish-nan.ase": "Assimp cannot parse its -nan(ind) normals and reads nothing",
    # It moves the *NODE_PARENT children away from where the file puts them.
    "xon-rainbowfactory-jumppad.ase": "Assimp misplaces its *NODE_PARENT children",
}


def missing(what):
    if os.environ.get("CI") == "true":
        print(f"FAIL: {what} is missing, and CI must run it (tools/install-deps)")
        sys.exit(1)
    print(f"SKIP: {what} is missing (tools/install-deps installs it)")
    sys.exit(SKIP)


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, errors="replace", **kw)


# ---- The ASE, read by braces ---------------------------------------------

def number(text):
    try:
        return float(text)
    except ValueError:
        return math.nan


def new_object(kind, name):
    # faces: corner numbers; numbers: each face's; flat: of no smoothing
    # group; normals: per face number its vertex normals; vn: per vertex
    # number every normal the file gives it.
    return {"kind": kind, "name": name, "vertices": {}, "faces": [], "numbers": [], "flat": [], "tfaces": 0,
            "cfaces": 0, "normals": {}, "vn": {}, "has_normals": False}


def read_ase(path):
    """Per object (in file order): its kind, name, world vertices (by number),
    faces (corner numbers), whether it has texture faces, colour faces and
    *MESH_NORMALS (with the vertex normals per face corner).  And the
    materials, flattened by name: name -> (diffuse, bitmap or None)."""
    lines = open(path, encoding="latin-1").read().replace("\r", "").split("\n")
    objects, materials = [], {}
    stack = []  # (keyword, object or material dict)
    for line in lines:
        words = line.split()
        if not words:
            continue
        key = words[0]
        obj = next((o for k, o in reversed(stack) if k == "object"), None)
        mat = next((m for k, m in reversed(stack) if k == "material"), None)
        inner = stack[-1][0] if stack else ""
        if line.rstrip().endswith("{"):
            if key in ("*GEOMOBJECT", "*HELPEROBJECT", "*CAMERAOBJECT", "*LIGHTOBJECT"):
                o = new_object(key, None)
                objects.append(o)
                stack.append(("object", o))
            elif key in ("*MATERIAL", "*SUBMATERIAL"):
                m = {"name": None, "diffuse": None, "bitmap": None}
                stack.append(("material", m))
            elif key == "*GROUP":
                o = new_object(key, line.split('"')[1] if '"' in line else "")
                objects.append(o)
                stack.append(("group", o))
            else:
                stack.append((key, None))
                if key == "*MESH_NORMALS" and obj is not None:
                    obj["has_normals"] = True
            continue
        if key == "}":
            if stack:
                k, m = stack.pop()
                if k == "material" and m["name"] is not None:
                    materials.setdefault(m["name"], m)
            continue
        if obj is not None and inner == "object" and key == "*NODE_NAME" and obj["name"] is None:
            obj["name"] = line.split('"')[1] if '"' in line else ""
        elif obj is not None and key == "*MESH_VERTEX" and len(words) >= 5:
            obj["vertices"][int(words[1])] = tuple(number(w) for w in words[2:5])
        elif obj is not None and key == "*MESH_FACE":
            m = re.search(r"A:\s*(-?\d+)\s+B:\s*(-?\d+)\s+C:\s*(-?\d+)", line)
            if m:
                obj["faces"].append(tuple(int(x) for x in m.groups()))
                obj["numbers"].append(int(re.search(r"\*MESH_FACE\s+(-?\d+)", line).group(1)))
                groups = re.search(r"\*MESH_SMOOTHING\s*([\d,]*)", line)
                obj["flat"].append(not groups or not any(int(g) for g in groups.group(1).split(",") if g))
        elif obj is not None and key == "*MESH_TFACE":
            obj["tfaces"] += 1
        elif obj is not None and key == "*MESH_CFACE":
            obj["cfaces"] += 1
        elif obj is not None and key == "*MESH_FACENORMAL" and len(words) >= 2:
            obj["_face"] = int(words[1])
            obj["normals"].setdefault(obj["_face"], [])
        elif obj is not None and key == "*MESH_VERTEXNORMAL" and len(words) >= 5:
            n = tuple(number(w) for w in words[2:5])
            obj["vn"].setdefault(int(words[1]), []).append(n)
            if "_face" in obj:
                obj["normals"][obj["_face"]].append(n)
        elif mat is not None and key == "*MATERIAL_NAME" and mat["name"] is None and inner == "material":
            mat["name"] = line.split('"')[1] if '"' in line else ""
        elif mat is not None and key == "*MATERIAL_DIFFUSE" and inner == "material" and len(words) >= 4:
            mat["diffuse"] = tuple(number(w) for w in words[1:4])
        elif mat is not None and key == "*BITMAP" and inner == "*MAP_DIFFUSE" and mat["bitmap"] is None:
            mat["bitmap"] = line.split('"')[1] if '"' in line else None
    for o in objects:
        o.pop("_face", None)
    return objects, materials


def kept_faces(o):
    vs = o["vertices"]
    return [f for f in o["faces"] if all(c in vs and all(math.isfinite(x) for x in vs[c]) for c in f)]


def used_points(o):
    vs = o["vertices"]
    return [vs[c] for f in kept_faces(o) for c in f]


def scene_size(objects):
    pts = [p for o in objects for p in used_points(o)]
    if not pts:
        return 1.0
    lo = [min(p[i] for p in pts) for i in range(3)]
    hi = [max(p[i] for p in pts) for i in range(3)]
    return max(1e-6, math.dist(lo, hi))


# ---- Point sets ------------------------------------------------------------

class Grid:
    """Points in cells of `tol`, for 'is there a point within tol'."""

    def __init__(self, points, tol):
        self.tol = tol
        self.cells = {}
        for p in points:
            self.cells.setdefault(self.key(p), []).append(p)

    def key(self, p):
        return tuple(math.floor(c / self.tol) for c in p)

    def near(self, p):
        k = self.key(p)
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                for dz in (-1, 0, 1):
                    for q in self.cells.get((k[0] + dx, k[1] + dy, k[2] + dz), ()):
                        if math.dist(p, q) <= self.tol:
                            return True
        return False


def same_points(what, got, want, tol, failures):
    """Every point of each set within tol of one of the other."""
    gw, gg = Grid(want, tol), Grid(got, tol)
    far = next((p for p in got if not gw.near(p)), None)
    if far is not None:
        failures.append(f"{what}: a vertex at {far} is not within {tol:.3g} of the ASE's")
        return
    far = next((p for p in want if not gg.near(p)), None)
    if far is not None:
        failures.append(f"{what}: the ASE's vertex at {far} is not within {tol:.3g} of any written")


# ---- Our own reading of a GLB ------------------------------------------------

def read_glb(path):
    b = open(path, "rb").read()
    assert b[:4] == b"glTF", path
    n = struct.unpack_from("<I", b, 12)[0]
    doc = json.loads(b[20:20 + n])
    binary = b[28 + n:28 + n + struct.unpack_from("<I", b, 20 + n)[0]] if 20 + n < len(b) else b""
    return doc, binary


def accessor(doc, binary, i):
    a = doc["accessors"][i]
    v = doc["bufferViews"][a["bufferView"]]
    per = {"SCALAR": 1, "VEC2": 2, "VEC3": 3, "VEC4": 4}[a["type"]]
    fmt = {5126: "f", 5125: "I", 5123: "H"}[a["componentType"]]
    vals = struct.unpack_from(f"<{per * a['count']}{fmt}", binary, v.get("byteOffset", 0))
    return [vals[k:k + per] for k in range(0, len(vals), per)] if per > 1 else list(vals)


def matmul(a, b):
    return [sum(a[k * 4 + r] * b[c * 4 + k] for k in range(4)) for c in range(4) for r in range(4)]


def apply(m, p):
    return tuple(m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r] for r in range(3))


IDENTITY = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]


def node_matrix(n):
    """A node's matrix, or its translation, rotation and scale composed (an
    animated node has those, at the first frame's pose)."""
    if "matrix" in n:
        return n["matrix"]
    x, y, z, w = n.get("rotation", [0, 0, 0, 1])
    s = n.get("scale", [1, 1, 1])
    r = [[1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
         [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
         [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)]]
    m = [r[row][c] * s[c] if row < 3 and c < 3 else 0.0 for c in range(4) for row in range(4)]
    m[12:16] = list(n.get("translation", [0, 0, 0])) + [1.0]
    return m


def glb_objects(doc, binary):
    """Per node name: world points (turned back to Z up), triangles, and
    whether its mesh has TEXCOORD_0, COLOR_0."""
    nodes = doc.get("nodes", [])
    world = [None] * len(nodes)

    def visit(i, parent):
        world[i] = matmul(parent, node_matrix(nodes[i]))
        for c in nodes[i].get("children", []):
            visit(c, world[i])

    for r in doc["scenes"][doc.get("scene", 0)].get("nodes", []):
        visit(r, IDENTITY)
    out = {}
    for i, n in enumerate(nodes):
        e = out.setdefault(n.get("name", ""), {"points": [], "triangles": 0, "uv": False, "colour": False})
        if "mesh" not in n:
            continue
        for prim in doc["meshes"][n["mesh"]]["primitives"]:
            pos = accessor(doc, binary, prim["attributes"]["POSITION"])
            idx = accessor(doc, binary, prim["indices"])
            e["triangles"] += len(idx) // 3
            for k in idx:
                x, y, z = apply(world[i], pos[k])
                e["points"].append((x, -z, y))  # Y up back to the file's Z up
            e["uv"] = e["uv"] or "TEXCOORD_0" in prim["attributes"]
            e["colour"] = e["colour"] or "COLOR_0" in prim["attributes"]
    return out


def facing(doc, binary):
    """Per node with a mesh: (faces whose written normals point to the side
    glTF draws as the front, faces compared).  In node space glTF's front is
    counter-clockwise always: for a node whose world matrix mirrors, it
    flips the front face, so that the mirror keeps it."""
    out = {}
    for n in doc.get("nodes", []):
        if "mesh" not in n:
            continue
        agree = total = 0
        for prim in doc["meshes"][n["mesh"]]["primitives"]:
            if "NORMAL" not in prim["attributes"]:
                continue
            pos = accessor(doc, binary, prim["attributes"]["POSITION"])
            nor = accessor(doc, binary, prim["attributes"]["NORMAL"])
            idx = accessor(doc, binary, prim["indices"])
            for k in range(0, len(idx), 3):
                a, b, c = (pos[i] for i in idx[k:k + 3])
                u = [b[j] - a[j] for j in range(3)]
                v = [c[j] - a[j] for j in range(3)]
                g = (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])
                if math.sqrt(sum(x * x for x in g)) < 1e-12:
                    continue
                m = [sum(nor[i][j] for i in idx[k:k + 3]) for j in range(3)]
                total += 1
                agree += sum(g[j] * m[j] for j in range(3)) > 0
        out.setdefault(n.get("name", ""), [0, 0])
        out[n.get("name", "")][0] += agree
        out[n.get("name", "")][1] += total
    return out


def file_facing(o):
    """(faces whose *MESH_NORMALS point to the side their world-space corners
    wind counter-clockwise, faces compared)."""
    agree = total = 0
    vs = o["vertices"]
    for number, f in zip(o["numbers"], o["faces"]):
        ns = o["normals"].get(number)
        if not ns or not all(c in vs for c in f):
            continue
        a, b, c = (vs[k] for k in f)
        u = [b[j] - a[j] for j in range(3)]
        v = [c[j] - a[j] for j in range(3)]
        g = (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])
        m = [sum(n[j] for n in ns) for j in range(3)]
        if not all(math.isfinite(x) for x in g + tuple(m)) or math.sqrt(sum(x * x for x in g)) < 1e-12:
            continue
        total += 1
        agree += sum(g[j] * m[j] for j in range(3)) > 0
    return agree, total


def turn(v):
    return (v[0], v[2], -v[1])


def unit3(v):
    length = math.sqrt(sum(c * c for c in v))
    return tuple(c / length for c in v) if length > 0 and math.isfinite(length) else None


def check_file_normals(name, doc, binary, objects, failures):
    """Where the file has *MESH_NORMALS, our normals are the file's: at
    every written vertex, within 1e-3, one of the normals the file gives
    the vertices at that place, taken either in the node's space (3ds Max)
    or in the world's (some other exporters), whichever the object's normals
    match (the asset tells them apart by the faces).  A corner whose normal
    the file does not give (or gives as NaN) gets one from the smoothing
    groups: at most 1 in 100 may match neither."""
    nodes = doc.get("nodes", [])
    world = [None] * len(nodes)

    def visit(i, parent):
        world[i] = matmul(parent, node_matrix(nodes[i]))
        for c in nodes[i].get("children", []):
            visit(c, world[i])

    for r in doc["scenes"][0].get("nodes", []):
        visit(r, IDENTITY)
    tol = 1e-4 * scene_size(objects)
    for o in objects:
        if not o["has_normals"] or not kept_faces(o):
            continue
        given = {}  # the file's normals by place (Y up, world space)
        for v, ns in o["vn"].items():
            if v in o["vertices"]:
                key = tuple(round(c / tol) for c in turn(o["vertices"][v]))
                given.setdefault(key, []).extend(u for u in (unit3(turn(n)) for n in ns) if u)
        for i, n in enumerate(nodes):
            if n.get("name", "") != (o["name"] or "") or "mesh" not in n:
                continue
            w = world[i]
            lin = [[w[c * 4 + r] for c in range(3)] for r in range(3)]
            counts = {"node": 0, "world": 0}
            total = 0
            for prim in doc["meshes"][n["mesh"]]["primitives"]:
                if "NORMAL" not in prim["attributes"]:
                    continue
                pos = accessor(doc, binary, prim["attributes"]["POSITION"])
                nor = accessor(doc, binary, prim["attributes"]["NORMAL"])
                for k in range(len(pos)):
                    cands = given.get(tuple(round(c / tol) for c in apply(w, pos[k])))
                    if not cands:
                        continue
                    total += 1
                    mine = unit3(nor[k])
                    # A file normal in world space, brought into the node's by the transpose.
                    for space, cs in (("node", cands),
                                      ("world", [unit3([sum(lin[r][c] * q[r] for r in range(3)) for c in range(3)])
                                                 for q in cands])):
                        if mine and any(q and max(abs(a - b) for a, b in zip(mine, q)) <= 1e-3 for q in cs):
                            counts[space] += 1
            best = max(counts.values())
            if total and best < 0.99 * total:
                failures.append(f"{name}: {o['name']!r}: {best} of {total} normals are the file's "
                                f"(in the node's space {counts['node']}, in the world's {counts['world']})")


def wanted_facing(group):
    """The share of faces whose normals must point to their front: nine in
    ten for normals made from the smoothing groups, as many as the file's
    own point to the front of its world-space faces where it has them."""
    if not any(o["has_normals"] for o in group):
        return 0.9
    fa, ft = (sum(x) for x in zip(*(file_facing(o) for o in group)))
    return min(0.9, fa / ft - 0.02) if ft else 0


def check_own_reading(name, glb, objects, failures):
    doc, binary = read_glb(glb)
    got = glb_objects(doc, binary)
    check_file_normals(name, doc, binary, objects, failures)
    # The normals point to the front glTF draws: for normals made from the
    # smoothing groups, on nine faces in ten at least (smoothing bends a few
    # away at sharp edges); for the file's own, as often as they point to
    # the front of the file's world-space faces (some exporters' normals are
    # wrong: Q3Map2 gives faces in a y plane normals along x).  A mirrored
    # node drawn from behind fails either way.
    groups = {}
    for o in objects:
        groups.setdefault(o["name"] or "", []).append(o)
    for oname, (agree, total) in facing(doc, binary).items():
        wanted = wanted_facing(groups.get(oname, []))
        if total and agree < wanted * total:
            failures.append(f"{name}: {oname!r}: the normals of only {agree} of {total} faces point to the front "
                            f"glTF draws ({wanted:.0%} wanted)")
    tol = 1e-4 * scene_size(objects)
    by_name = {}
    for o in objects:
        by_name.setdefault(o["name"] or "", []).append(o)
    for oname, group in by_name.items():
        faces = sum(len(kept_faces(o)) for o in group)
        g = got.get(oname)
        if g is None:
            failures.append(f"{name}: no node named {oname!r} in our GLB")
            continue
        if g["triangles"] != faces:
            failures.append(f"{name}: {oname!r} has {g['triangles']} triangles in our GLB, {faces} in the ASE")
        same_points(f"{name}: {oname!r} in our GLB", g["points"], [p for o in group for p in used_points(o)], tol,
                    failures)
        tex = any(o["tfaces"] > 0 for o in group)
        if not tex and g["uv"]:
            failures.append(f"{name}: {oname!r} has no texture faces, but TEXCOORD_0 in our GLB")
        if all(o["tfaces"] > 0 and kept_faces(o) for o in group) and not g["uv"] and faces:
            failures.append(f"{name}: {oname!r} has texture faces, but no TEXCOORD_0 in our GLB")
        if any(o["cfaces"] > 0 and kept_faces(o) for o in group) and not g["colour"]:
            failures.append(f"{name}: {oname!r} has colour faces, but no COLOR_0 in our GLB")
    # A target camera's target is a node of its own (asset/animation.hpp).
    extra = {n for n in set(got) - set(by_name) if not (n.endswith(".Target") and n[:-7] in by_name)}
    if extra:
        failures.append(f"{name}: nodes {sorted(extra)} in our GLB that the ASE does not name")


# ---- Assimp's own import of the ASE -----------------------------------------

def check_assimp(assimp, name, ase, glb, objects, materials, tmp, failures):
    out = os.path.join(tmp, name + ".assjson")
    r = run([assimp, "export", ase, out, "-fassjson"])
    if r.returncode != 0:
        failures.append(f"assimp export {name}: status {r.returncode}: {r.stdout[-300:]}{r.stderr[-300:]}")
        return
    theirs = json.load(open(out))
    doc, binary = read_glb(glb)

    # Node names: every named node of theirs is one of ours ("<ASE...>" are
    # Assimp's own helpers; it names a group's node after the group).
    ours = {n.get("name", "") for n in doc.get("nodes", [])}
    names, triangles, stack = set(), {}, [theirs["rootnode"]]
    while stack:
        n = stack.pop()
        stack.extend(n.get("children", []))
        # "<ASERoot>" and the like, and a camera's or light's ".Target", are
        # Assimp's own nodes.
        if n["name"].startswith("<") or n["name"] == "" or n["name"].endswith(".Target"):
            continue
        names.add(n["name"])
        triangles[n["name"]] = triangles.get(n["name"], 0) + sum(
            len(theirs["meshes"][m]["faces"]) for m in n.get("meshes", []))
    if names - ours:
        failures.append(f"{name}: Assimp's nodes {sorted(names - ours)} are not ours ({sorted(ours)})")
    if {o["name"] for o in objects if o["kind"] == "*GEOMOBJECT" and kept_faces(o)} - names:
        failures.append(f"{name}: our objects {sorted(ours - names)} are not Assimp's nodes")
    got = glb_objects(doc, binary)
    for n, t in triangles.items():
        if n in got and t != 0 and got[n]["triangles"] != t:
            failures.append(f"{name}: {n!r}: {got[n]['triangles']} triangles in our GLB, {t} in Assimp's import")

    # Materials: each of theirs that has a name we write has its diffuse
    # colour within 1/255, and the same texture file name.
    prop = lambda m, key: next((p["value"] for p in m["properties"] if p["key"] == key), None)
    our_materials = {m.get("name"): m for m in doc.get("materials", [])}
    for m in theirs.get("materials", []):
        mname = prop(m, "?mat.name")
        # (a textured material's factor is the map's amount, not the diffuse colour)
        if mname not in our_materials or "baseColorTexture" in our_materials[mname]["pbrMetallicRoughness"]:
            continue
        mine = our_materials[mname]["pbrMetallicRoughness"]["baseColorFactor"]
        diffuse = prop(m, "$clr.diffuse")
        if diffuse and any(abs(a - b) > 1 / 255 for a, b in zip(mine[:3], diffuse[:3])):
            failures.append(f"{name}: material {mname!r}: diffuse {mine[:3]} here, {diffuse[:3]} in Assimp's import")
        theirs_file = prop(m, "$tex.file")
        ase_bitmap = (materials.get(mname) or {}).get("bitmap")
        if theirs_file is not None and ase_bitmap is not None and theirs_file != ase_bitmap:
            failures.append(f"{name}: material {mname!r}: the ASE names {ase_bitmap!r}, Assimp {theirs_file!r}")
    if not any(prop(m, "?mat.name") in our_materials for m in theirs.get("materials", [])) and our_materials:
        failures.append(f"{name}: no material of Assimp's import ({[prop(m, '?mat.name') for m in theirs['materials']]})"
                        f" is one of ours ({sorted(our_materials)})")

    # Normals: Assimp 5.2 makes an ASE's normals from its smoothing groups
    # and passes over *MESH_NORMALS (AI_CONFIG_IMPORT_ASE_RECONSTRUCT_NORMALS
    # is on by default, and its command line cannot turn it off), so the
    # normals compared with Assimp's are those we make from the smoothing
    # groups, on the objects without *MESH_NORMALS: each of our corners'
    # world normal (through the normal matrix) is one of Assimp's at the same
    # world position, within 1e-3.  The file's own normals are compared with
    # the file (check_file_normals).
    # Assimp smooths the faces of no smoothing group (0) together, where 3ds
    # Max draws them flat (as the asset does): the places such a face
    # touches are not compared.
    smoothed = {o["name"] for o in objects if not o["has_normals"] and kept_faces(o)}
    if not smoothed:
        return
    tol = 1e-4 * scene_size(objects)
    flat = {tuple(round(c / tol) for c in turn(o["vertices"][v]))
            for o in objects for f, is_flat in zip(o["faces"], o["flat"]) if is_flat
            for v in f if v in o["vertices"]}
    theirs_normals = {}
    stack = [(theirs["rootnode"], IDENTITY)]
    while stack:
        n, parent = stack.pop()
        t = n["transformation"]  # row-major
        m = matmul(parent, [t[c + 4 * r] for c in range(4) for r in range(4)])
        stack.extend((c, m) for c in n.get("children", []))
        for k in n.get("meshes", []):
            mesh = theirs["meshes"][k]
            v, nn = mesh["vertices"], mesh.get("normals")
            if not nn:
                continue
            for i in range(len(v) // 3):
                if not all(isinstance(x, (int, float)) for x in v[3 * i:3 * i + 3] + nn[3 * i:3 * i + 3]):
                    continue  # Assimp's JSON writes a NaN as a string
                p = apply(m, v[3 * i:3 * i + 3])
                key = tuple(round(c / tol) for c in p)
                q = apply(m, nn[3 * i:3 * i + 3])
                o = apply(m, (0, 0, 0))
                d = [q[j] - o[j] for j in range(3)]
                length = math.sqrt(sum(c * c for c in d)) or 1
                theirs_normals.setdefault(key, []).append(tuple(c / length for c in d))
    # Ours, in the same Y-up space as Assimp's (it turns Z up into Y up).
    nodes = doc.get("nodes", [])
    world = [None] * len(nodes)

    def visit(i, parent):
        world[i] = matmul(parent, node_matrix(nodes[i]))
        for c in nodes[i].get("children", []):
            visit(c, world[i])

    for r in doc["scenes"][0].get("nodes", []):
        visit(r, IDENTITY)
    compared = unmatched = 0
    for i, n in enumerate(nodes):
        if "mesh" not in n or n.get("name", "") not in smoothed:
            continue
        w = world[i]
        # The normal matrix: the inverse transpose (by cofactors) of the linear part.
        a = [[w[c * 4 + r] for c in range(3)] for r in range(3)]
        cof = [[a[(r + 1) % 3][(c + 1) % 3] * a[(r + 2) % 3][(c + 2) % 3] -
                a[(r + 1) % 3][(c + 2) % 3] * a[(r + 2) % 3][(c + 1) % 3] for c in range(3)] for r in range(3)]
        det = sum(a[0][c] * cof[0][c] for c in range(3))
        for prim in doc["meshes"][n["mesh"]]["primitives"]:
            if "NORMAL" not in prim["attributes"]:
                continue
            pos = accessor(doc, binary, prim["attributes"]["POSITION"])
            nor = accessor(doc, binary, prim["attributes"]["NORMAL"])
            for k in range(len(pos)):
                p = apply(w, pos[k])
                d = [sum(cof[r][c] * nor[k][c] for c in range(3)) / det for r in range(3)]
                length = math.sqrt(sum(c * c for c in d)) or 1
                d = [c / length for c in d]
                if tuple(round(c / tol) for c in p) in flat:
                    continue
                cands = theirs_normals.get(tuple(round(c / tol) for c in p))
                if not cands:
                    unmatched += 1
                    continue
                compared += 1
                if min(max(abs(x - y) for x, y in zip(d, c)) for c in cands) > 1e-3:
                    failures.append(f"{name}: our normal {d} at {p} is none of Assimp's there ({cands[:4]})")
                    return
    if compared == 0 and unmatched != 0:
        failures.append(f"{name}: no normal compared with Assimp's ({unmatched} corners found no vertex of theirs)")


# ---- Small assets written here --------------------------------------------

def checker_tga(path, size=8):
    """An uncompressed 24-bit TGA checkerboard, black and white squares of 2."""
    head = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, size, size, 24, 0)
    rows = b"".join(bytes((255, 255, 255) if ((x // 2) + (y // 2)) % 2 else (0, 0, 0)) for y in range(size)
                    for x in range(size))
    open(path, "wb").write(head + rows)


def textured_ase(bitmap):
    """A quad of two triangles, textured, with a material naming `bitmap`."""
    return f"""*3DSMAX_ASCIIEXPORT\t200
*MATERIAL_LIST {{
\t*MATERIAL_COUNT 1
\t*MATERIAL 0 {{
\t\t*MATERIAL_NAME "Checker"
\t\t*MATERIAL_DIFFUSE 0.8000\t0.6000\t0.4000
\t\t*MAP_DIFFUSE {{
\t\t\t*MAP_NAME "Map #1"
\t\t\t*BITMAP "{bitmap}"
\t\t\t*UVW_U_OFFSET 0.0000
\t\t\t*UVW_V_OFFSET 0.0000
\t\t\t*UVW_U_TILING 1.0000
\t\t\t*UVW_V_TILING 1.0000
\t\t}}
\t}}
}}
*GEOMOBJECT {{
\t*NODE_NAME "Quad"
\t*MESH {{
\t\t*MESH_NUMVERTEX 4
\t\t*MESH_NUMFACES 2
\t\t*MESH_VERTEX_LIST {{
\t\t\t*MESH_VERTEX 0\t-1.0000\t-1.0000\t0.0000
\t\t\t*MESH_VERTEX 1\t1.0000\t-1.0000\t0.0000
\t\t\t*MESH_VERTEX 2\t1.0000\t1.0000\t0.0000
\t\t\t*MESH_VERTEX 3\t-1.0000\t1.0000\t0.0000
\t\t}}
\t\t*MESH_FACE_LIST {{
\t\t\t*MESH_FACE 0:\tA: 0 B: 1 C: 2 AB: 1 BC: 1 CA: 0 *MESH_SMOOTHING 1 *MESH_MTLID 0
\t\t\t*MESH_FACE 1:\tA: 0 B: 2 C: 3 AB: 0 BC: 1 CA: 1 *MESH_SMOOTHING 1 *MESH_MTLID 0
\t\t}}
\t\t*MESH_NUMTVERTEX 4
\t\t*MESH_TVERTLIST {{
\t\t\t*MESH_TVERT 0\t0.0000\t0.0000\t0.0000
\t\t\t*MESH_TVERT 1\t1.0000\t0.0000\t0.0000
\t\t\t*MESH_TVERT 2\t1.0000\t1.0000\t0.0000
\t\t\t*MESH_TVERT 3\t0.0000\t1.0000\t0.0000
\t\t}}
\t\t*MESH_NUMTVFACES 2
\t\t*MESH_TFACELIST {{
\t\t\t*MESH_TFACE 0\t0\t1\t2
\t\t\t*MESH_TFACE 1\t0\t2\t3
\t\t}}
\t}}
\t*MATERIAL_REF 0
}}
"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--validator", required=True)
    ap.add_argument("--blender", default=shutil.which("blender"))
    ap.add_argument("corpus")
    a = ap.parse_args()

    node, assimp = shutil.which("node"), shutil.which("assimp")
    if node is None:
        missing("node (Node.js, for glTF-Validator)")
    if not os.path.isdir(os.path.join(os.path.dirname(a.validator), "node_modules", "gltf-validator")):
        missing("the npm package gltf-validator in tools/readers")
    if assimp is None:
        missing("assimp (assimp-utils)")
    if a.blender is None or not os.path.exists(a.blender):
        missing("blender (tools/install-deps --blender)")
    corpus = sorted(f for f in os.listdir(a.corpus) if f.endswith(".ase")) if os.path.isdir(a.corpus) else []
    if not corpus:
        print(f"note: no corpus at {a.corpus}: the small assets alone")

    export = os.path.join(a.bin, "facetor-export")
    failures, files, blender_jobs = [], [], []
    with tempfile.TemporaryDirectory() as tmp:
        inputs = [(f, os.path.join(a.corpus, f), []) for f in corpus]
        # The textured asset: a checkerboard TGA in another folder, named by
        # an absolute Windows path, found through --textures; and the same
        # asset with a bitmap found nowhere (warned, still valid).
        maps = os.path.join(tmp, "maps")
        os.makedirs(maps)
        checker_tga(os.path.join(maps, "Checker.tga"))
        open(os.path.join(tmp, "textured.ase"), "w").write(textured_ase("C:\\Max\\maps\\CHECKER.TGA"))
        open(os.path.join(tmp, "missing-texture.ase"), "w").write(textured_ase("C:\\maps\\nowhere.png"))
        inputs.append(("textured.ase", os.path.join(tmp, "textured.ase"), ["--textures", maps]))
        inputs.append(("missing-texture.ase", os.path.join(tmp, "missing-texture.ase"), []))

        parsed = {}
        for name, path, extra in inputs:
            stem = name[:-4]
            parsed[name] = read_ase(path)
            for fmt in ("glb", "gltf"):
                folder = os.path.join(tmp, "out", stem, fmt)
                os.makedirs(folder)
                out = os.path.join(folder, f"{stem}.{fmt}")
                r = run([export] + extra + [path, out])
                if r.returncode == 2 or (r.returncode == 1 and "warning" not in r.stderr) or not os.path.exists(out):
                    failures.append(f"facetor-export {name} {fmt}: status {r.returncode}: {r.stderr[-500:]}")
                    continue
                if name == "missing-texture.ase" and not ("nowhere.png" in r.stderr and r.returncode == 1):
                    failures.append(f"facetor-export {name}: the missing texture not warned: {r.stderr}")
                if name == "textured.ase" and r.returncode != 0:
                    failures.append(f"facetor-export {name}: status {r.returncode}: {r.stderr}")
                files.append(out)
                blender_jobs.append({"file": out, "ase": name})
                if name == "textured.ase":
                    blender_jobs[-1]["render"] = os.path.join(folder, "render.png")
        if failures:
            print("\n".join(failures))
            return 1

        # One validator run for every file.
        r = run([node, a.validator, "--resources", "--all"] + files)
        if r.returncode != 0:
            failures.append("glTF-Validator:\n" + r.stdout[-4000:] + r.stderr[-1000:])
        # Two infos are what the file holds, and no fault: a node without a
        # mesh or children (an ASE helper, camera or light, or an object
        # without faces, kept with its name and place), and texture
        # coordinates that no texture reads (the object has texture faces,
        # but its material no map, or one not found: the UVs are kept for
        # the texture a user gives it).  Any other info fails.
        current = None
        for line in r.stdout.splitlines():
            if not line.startswith("  "):
                current = line.split()[0]
                continue
            if line.startswith("  hint"):
                continue
            if line.startswith("  info NODE_EMPTY "):
                continue
            if re.match(r"  info UNUSED_OBJECT /meshes/\d+/primitives/\d+/attributes/TEXCOORD_\d+:", line):
                doc = json.load(open(current)) if current.endswith(".gltf") else read_glb(current)[0]
                m, p = (int(x) for x in re.findall(r"/(\d+)", line)[:2])
                mat = doc["meshes"][m]["primitives"][p].get("material")
                if mat is None or "baseColorTexture" not in doc["materials"][mat]["pbrMetallicRoughness"]:
                    continue
            failures.append(f"glTF-Validator on {current}: {line.strip()}")
        if sum(" errors=0 warnings=0 " in line for line in r.stdout.splitlines()) != len(files):
            failures.append("glTF-Validator did not report on every file:\n" + r.stdout[-2000:])

        # Our own reading of every GLB.
        for name, path, _ in inputs:
            glb = os.path.join(tmp, "out", name[:-4], "glb", name[:-4] + ".glb")
            objects, _ = parsed[name]
            check_own_reading(name, glb, objects, failures)
            if name == "textured.ase":
                doc, binary = read_glb(glb)
                image = doc.get("images", [{}])[0]
                view = doc["bufferViews"][image["bufferView"]] if "bufferView" in image else None
                if image.get("mimeType") != "image/png" or view is None or \
                        binary[view["byteOffset"]:view["byteOffset"] + 8] != b"\x89PNG\r\n\x1a\n":
                    failures.append(f"textured.ase: no PNG image in our GLB: {doc.get('images')}")
                if not os.path.exists(os.path.join(tmp, "out", "textured", "gltf", "Checker.png")):
                    failures.append("textured.ase: no Checker.png beside our .gltf")

        # Assimp's own import of each ASE it reads right.
        for name, path, _ in inputs:
            if name in ASSIMP_WRONG:
                print(f"note: {name} is not compared with Assimp: {ASSIMP_WRONG[name]}")
                continue
            if name not in corpus:
                continue
            objects, materials = parsed[name]
            glb = os.path.join(tmp, "out", name[:-4], "glb", name[:-4] + ".glb")
            check_assimp(assimp, name, path, glb, objects, materials, tmp, failures)

        # One Blender run for every file: what it should find, per file.
        for job in blender_jobs:
            objects, materials = parsed[job["ase"]]
            job["size"] = scene_size(objects)
            job["objects"] = {}
            for o in objects:
                e = job["objects"].setdefault(o["name"] or "", {
                    "points": [], "faces": 0, "repeated": 0, "uv": False,
                    "facing": wanted_facing([p for p in objects if p["name"] == o["name"]])})
                e["points"].extend(used_points(o))
                e["faces"] += len(kept_faces(o))
                # Faces on the same three places as another: Blender's mesh
                # validation may drop them (it merges vertices alike in
                # every attribute, and then a face that repeats another).
                seen = set()
                for f in kept_faces(o):
                    k = frozenset(o["vertices"][c] for c in f)
                    e["repeated"] += k in seen or len(k) < 3
                    seen.add(k)
                e["uv"] = e["uv"] or (o["tfaces"] > 0 and bool(kept_faces(o)))
            doc = json.load(open(job["file"])) if job["file"].endswith(".gltf") else read_glb(job["file"])[0]
            job["materials"] = {m.get("name", ""): m["pbrMetallicRoughness"]["baseColorFactor"]
                                for m in doc.get("materials", [])}
            job["ase_materials"] = {k: v["diffuse"] for k, v in materials.items() if v["diffuse"]}
            job["nodes"] = [n.get("name", "") for n in doc.get("nodes", [])]
        jobs = os.path.join(tmp, "blender-jobs.json")
        results = os.path.join(tmp, "blender-results.json")
        json.dump(blender_jobs, open(jobs, "w"))
        # Debian's Blender runs the system's Python 3.11 and its numpy: a
        # Python of another origin first on PATH (pyenv's) would lend it a
        # standard library without them.
        env = {k: v for k, v in os.environ.items() if not k.startswith(("PYTHON", "PYENV"))}
        env["PATH"] = "/usr/bin:/bin:" + env.get("PATH", "")
        r = run([a.blender, "-b", "--factory-startup", "--python", os.path.join(HERE, "scene_blender.py"), "--",
                 jobs, results], timeout=1200, env=env)
        if not os.path.exists(results):
            failures.append(f"Blender: status {r.returncode}, no results:\n{r.stdout[-3000:]}{r.stderr[-2000:]}")
        else:
            for line in json.load(open(results)):
                failures.append("Blender: " + line)

    if failures:
        print("\n".join(failures))
        return 1
    print(f"{len(inputs)} inputs: {len(files)} scenes valid, read back, alike in Assimp where it reads them, "
          f"imported by Blender with every vertex in place")
    return 0


if __name__ == "__main__":
    sys.exit(main())
