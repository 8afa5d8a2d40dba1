# SPDX-License-Identifier: MIT
"""Facetor for Python: facetor's conversion, facetor-check's report, facetor's
mesh and the whole scene of an ASE file, as numpy arrays.

    import facetor
    status, log = facetor.convert("in.ase", "out.smf")   # exactly facetor's bytes
    report = facetor.check("in.ase")                     # facetor-check --json's object for the file
    mesh = facetor.load_mesh("in.ase")                   # facetor's mesh: mesh.vertices (N,3) float32 ...
    scene = facetor.load_scene("in.ase", textures=["tex"])

Every call reads with the GIL released, so threads convert at once.  Paths
are str, bytes or os.PathLike.  A file that cannot be read raises the
OSError of its cause (FileNotFoundError, PermissionError,
IsADirectoryError...); text that is not an ASE export raises FormatError
from load_mesh and load_scene (convert converts it, as facetor does, to an
empty SMF).  Logs and names are str decoded as file names are
(os.fsdecode): os.fsencode gives back their bytes.
"""
import collections
import json
import os

from . import _facetor

__all__ = ["FormatError", "Converted", "Mesh", "convert", "check", "load_mesh", "load_scene", "version"]

version = _facetor.version

# The failures _facetor reports (module.cpp: Failure).
_READ, _MEMORY, _WRITE, _FORMAT = 1, 2, 3, 4


class FormatError(ValueError):
    """The input is not ASE text (facetor-check's not-ase-text); `report` is
    facetor-check's report on it."""

    def __init__(self, message, report=None):
        super().__init__(message)
        self.report = report


Converted = collections.namedtuple("Converted", "status log")
Converted.__doc__ = """facetor's exit status (0 or -1) and its log, as it prints them."""

Mesh = collections.namedtuple("Mesh", "vertices faces texcoords edge_flags report")
Mesh.__doc__ = """facetor's mesh, as its SMF holds it (read-only arrays, no copy of
the library's): vertices float32 (N, 3); faces int32 (M, 3), the corners'
vertex numbers as the file gives them (they may lie outside the vertices);
texcoords float32 (M, 3, 2), each corner's (S, T); edge_flags int32 (M, 3),
the AB BC CA values; report, facetor-check's report on the file (check()'s,
without what it says of the scene: its "scene" member)."""


def _path(path):
    path = os.fsencode(os.fspath(path))
    # As open() refuses it: the library would read the path only up to it.
    if b"\0" in path:
        raise ValueError("embedded null byte")
    return path


def _folders(folders):
    if isinstance(folders, (str, bytes, os.PathLike)):
        folders = [folders]
    return [_path(f) for f in folders]


def _os_error(number, what, path, log=None):
    # OSError(errno, ...) is the subclass of that errno (FileNotFoundError...).
    error = OSError(number, f"{what}: {os.strerror(number)}", os.fsdecode(path))
    error.log = log
    return error


def _report(json_bytes):
    return json.loads(json_bytes.decode("utf-8"))["files"][0]


def _format_error(report):
    for w in report.get("warnings", []):
        if w.get("kind") == "not-ase-text":
            return FormatError(f"{report['file']}:{w['line']}: {w['text']} [not-ase-text]", report)
    return FormatError(f"{report['file']}: not an ASE export [not-ase-text]", report)


def convert(src, dst):
    """Converts the ASE file `src` to the SMF file `dst` as `facetor src dst`
    does: the same SMF, the same log, the same status (Converted).  Raises
    the OSError of the cause where facetor logs "** Could not read SRC **"
    (with the log so far as the error's `log`), and where it logs "** Could
    not write DST **"; any input it reads, text that is not ASE included,
    is converted as facetor converts it."""
    src, dst = _path(src), _path(dst)
    failure, status, log, number = _facetor.convert(src, dst)
    log = os.fsdecode(log)
    if failure == _READ:
        raise _os_error(number, "cannot read it", src, log)
    if failure == _WRITE:
        raise _os_error(number, "cannot write it", dst, log)
    return Converted(status, log)


def check(path, textures=()):
    """facetor-check's report on the file, as a dict: the object of the file
    in `facetor-check --json [--textures DIR]... PATH`'s "files" list, its
    textures looked for beside it and then in `textures` (a folder or a list
    of them); a file that cannot be read is reported "unreadable" there, not
    raised."""
    return _report(_facetor.check(_path(path), _folders(textures)))


def load_mesh(path):
    """facetor's mesh of the file (Mesh), read once.  Raises the OSError of
    the cause when it cannot be read, FormatError when it is not ASE text,
    MemoryError when a count line asks for more than there is."""
    path = _path(path)
    failure, detail, vertices, faces, texcoords, edges, report_json = _facetor.load_mesh(path)
    if failure == _READ:
        raise _os_error(detail, "cannot read it", path)
    report = _report(report_json)
    if failure == _MEMORY:
        raise MemoryError(f"{os.fsdecode(path)}: Could not allocate {detail}")
    if failure == _FORMAT:
        raise _format_error(report)
    return Mesh(vertices, faces, texcoords, edges, report)


def load_scene(path, textures=()):
    """The whole scene of the file (facetor.scene.Scene: nodes, meshes,
    materials, warnings), as facetor-export's scene writers take it, its
    textures looked for in the file's folder and then in `textures` (a
    folder or a list of them).  Raises as load_mesh does."""
    from . import scene

    return scene.load(path, textures)
