#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the count-line shape of the benchmark: one mesh whose vertex count
line is repeated (500,000 times by default), each time followed by a list of
three entries on pages far apart (69 MB).  Every count line replaces the
vertex array by one of the same size, and each entry lands on a page of its
own."""
import argparse

ap = argparse.ArgumentParser()
ap.add_argument("-o", "--output", required=True)
ap.add_argument("--counts", type=int, default=500000)
ap.add_argument("--vertices", type=int, default=2000000)
args = ap.parse_args()
third = args.vertices // 3
group = (f"*MESH_NUMVERTEX {args.vertices}\n*MESH_VERTEX_LIST {{\n"
         + "".join(f"*MESH_VERTEX {i * third}\t1.0\t2.0\t3.0\n" for i in range(3)) + "}\n")
with open(args.output, "w", newline="\n") as out:
    out.write("*GEOMOBJECT {\n*MESH {\n")
    for _ in range(args.counts):
        out.write(group)
    out.write("}\n}\n")
