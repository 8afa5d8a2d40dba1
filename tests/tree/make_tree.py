#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Writes a folder tree of generated, clean ASE exports for the tests:
#   make_tree.py DIR FILES [FACES]
# File i holds one textured object of about FACES * (1 + i % 4) faces, in a
# folder of its own every 25 files, so sizes and depths vary.
import os
import random
import sys


def mesh(path, faces, seed):
    rng = random.Random(seed)
    verts = faces // 2 + 3
    tverts = min(verts, 64)
    with open(path, "w") as f:
        f.write("*3DSMAX_ASCIIEXPORT\t200\n*COMMENT \"generated\"\n*GEOMOBJECT {\n\t*NODE_NAME \"obj\"\n\t*MESH {\n")
        f.write(f"\t\t*MESH_NUMVERTEX {verts}\n\t\t*MESH_NUMFACES {faces}\n\t\t*MESH_VERTEX_LIST {{\n")
        for i in range(verts):
            f.write(f"\t\t\t*MESH_VERTEX {i:5d}\t{rng.uniform(-9, 9):.4f}\t{rng.uniform(-9, 9):.4f}\t{rng.uniform(-9, 9):.4f}\n")
        f.write("\t\t}\n\t\t*MESH_FACE_LIST {\n")
        for i in range(faces):
            a, b, c = (rng.randrange(verts) for _ in range(3))
            f.write(f"\t\t\t*MESH_FACE {i:5d}:    A: {a:5d} B: {b:5d} C: {c:5d} AB:    1 BC:    1 CA:    0\n")
        f.write(f"\t\t}}\n\t\t*MESH_NUMTVERTEX {tverts}\n\t\t*MESH_TVERTLIST {{\n")
        for i in range(tverts):
            f.write(f"\t\t\t*MESH_TVERT {i}\t{rng.random():.4f}\t{rng.random():.4f}\t0.0000\n")
        f.write(f"\t\t}}\n\t\t*MESH_NUMTVFACES {faces}\n\t\t*MESH_TFACELIST {{\n")
        for i in range(faces):
            a, b, c = (rng.randrange(tverts) for _ in range(3))
            f.write(f"\t\t\t*MESH_TFACE {i}\t{a}\t{b}\t{c}\n")
        f.write("\t\t}\n\t}\n}\n")


def main():
    top, files = sys.argv[1], int(sys.argv[2])
    faces = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    for i in range(files):
        folder = os.path.join(top, f"part{i // 25:02d}")
        os.makedirs(folder, exist_ok=True)
        mesh(os.path.join(folder, f"model{i:04d}.ase"), faces * (1 + i % 4), i)


main()
