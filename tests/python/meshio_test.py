#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The meshio plugin through meshio itself (Debian's python3-meshio), in one
# process for every input: after `import facetor.meshio`, meshio.read of the
# ASE file gives facetor's triangles and texture pairs (its SMF, parsed
# here on its own), and meshio.write of that mesh to VTU read back by
# meshio gives the same points, triangles and texture pairs (but for a mesh
# with no vertices, whose VTU meshio itself cannot read back).
# Exit 0 passed, 1 failed, 77 skipped (meshio missing; with CI=true that fails).
#
#   meshio_test.py --bin BUILD INPUT...
import argparse
import os
import subprocess
import sys
import tempfile

# The shared test modules are imported from the source tree: no __pycache__ left in it.
sys.dont_write_bytecode = True

failures = []


def fail(what):
    failures.append(what)
    print("FAIL:", what)


def smf(path):
    lines = open(path, encoding="ascii").read().split("\n")
    nv, nf = (int(x) for x in lines[3].split())
    verts = [[float(x) for x in lines[5 + i].split()] for i in range(nv)]
    start = 5 + nv + 5
    faces, tex = [], []
    for i in range(nf):
        f = lines[start + i].split()
        faces.append([int(f[0]), int(f[3]), int(f[6])])
        tex.append([float(f[k]) for k in (1, 2, 4, 5, 7, 8)])
    return verts, faces, tex


def same(a, b):
    import numpy

    a, b = numpy.asarray(a, dtype=numpy.float64), numpy.asarray(b, dtype=numpy.float64)
    # The SMF prints six decimals; NaN and infinities as they are.
    return a.shape == b.shape and bool(numpy.all(
        (numpy.abs(a - b) <= 5e-7 * numpy.maximum(1, numpy.abs(b))) | (numpy.isnan(a) & numpy.isnan(b)) | (a == b)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("inputs", nargs="+")
    args = parser.parse_args()
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from support import missing

    try:
        import meshio
        import numpy
    except ImportError:
        missing("meshio (python3-meshio)")
    sys.path.insert(0, os.path.join(args.bin, "python"))
    import facetor.meshio  # noqa: F401 - registers .ase

    print(f"note: meshio {meshio.__version__}")
    with tempfile.TemporaryDirectory(prefix="facetor-meshio-") as work:
        for path in args.inputs:
            name = os.path.basename(path)
            out = os.path.join(work, "out.smf")
            subprocess.run([os.path.join(args.bin, "facetor"), path, out], capture_output=True, check=True)
            verts, faces, tex = smf(out)
            mesh = meshio.read(path)
            cells = mesh.cells_dict.get("triangle", numpy.zeros((0, 3)))
            if not same(mesh.points, numpy.reshape(verts, (-1, 3))):
                fail(f"{name}: meshio.read's points are not facetor's vertices")
            if cells.tolist() != faces:
                fail(f"{name}: meshio.read's triangles are not facetor's faces")
            if not same(mesh.cell_data["texcoords"][0], numpy.reshape(tex, (-1, 6))):
                fail(f"{name}: meshio.read's texcoords are not facetor's")
            if len(mesh.points) == 0:
                # meshio 5 writes an empty mesh's VTU but cannot read it back
                # (its reader indexes the first of no arrays), whatever the
                # encoding: nothing of ours to compare.
                print(f"note: {name}: no vertices: meshio cannot read back an empty VTU, not written")
                continue
            vtu = os.path.join(work, "out.vtu")
            meshio.write(vtu, mesh)
            back = meshio.read(vtu)
            if not (numpy.array_equal(back.points, mesh.points, equal_nan=True)
                    and numpy.array_equal(back.cells_dict.get("triangle", numpy.zeros((0, 3))), cells)
                    and numpy.array_equal(back.cell_data["texcoords"][0], mesh.cell_data["texcoords"][0],
                                          equal_nan=True)):
                fail(f"{name}: the VTU read back is not the mesh written")
    print(f"{len(args.inputs)} inputs, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
