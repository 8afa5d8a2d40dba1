# SPDX-License-Identifier: MIT
"""The meshio plugin: importing it registers ".ase", so that

    import facetor.meshio, meshio
    mesh = meshio.read("x.ase")

gives facetor's mesh (facetor.load_mesh): the vertices as points, the faces
as one "triangle" cell block, and the texture coordinates of each face's
three corners as the cell data "texcoords" (M, 6): S1 T1 S2 T2 S3 T3, as the
SMF has them.  meshio.write of it to .vtu (or any format that keeps cell
data) and meshio.read back give the same.  Reading only: meshio has no ASE
writer from here.

A face keeps its corners as the file gives them, so a face naming a vertex
the file lacks names it here too (facetor-check warns of such files).  A
file that is not ASE text raises facetor.FormatError; one that cannot be
read, its OSError (meshio turns only its own ReadError into a message and
an exit).

meshio's registration call is register_format(name, extensions, reader,
writer_map) from meshio 5 on (Debian 12's python3-meshio, packaged as 7.0.0,
says 5.0.0 of itself), register(...) with the same arguments before; either
is used, whichever the installed meshio has.
"""
import meshio as _meshio

import facetor as _facetor

FORMAT = "facetor-ase"


def read(filename):
    """meshio's reader: facetor's mesh of the ASE file as a meshio.Mesh."""
    mesh = _facetor.load_mesh(filename)
    texcoords = mesh.texcoords.reshape(-1, 6)
    return _meshio.Mesh(
        mesh.vertices,
        [("triangle", mesh.faces)],
        cell_data={"texcoords": [texcoords]},
    )


def _register():
    register = getattr(_meshio, "register_format", None) or getattr(_meshio, "register", None)
    if register is None:
        raise ImportError(f"meshio {getattr(_meshio, '__version__', '?')} has neither register_format nor register")
    register(FORMAT, [".ase"], read, {})


_register()
