#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# facetor-export's OBJ (+ .mtl) and PLY scenes of every corpus file against
# readers that no one here wrote, each started once for the whole corpus
# (Assimp once per file: its command line takes one):
#  - Blender (Debian's, headless; obj_blender.py runs inside it): every OBJ
#    imports with its .mtl, with the objects, names, UV layers and material
#    colours the file has, every vertex where the ASE puts it (5e-4 of the
#    scene's size), and most faces of every object facing the normals
#    Blender imported (a mirrored node's too); Blender's OBJ import turns Y
#    up back into Z up, so its coordinates are the ASE's;
#  - Assimp (`assimp export` to OBJ) and meshio (Debian's, for
#    /usr/bin/python3): the OBJ, the binary PLY and the text PLY hold the
#    ASE's triangles, every vertex where the ASE puts it (1e-5 of the
#    scene's size);
#  - the textured asset: a checkerboard TGA in one folder, an ASE in another
#    whose *BITMAP names it by an absolute Windows path, found through
#    --textures; its OBJ's map_Kd names the TGA relative to the .mtl, and
#    Blender's render of its OBJ and of its GLB shows the checkerboard: dark
#    and light squares where the TGA has them, not one flat colour.
# The ASE is read as scene_readers.py reads it.  Exit 0 passed, 1 failed,
# 77 skipped: a reader is missing on a developer's machine (with CI=true
# that fails).
#
#   obj_scene_readers.py --bin BUILD [--blender BLENDER] CORPUS_DIR
import argparse
import json
import math
import os
import re
import shutil
import sys
import tempfile

import scene_readers as sr

HERE = os.path.dirname(os.path.abspath(__file__))


# The files whose own normals do not face their faces' front (their
# winding), so that a reader's front face is against them, and why.
NORMALS_TURNED_AWAY = {
    "oa-lostlevels-foghat.ase": "Q3Map2's normals of six small surfaces face away from their winding",
    "unv-station15-2ship.ase": "Blender 2.44's exporter: of its 1152 faces' vertex normals 330 face the face, "
                               "262 away, 560 lie across it (read from the file alone, in either space)",
}


def safe_name(name):
    """The name as our OBJ writes it, before it is made unique."""
    out = "".join("_" if ord(c) < 0x21 or ord(c) == 0x7F else c for c in name)
    return out or "object"


def obj_names(objects):
    """Per object with a triangle (in file order): the name our OBJ gives it.
    The names are made unique in the asset's node order, which can differ
    from the file's, so a repeated name is matched by its safe form."""
    return [safe_name(o["name"] or "") for o in objects if sr.kept_faces(o)]


def read_obj(path):
    """Points (x, y, z) and triangles (corner point indices) of an OBJ."""
    points, tris = [], []
    for line in open(path, encoding="utf-8", errors="replace"):
        w = line.split()
        if not w:
            continue
        if w[0] == "v":
            points.append(tuple(float(x) for x in w[1:4]))
        elif w[0] == "f":
            c = [int(t.split("/")[0]) for t in w[1:]]
            c = [i - 1 if i > 0 else len(points) + i for i in c]
            tris.extend([c[0], c[k], c[k + 1]] for k in range(1, len(c) - 1))
    return points, tris


def read_mtl(path):
    """name -> (Kd, map_Kd or None)."""
    mats, name = {}, None
    if not os.path.exists(path):
        return mats
    for line in open(path, encoding="utf-8", errors="replace"):
        w = line.rstrip("\n").split(" ")
        if w[0] == "newmtl":
            name = line.rstrip("\n")[7:]
            mats[name] = [None, None]
        elif w[0] == "Kd" and name is not None:
            mats[name][0] = [float(x) for x in w[1:4]]
        elif w[0] == "map_Kd" and name is not None:
            mats[name][1] = w[-1]
    return mats


def from_y_up(points):
    return [(p[0], -p[2], p[1]) for p in points]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--blender", default=shutil.which("blender"))
    ap.add_argument("corpus")
    a = ap.parse_args()

    assimp = shutil.which("assimp")
    if assimp is None:
        sr.missing("assimp (assimp-utils)")
    try:
        import meshio
    except ImportError:
        sr.missing("meshio for " + sys.executable + " (python3-meshio)")
    if a.blender is None or not os.path.exists(a.blender):
        sr.missing("blender (tools/install-deps --blender)")
    corpus = sorted(f for f in os.listdir(a.corpus) if f.endswith(".ase")) if os.path.isdir(a.corpus) else []
    if not corpus:
        print(f"note: no corpus at {a.corpus}: the textured asset alone")

    export = os.path.join(a.bin, "facetor-export")
    failures, jobs = [], []
    with tempfile.TemporaryDirectory() as tmp:
        inputs = [(f, os.path.join(a.corpus, f), []) for f in corpus]
        maps, models = os.path.join(tmp, "maps"), os.path.join(tmp, "models")
        os.makedirs(maps)
        os.makedirs(models)
        sr.checker_tga(os.path.join(maps, "Checker.TGA"))
        textured = os.path.join(models, "textured.ase")
        open(textured, "w").write(sr.textured_ase("C:\\somewhere\\Checker.TGA"))
        inputs.append(("textured.ase", textured, ["--textures", maps]))
        # The same, its map tiled twice each way: MTL's -s, glTF's
        # KHR_texture_transform; the render shows twice the squares.
        tiled = os.path.join(models, "tiled.ase")
        open(tiled, "w").write(sr.textured_ase("C:\\somewhere\\Checker.TGA").replace(
            "*UVW_U_TILING 1.0000", "*UVW_U_TILING 2.0000").replace("*UVW_V_TILING 1.0000", "*UVW_V_TILING 2.0000"))
        inputs.append(("tiled.ase", tiled, ["--textures", maps]))
        # Moved by an eighth in U (half a square): MTL's -o, glTF's offset;
        # the squares move by half their width, which way the offset's sign
        # says.
        moved = os.path.join(models, "moved.ase")
        open(moved, "w").write(sr.textured_ase("C:\\somewhere\\Checker.TGA").replace(
            "*UVW_U_OFFSET 0.0000", "*UVW_U_OFFSET 0.1250"))
        inputs.append(("moved.ase", moved, ["--textures", maps]))

        for name, path, extra in inputs:
            stem = name[:-4]
            objects, _ = sr.read_ase(path)
            size = sr.scene_size(objects)
            want_points = [p for o in objects for p in sr.used_points(o)]
            want_faces = sum(len(sr.kept_faces(o)) for o in objects)
            folder = os.path.join(tmp, "out", stem)
            os.makedirs(folder)
            outs = {fmt: os.path.join(folder, f"{stem}.{fmt}") for fmt in ("obj", "ply")}
            outs["ascii.ply"] = os.path.join(folder, f"{stem}-ascii.ply")
            if name in ("textured.ase", "tiled.ase", "moved.ase"):
                outs["glb"] = os.path.join(folder, f"{stem}.glb")
            for fmt, out in outs.items():
                args = [export] + extra + (["--ascii"] if fmt == "ascii.ply" else []) + [path, out]
                r = sr.run(args)
                if r.returncode == 2 or (r.returncode == 1 and "warning" not in r.stderr) or not os.path.exists(out):
                    failures.append(f"facetor-export {name} {fmt}: status {r.returncode}: {r.stderr[-500:]}")
            if failures:
                break
            # A scene without texture faces has no texture coordinates.
            has_texture = any(o["tfaces"] and sr.kept_faces(o) for o in objects)
            if ("\nvt " in open(outs["obj"], encoding="utf-8", errors="replace").read()) != has_texture:
                failures.append(f"{name}: the OBJ's texture coordinates {'missing' if has_texture else 'made up'}")

            # meshio and Assimp: the triangles and every vertex in place.
            for fmt in ("obj", "ply", "ascii.ply"):
                try:
                    m = meshio.read(outs[fmt], file_format="obj" if fmt == "obj" else "ply")
                except Exception as e:
                    failures.append(f"meshio refuses our {fmt} of {name}: {e}")
                    continue
                pts = [tuple(float(c) for c in p[:3]) for p in m.points]
                tris = sum(len(b.data) for b in m.cells if b.type == "triangle")
                if tris != want_faces:
                    failures.append(f"meshio reads {tris} triangles in our {fmt} of {name}, the ASE has {want_faces}")
                used = sorted({i for b in m.cells if b.type == "triangle" for c in b.data for i in c})
                got = [pts[i] for i in used]
                sr.same_points(f"meshio reading our {fmt} of {name}", from_y_up(got) if fmt == "obj" else got,
                               want_points, 1e-5 * size, failures)
                back = os.path.join(folder, fmt.replace(".", "_") + "-assimp.obj")
                r = sr.run([assimp, "export", outs[fmt], back])
                if r.returncode != 0:
                    if want_faces == 0:
                        continue  # Assimp loads no file without a mesh
                    failures.append(f"assimp export of our {fmt} of {name}: {r.stdout[-300:]}{r.stderr[-300:]}")
                    continue
                pts, tris = read_obj(back)
                # Assimp's PLY import drops triangles that are points or lines.
                if len(tris) != want_faces and fmt == "obj":
                    failures.append(f"Assimp reads {len(tris)} triangles in our {fmt} of {name}, the ASE has {want_faces}")
                got = [pts[i] for t in tris for i in t]
                sr.same_points(f"Assimp reading our {fmt} of {name}", from_y_up(got) if fmt == "obj" else got,
                               want_points, 1e-5 * size, failures)

            # What Blender should find in the OBJ.
            mtl = read_mtl(outs["obj"][:-4] + ".mtl")
            job = {"kind": "check", "file": outs["obj"], "size": size, "objects": {}, "count": len(obj_names(objects)),
                   "normals_turned_away": name in NORMALS_TURNED_AWAY,
                   "materials": {n: kd for n, (kd, tex) in mtl.items() if tex is None and kd is not None}}
            for o, n in zip([o for o in objects if sr.kept_faces(o)], obj_names(objects)):
                e = job["objects"].setdefault(n, {"points": [], "faces": 0, "uv": False})
                e["points"].extend(sr.used_points(o))
                e["faces"] += len(sr.kept_faces(o))
                # Blender 3.4's OBJ import gives every object a UV layer once
                # the file has a vt line (an object whose faces name none
                # gets (0, 0) at every corner), so the layer is the file's
                # (that the faces of an object without texture name no vt
                # the writers' own tests hold).
                e["uv"] = has_texture
            jobs.append(job)
            if name in ("textured.ase", "tiled.ase", "moved.ase"):
                tex = {n: t for n, (kd, t) in mtl.items()}
                if tex.get("Checker") != os.path.relpath(os.path.join(maps, "Checker.TGA"), folder):
                    failures.append(f"{name}: map_Kd {tex} is not the TGA relative to the .mtl")
                for fmt in ("obj", "glb"):
                    jobs.append({"kind": "render", "file": outs[fmt], "out": os.path.join(folder, f"render-{fmt}.png"),
                                 "extent": 2.0, "pixels": 64, "cells": 4 if name == "textured.ase" else 8,
                                 "tiling": 2 if name == "tiled.ase" else 1,
                                 "offset": 0.125 if name == "moved.ase" else 0})
        if failures:
            print("\n".join(failures))
            return 1

        jobs_path, results_path = os.path.join(tmp, "jobs.json"), os.path.join(tmp, "results.json")
        json.dump(jobs, open(jobs_path, "w"))
        r = sr.run([a.blender, "-b", "--factory-startup", "--python", os.path.join(HERE, "obj_blender.py"), "--",
                    jobs_path, results_path], timeout=1200)
        if not os.path.exists(results_path):
            failures.append(f"Blender: status {r.returncode}, no results:\n{r.stdout[-3000:]}{r.stderr[-2000:]}")
        else:
            results = json.load(open(results_path))
            failures += ["Blender: " + f for f in results["failures"]]
            # The checkerboard: 8 x 8 pixels, squares of 2 (4 x 4 squares),
            # black where (x / 2 + y / 2) is even, rows from the bottom (the
            # TGA's own origin), drawn over the quad's texture coordinates 0
            # to 1 from its lower left corner, the map taken as
            # uv' = offset + tiling uv (the glTF scene writer's reading of
            # *UVW_*): a cell of the render's grid (from the bottom, as
            # Blender's pixels are) is light where the square at its
            # centre's uv' is.
            for job in (j for j in jobs if j["kind"] == "render"):
                grid = results["renders"].get(job["file"])
                if grid is None:
                    failures.append(f"Blender rendered nothing of {job['file']}")
                    continue
                n, t, o = job["cells"], job["tiling"], job["offset"]

                def lit(x, y):
                    u, v = o + t * (x + 0.5) / n, t * (y + 0.5) / n
                    return (math.floor(4 * u) + math.floor(4 * v)) % 2 == 1

                light = [grid[y][x] for y in range(n) for x in range(n) if lit(x, y)]
                dark = [grid[y][x] for y in range(n) for x in range(n) if not lit(x, y)]
                shown = "\n".join(" ".join(f"{v:.2f}" for v in row) for row in reversed(grid))
                # Lit by the sun, the black squares keep a little of its
                # specular light (more in the glTF's material than in the
                # OBJ's): every light cell at least three times as bright as
                # the brightest dark one, and clearly lit.
                if not (min(light) > 0.3 and min(light) > 3 * max(dark)):
                    failures.append(f"Blender's render of {os.path.basename(job['file'])} shows no checkerboard "
                                    f"(every light cell above 0.3 and three times the brightest dark one expected; "
                                    f"top row first):\n{shown}")
                else:
                    print(f"Blender's render of {os.path.basename(job['file'])} (top row first):\n{shown}")

    if failures:
        print("\n".join(failures))
        return 1
    print(f"{len(inputs)} inputs: OBJ and PLY read alike by Assimp and meshio, every OBJ imported by Blender "
          f"with every vertex in place, the textured asset's checkerboard in Blender's render of its OBJ and GLB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
