# SPDX-License-Identifier: MIT
"""The whole scene of an ASE file, as facetor-export's scene writers take it
(the library's asset): facetor.load_scene(path, textures=[...]) -> Scene.

Coordinates are the file's (Z up).  Each mesh is in its node's space:
node.world @ (x, y, z, 1) puts a vertex where the file has it.  Arrays are
read-only numpy views of the library's own (positions and faces made once).
Names are the file's bytes decoded as UTF-8 where they are valid UTF-8, else
as Latin-1 (as facetor-check's JSON shows them); texture paths are
decoded as file names are (os.fsdecode).
"""
import dataclasses
import os

import numpy

from . import _facetor


def _name(raw):
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return raw.decode("latin-1")


@dataclasses.dataclass
class Node:
    kind: str  # "object", "helper", "camera", "light" or "group"
    name: str
    parent: int  # index into Scene.nodes, -1 for a root; every parent comes before its children
    local: numpy.ndarray  # (4, 4) float64 relative to the parent, M @ (x, y, z, 1)
    world: numpy.ndarray  # (4, 4) float64: local applied to every parent's
    mirrored: bool  # world's linear part has a negative determinant
    mesh: int  # index into Scene.meshes, -1 for none
    file_order: int  # of its *GEOMOBJECT (*HELPEROBJECT...) among the file's, -1 for a group


@dataclasses.dataclass
class Mesh:
    positions: numpy.ndarray  # (N, 3) float32 per written vertex, in the node's space
    faces: numpy.ndarray  # (M, 3) int32 into the written vertices, primitive after primitive
    material: numpy.ndarray  # (M,) int32 per face: index into Scene.materials, -1 for none
    normals: object  # (N, 3) float32 unit normals, or None
    texcoords: list  # per channel, (N, 2) float32 (u, v) as the file has them (v up)
    colours: object  # (N, 3) float32 vertex colours, or None
    point: numpy.ndarray  # (N,) uint32 per written vertex: the file's vertex (index into points)
    points: numpy.ndarray  # (P, 3) float32: the file's vertices, in the node's space
    normal_source: str  # "file" (*MESH_NORMALS), "smoothing" (the smoothing groups) or "none"


@dataclasses.dataclass
class Texture:
    bitmap: str  # the *BITMAP value as written
    found: object  # the path of the file found for it, or None
    looked_in: list  # where it was looked for, when it was not found
    amount: float
    u_offset: float
    v_offset: float
    u_tiling: float
    v_tiling: float
    angle: float  # radians


@dataclasses.dataclass
class Material:
    name: str
    ambient: tuple
    diffuse: tuple
    specular: tuple  # (r, g, b), 0 to 1
    shine: float
    shine_strength: float
    transparency: float
    self_illumination: float
    two_sided: bool
    diffuse_map: object  # Texture or None


@dataclasses.dataclass
class Warning:
    line: int  # of the file, 0 when it concerns no one line
    text: str
    loss: bool  # something of the file is not in the scene (else a note)


@dataclasses.dataclass
class Scene:
    nodes: list
    meshes: list
    materials: list
    warnings: list
    dropped_faces: int  # left out: a corner outside the vertex list, a value that is not finite
    dropped_vertices: int
    report: dict  # facetor-check's report on the file (facetor.check's, without its "scene" member)


def _texture(d):
    if d is None:
        return None
    d = dict(d)
    d["bitmap"] = _name(d["bitmap"])
    d["found"] = None if d["found"] is None else os.fsdecode(d["found"])
    d["looked_in"] = [os.fsdecode(p) for p in d["looked_in"]]
    return Texture(**d)


def load(path, textures=()):
    """facetor.load_scene: the scene of the ASE file at `path`, its textures
    looked for in the file's folder and then in each of `textures`.  Raises
    the OSError of the cause when the file cannot be read, FormatError when
    it is not ASE text, MemoryError when memory runs out."""
    import facetor

    path = facetor._path(path)
    failure, number, report_json, d = _facetor.load_scene(path, facetor._folders(textures))
    if failure == facetor._READ:
        raise facetor._os_error(number, "cannot read it", path)
    report = facetor._report(report_json)
    if failure == facetor._FORMAT:
        raise facetor._format_error(report)
    nodes = [Node(**{**n, "name": _name(n["name"])}) for n in d["nodes"]]
    meshes = [Mesh(**m) for m in d["meshes"]]
    materials = [Material(**{**m, "name": _name(m["name"]), "diffuse_map": _texture(m["diffuse_map"])})
                 for m in d["materials"]]
    warnings = [Warning(line, _name(text), loss) for line, text, loss in d["warnings"]]
    return Scene(nodes, meshes, materials, warnings, d["dropped_faces"], d["dropped_vertices"], report)
