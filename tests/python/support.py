# SPDX-License-Identifier: MIT
# What the Python, meshio and Blender tests share: the rule for a reader
# that is missing, the objects of an ASE file read here on their own by a
# few regular expressions (not by facetor's readers) to hold the module's
# and the add-on's scenes against, and the textured square.
import os
import re
import sys


def missing(what):
    """Exits 77 (skipped) for a reader that is not installed; 1 when CI=true,
    which must run every test."""
    if os.environ.get("CI") == "true":
        print(f"FAIL: {what} is missing, and CI must run it (tools/install-deps)")
        sys.exit(1)
    print(f"SKIP: {what} is missing (tools/install-deps installs it)")
    sys.exit(77)

OBJECT = re.compile(rb"^\s*\*(GEOMOBJECT|HELPEROBJECT|CAMERAOBJECT|LIGHTOBJECT)\b")
VERTEX = re.compile(rb"^\s*\*MESH_VERTEX\s+(\d+)\s+(\S+)\s+(\S+)\s+(\S+)")
FACE = re.compile(rb"^\s*\*MESH_FACE\s+(\d+):?\s+A:\s*(-?\d+)\s+B:\s*(-?\d+)\s+C:\s*(-?\d+)")


def file_objects(path):
    """Per object of the file, in file order: its vertices {number: (x, y, z)}
    and faces {number: (a, b, c)} (a later line of a number wins)."""
    objects = []
    for line in open(path, "rb"):
        if OBJECT.match(line):
            objects.append(({}, {}))
        elif objects and (m := VERTEX.match(line)):
            try:
                objects[-1][0][int(m[1])] = tuple(float(x) for x in m.group(2, 3, 4))
            except ValueError:
                pass
        elif objects and (m := FACE.match(line)):
            objects[-1][1][int(m[1])] = tuple(int(x) for x in m.group(2, 3, 4))
    return objects


def world_error(vertices, world):
    """How far `world` ((P, 3), the points of an object's mesh placed in the
    world, the file's vertices first in the order of their numbers) lies
    from the file's vertices {number: (x, y, z)}, relative to the object's
    size; None when it has fewer points than the file gives.  Vertices that
    are not finite are not compared."""
    import numpy

    given = numpy.array([vertices[n] for n in sorted(vertices)], dtype=numpy.float64).reshape(-1, 3)
    if len(world) < len(given):
        return None
    finite = numpy.isfinite(given).all(axis=1)
    size = max(float(numpy.abs(given[finite]).max()) if finite.any() else 1.0, 1e-30)
    here = numpy.asarray(world, dtype=numpy.float64)[: len(given), :3]
    ok = numpy.isfinite(here).all(axis=1) & finite
    return float(numpy.abs(here[ok] - given[ok]).max()) / size if ok.any() else 0.0


def textured_asset(folder, texture_folder=None, map_lines=""):
    """fixtures/textured.ase copied into `folder` and the texture its *BITMAP
    names ("C:\\3dsmax\\maps\\Halves.PNG") written as halves.png (2 x 1 pixels:
    red, then blue) into `texture_folder` (default `folder`); returns both
    paths.  `map_lines` go into its *MAP_DIFFUSE after the *BITMAP (*UVW_U_OFFSET...)."""
    import struct
    import zlib

    ase = os.path.join(folder, "textured.ase")
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "textured.ase"), "rb") as f:
        text = f.read()
    bitmap = b'*BITMAP "C:\\3dsmax\\maps\\Halves.PNG"\n'
    with open(ase, "wb") as f:
        f.write(text.replace(bitmap, bitmap + map_lines.encode("ascii")))
    png = os.path.join(texture_folder or folder, "halves.png")

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(png, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 2, 1, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(b"\0" + bytes([255, 0, 0, 0, 0, 255]))) + chunk(b"IEND", b""))
    return ase, png
