#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# facetor-export's files against readers that no one here wrote, on one input
# (an ASE file or an SMF that facetor wrote):
#  - Khronos's glTF-Validator: no error and no warning on the .glb and .gltf;
#  - Assimp (`assimp info` reads it; `assimp export` to OBJ gives its
#    triangles): the OBJ, PLY, GLB and glTF hold the triangles of the SMF,
#    with their texture pairs, less the faces the export leaves out (OBJ
#    and glTF turned to Y up);
#  - meshio (Debian's, for /usr/bin/python3): the OBJ and PLY the same;
#  - for an ASE whose facetor-check gives no warning: Assimp's own import of
#    the ASE holds the same triangles as our export (Assimp turns Z-up into
#    Y-up: (x, y, z) becomes (x, z, -y)).
# Triangles are compared as multisets of corner-position sets, within a
# tolerance of the model's size.  Exit 0 passed, 1 failed, 77 skipped: a
# reader is missing on a developer's machine (with CI=true that fails).
#
#   real_readers.py --bin BUILD --validator JS INPUT
import argparse
import math
import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77


def missing(what):
    if os.environ.get("CI") == "true":
        print(f"FAIL: {what} is missing, and CI must run it (tools/install-deps)")
        sys.exit(1)
    print(f"SKIP: {what} is missing (tools/install-deps installs it)")
    sys.exit(SKIP)


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, **kw)


def read_smf(path):
    """facetor's SMF: vertices and faces, parsed here on their own."""
    lines = open(path, encoding="ascii").read().split("\n")
    nv, nf = (int(x) for x in lines[3].split())
    verts = [tuple(float(x) for x in lines[5 + i].split()) for i in range(nv)]
    start = 5 + nv + 5
    faces = []
    for i in range(nf):
        f = lines[start + i].split()
        faces.append(((int(f[0]), int(f[3]), int(f[6])), [float(f[k]) for k in (1, 2, 4, 5, 7, 8)]))
    assert lines[start + nf] == "; End of .SMF Simple Model Format"
    return verts, faces


def expected_triangles(smf):
    """The triangles the export keeps, each corner (x, y, z, s, t)."""
    verts, faces = read_smf(smf)
    good = [all(math.isfinite(c) for c in v) for v in verts]
    tris = []
    for corners, tex in faces:
        if all(0 <= c < len(verts) and good[c] for c in corners) and all(math.isfinite(t) for t in tex):
            tris.append([verts[c] + (tex[2 * k], tex[2 * k + 1]) for k, c in enumerate(corners)])
    return tris, len(faces) - len(tris)


def positions(tris):
    return [[p[:3] for p in t] for t in tris]


def read_obj(path, with_uv=False):
    """Triangles of an OBJ, each corner (x, y, z), or (x, y, z, s, t)."""
    verts, uvs, tris = [], [], []

    def number(i, count):
        return i - 1 if i > 0 else count + i

    for line in open(path, encoding="utf-8", errors="replace"):
        w = line.split()
        if not w:
            continue
        if w[0] == "v":
            verts.append(tuple(float(x) for x in w[1:4]))
        elif w[0] == "vt":
            uvs.append(tuple(float(x) for x in w[1:3]))
        elif w[0] == "f":
            corners = []
            for t in w[1:]:
                f = t.split("/")
                p = verts[number(int(f[0]), len(verts))]
                if with_uv:  # a corner without a texture pair (no vt) has S and T of 0
                    p = p + (uvs[number(int(f[1]), len(uvs))] if len(f) > 1 and f[1] else (0.0, 0.0))
                corners.append(p)
            for k in range(1, len(corners) - 1):  # a polygon as a fan
                tris.append([corners[0], corners[k], corners[k + 1]])
    return tris


def degenerate(t):
    a, b, c = t
    u = [b[i] - a[i] for i in range(3)]
    v = [c[i] - a[i] for i in range(3)]
    n = (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])
    return all(x == 0 for x in n)


def y_up(tris):
    return [[(p[0], p[2], -p[1]) + tuple(p[3:]) for p in t] for t in tris]


def compare(name, got, want, failures):
    """Multisets of triangles, each a set of three corner positions."""
    if len(got) != len(want):
        failures.append(f"{name}: {len(got)} triangles, expected {len(want)}")
        return
    if not want:
        return
    extent = max(max(abs(c) for p in t for c in p[:3]) for t in want)
    tol = 1e-5 * max(1.0, extent)

    def key(t):
        return tuple(sorted(tuple(round(c / tol / 4) for c in p) for p in t))

    pool = {}
    for t in got:
        pool.setdefault(key(t), []).append(t)
    left = []
    for t in want:
        k = key(t)
        if pool.get(k):
            pool[k].pop()
        else:
            left.append(t)
    rest = [t for ts in pool.values() for t in ts]

    def close(a, b):
        return all(any(all(abs(x - y) <= tol for x, y in zip(p, q)) for q in b) for p in a)

    for t in left:  # near a rounding boundary: matched by distance
        hit = next((i for i, r in enumerate(rest) if close(t, r) and close(r, t)), None)
        if hit is None:
            failures.append(f"{name}: no triangle at {t} (tolerance {tol})")
            return
        rest.pop(hit)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True, help="the build folder with facetor, facetor-export, facetor-check")
    ap.add_argument("--validator", required=True, help="tools/readers/validate-gltf.js")
    ap.add_argument("input")
    a = ap.parse_args()

    node, assimp = shutil.which("node"), shutil.which("assimp")
    if node is None:
        missing("node (Node.js, for glTF-Validator)")
    if not os.path.isdir(os.path.join(os.path.dirname(a.validator), "node_modules", "gltf-validator")):
        missing("the npm package gltf-validator in tools/readers")
    if assimp is None:
        missing("assimp (assimp-utils)")
    try:
        import meshio
    except ImportError:
        missing("meshio for " + sys.executable + " (python3-meshio)")

    exe = lambda n: os.path.join(a.bin, n)
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        is_ase = not open(a.input, "rb").read(1) == b";"
        smf = a.input
        if is_ase:
            smf = os.path.join(tmp, "in.smf")
            r = run([exe("facetor"), a.input, smf])
            assert r.returncode == 0, r.stdout
        want, dropped = expected_triangles(smf)
        outs = {f: os.path.join(tmp, "out." + f) for f in ("obj", "ply", "glb", "gltf")}
        outs["ascii.ply"] = os.path.join(tmp, "ascii.ply")
        outs["from-smf.glb"] = os.path.join(tmp, "from-smf.glb")  # through the SMF reader
        for fmt, path in outs.items():
            source = smf if fmt == "from-smf.glb" else a.input
            # --mesh: facetor's mesh alone, as the SMF holds it (an SMF input is that mesh).
            args = [exe("facetor-export"), "--mesh"] + (["--ascii"] if fmt == "ascii.ply" else []) + [source, path]
            r = run(args)
            if r.returncode == 2 or (r.returncode == 1 and "warning" not in r.stderr):
                failures.append(f"facetor-export {fmt}: status {r.returncode}: {r.stderr}")
            said = f"left out {dropped} face" + ("" if dropped == 1 else "s") + " ("
            if dropped and said not in r.stderr:
                failures.append(f"facetor-export {fmt}: no warning of {dropped} faces left out: {r.stderr!r}")
        # A mesh whose kept faces hold no texture value but 0 carries no
        # texture: no texture coordinates in any format; one that does, in all.
        textured = any(p[3] != 0 or p[4] != 0 for t in want for p in t)
        for fmt, path in outs.items():
            data = open(path, "rb").read()
            marker = {"obj": b"\nvt ", "ply": b"property float s\n", "ascii.ply": b"property float s\n"}.get(
                fmt, b"TEXCOORD_0")
            if (marker in data) != textured:
                failures.append(f"facetor-export {fmt}: texture coordinates {'missing' if textured else 'made up'}")
        if failures:
            print("\n".join(failures))
            return 1

        r = run([node, a.validator, outs["glb"], outs["gltf"], outs["from-smf.glb"]])
        if r.returncode != 0:
            failures.append("glTF-Validator:\n" + r.stdout + r.stderr)

        for fmt, path in outs.items():
            r = run([assimp, "info", path])
            if "No meshes remaining" in r.stdout + r.stderr and want and all(degenerate(t) for t in want):
                # Assimp's PLY import removes triangles that are points and
                # lines, and then finds no mesh: a mesh of them alone.
                print(f"note: Assimp finds no mesh in our {fmt}: every triangle is a point or a line")
                continue
            if not want and r.returncode != 0:
                # Assimp loads no file without a mesh; the validator and
                # meshio check the empty files.
                print(f"note: Assimp refuses our {fmt} of no triangle: {(r.stdout + r.stderr).strip()[-120:]}")
                continue
            if r.returncode != 0 or "Importing file ...                   OK" not in r.stdout:
                failures.append(f"assimp info {fmt}: status {r.returncode}: {r.stdout[-500:]}{r.stderr[-500:]}")
                continue
            back = os.path.join(tmp, fmt.replace(".", "_") + "-assimp.obj")
            r = run([assimp, "export", path, back])
            if r.returncode != 0:
                failures.append(f"assimp export {fmt}: status {r.returncode}: {r.stdout[-500:]}{r.stderr[-500:]}")
                continue
            # Assimp's glTF import turns T back (1 - T), so every format's
            # texture pairs come out as the SMF's.  glTF and OBJ are Y up.
            turned = fmt in ("glb", "gltf", "from-smf.glb", "obj")
            compare(f"Assimp reading our {fmt}", read_obj(back, with_uv=True), y_up(want) if turned else want,
                    failures)

        for fmt in ("obj", "ply", "ascii.ply"):
            try:
                m = meshio.read(outs[fmt], file_format="obj" if fmt == "obj" else "ply")
            except ValueError as e:
                if want:
                    raise
                print(f"note: meshio refuses our {fmt} of no triangle: {e}")
                continue
            pts = m.points
            tris = [[tuple(float(c) for c in pts[i]) for i in cell] for block in m.cells if block.type == "triangle"
                    for cell in block.data]
            compare(f"meshio reading our {fmt}", tris, positions(y_up(want) if fmt == "obj" else want), failures)

        if is_ase:
            r = run([exe("facetor-check"), a.input])
            if r.returncode == 0:
                theirs = os.path.join(tmp, "assimp-ase.obj")
                r = run([assimp, "export", a.input, theirs])
                if r.returncode != 0:
                    failures.append(f"assimp export of the ASE: {r.stdout[-500:]}{r.stderr[-500:]}")
                else:
                    compare("Assimp's own import of the ASE against our OBJ (both Y up)", read_obj(theirs),
                            read_obj(outs["obj"]), failures)
            else:
                print(f"note: facetor-check warns on {a.input}: Assimp's own import is not compared")

    if failures:
        print("\n".join(failures))
        return 1
    print(f"{a.input}: {len(want)} triangle{'' if len(want) == 1 else 's'} ({dropped} left out) read alike by glTF-Validator, Assimp and meshio")
    return 0


if __name__ == "__main__":
    sys.exit(main())
