#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The Python module facetor against the programs, in one process for every
# input (the example and each corpus file):
#  - convert writes facetor's SMF and returns facetor's log and status (the
#    built facetor run on the same paths);
#  - check is facetor-check --json's object for the file (one facetor-check
#    run over all of them);
#  - load_mesh holds facetor's SMF (its vertices, faces, texture pairs and
#    edge values printed as the SMF prints them);
#  - load_scene: per object, each triangle names the file's vertex numbers
#    of one of its faces in the file's order, the faces kept add up to the
#    file's less those the scene says it dropped, and node.world applied to
#    every point gives the file's *MESH_VERTEX within 1e-4 of the object's
#    size (the file is parsed here on its own, by a few regular expressions);
#    and it is facetor-export's GLB scene of the file, read back by json and
#    struct (tests/export/scene_readers.py): the same nodes, names, local
#    matrices, triangles and their materials;
#  - a texture is found beside the file, or in the folders given;
#  - bad inputs raise what the module documents (a missing file, a folder,
#    a file without read permission, run as a user that is not root,
#    binary junk, a path with a NUL byte (ValueError, as open() raises: the
#    library would read it only up to the NUL), an output folder that does
#    not exist, a count beyond the address space: facetor's status -1 and
#    log, load_mesh's MemoryError);
#  - 8 threads converting the inputs at once write the same bytes as one
#    after another (both times printed, never asserted).
# Exit 0 passed, 1 failed, 77 skipped (numpy missing on a developer's
# machine; with CI=true that fails).
#
#   module_test.py --bin BUILD [--setpriv] INPUT...
import argparse
import concurrent.futures
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

# The shared test modules are imported from the source tree: no __pycache__ left in it.
sys.dont_write_bytecode = True

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from support import file_objects, missing, textured_asset, world_error  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "export"))
from scene_readers import accessor, read_glb  # noqa: E402 - the export's own GLB reading (json and struct)

failures = []


def fail(what):
    failures.append(what)
    print("FAIL:", what)


def smf_fields(path):
    """facetor's SMF as its text fields: vertices [[x, y, z]], faces [[9 fields + 3]]."""
    lines = open(path, "rb").read().decode("ascii").split("\n")
    nv, nf = (int(x) for x in lines[3].split())
    verts = [lines[5 + i].split() for i in range(nv)]
    start = 5 + nv + 5
    faces = [lines[start + i].split() for i in range(nf)]
    return verts, faces


def printed(value):
    """A float as the SMF prints it: "%f", but a zero without its sign."""
    return "%f" % (float(value) + 0.0)


def check_mesh(name, mesh, smf):
    verts, faces = smf_fields(smf)
    got_v = [[printed(c) for c in v] for v in mesh.vertices]
    if got_v != verts:
        fail(f"{name}: load_mesh's vertices are not the SMF's ({len(got_v)} against {len(verts)})")
    got_f = []
    for corners, tex, edges in zip(mesh.faces, mesh.texcoords, mesh.edge_flags):
        row = []
        for k in range(3):
            row += [str(int(corners[k])), printed(tex[k][0]), printed(tex[k][1])]
        got_f.append(row + [str(int(e)) for e in edges])
    if got_f != faces:
        bad = next(i for i in range(min(len(got_f), len(faces)) + 1) if i >= len(got_f) or i >= len(faces) or got_f[i] != faces[i])
        fail(f"{name}: load_mesh's faces are not the SMF's (first difference at face {bad})")
    if mesh.vertices.flags.writeable or mesh.vertices.base is None or mesh.faces.base is not mesh.texcoords.base:
        fail(f"{name}: load_mesh's arrays are not read-only views of one owned block")


def check_scene(name, scene, path):
    import numpy

    objects = file_objects(path)
    kept = dropped = 0
    for node in scene.nodes:
        if node.mesh < 0:
            continue
        mesh = scene.meshes[node.mesh]
        vertices, faces = objects[node.file_order]
        numbers = sorted(vertices)
        world = numpy.c_[mesh.points.astype(numpy.float64), numpy.ones(len(mesh.points))] @ node.world.T
        err = world_error(vertices, world)
        if err is None or err > 1e-4:
            fail(f"{name}: {node.name!r}: world positions off the file's by {err} of its size")
        # Triangles as the file's vertex numbers of their corners.
        number_of = numpy.array(numbers + [-1] * (len(mesh.points) - len(numbers)), dtype=numpy.int64)
        tris = number_of[mesh.point[mesh.faces]] if len(mesh.faces) else numpy.zeros((0, 3), numpy.int64)
        file_tris = {}
        for f in faces.values():
            file_tris[f] = file_tris.get(f, 0) + 1
        for t in map(tuple, tris.tolist()):
            if t in file_tris and file_tris[t] > 0:
                file_tris[t] -= 1
            elif -1 not in t:
                fail(f"{name}: {node.name!r}: triangle {t} is no face of the file's")
                break
        kept += len(mesh.faces)
        dropped += len(faces)
        if len(mesh.faces) != len(mesh.material):
            fail(f"{name}: {node.name!r}: {len(mesh.faces)} faces, {len(mesh.material)} material ids")
        for channel in mesh.texcoords:
            if channel.shape != (len(mesh.positions), 2):
                fail(f"{name}: {node.name!r}: a texture channel of shape {channel.shape}")
    if kept != dropped - scene.dropped_faces:
        fail(f"{name}: the scene keeps {kept} faces, the file's objects have {dropped} less {scene.dropped_faces} dropped")


def trs_matrix(g):
    """A glTF node's translation, rotation (x, y, z, w) and scale as one
    column-vector matrix, identity where it gives none."""
    import numpy

    x, y, z, w = g.get("rotation", [0, 0, 0, 1])
    rotation = numpy.array([
        [1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
        [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
        [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)]])
    m = numpy.eye(4)
    m[:3, :3] = rotation * numpy.array(g.get("scale", [1, 1, 1]))
    m[:3, 3] = g.get("translation", [0, 0, 0])
    return m


def check_glb(name, scene, glb):
    """load_scene against facetor-export's scene of the same file (--up z),
    read back as JSON and binary: node for node the same names and local
    matrices, and per mesh the same triangles (corner positions, with a
    mirrored node's first two corners swapped back, as the GLB swaps them)
    drawn with the same materials."""
    import numpy

    doc, binary = read_glb(glb)
    nodes = doc.get("nodes", [])
    # The GLB's nodes are the scene's, in its order, then one per target
    # camera's target (the motion's own nodes, which carry no mesh).
    if len(nodes) < len(scene.nodes) or any("mesh" in g for g in nodes[len(scene.nodes):]) or \
            len(doc.get("materials", [])) != len(scene.materials):
        fail(f"{name}: {len(scene.nodes)} nodes and {len(scene.materials)} materials, the GLB "
             f"{len(nodes)} and {len(doc.get('materials', []))}")
        return
    for g, node in zip(nodes, scene.nodes):
        # An animated node is written as translation, rotation and scale
        # (glTF animates no matrix), its rest pose the file's *NODE_TM.  A
        # rotation of four decimals is not quite orthogonal, and a pure
        # rotation holds it to about 5e-5 (the motion-capture bones), within
        # the 1e-4 a pose is held to.
        local = numpy.array(g["matrix"]).reshape(4, 4).T if "matrix" in g else trs_matrix(g)
        tolerance = 1e-6 if "matrix" in g else 1e-4 * max(1.0, numpy.abs(node.local).max())
        if g.get("name", "") != node.name or not numpy.allclose(local, node.local, atol=tolerance):
            fail(f"{name}: node {node.name!r}: the GLB's is {g.get('name')!r} with another matrix or name (off by {numpy.abs(local - node.local).max():.3g})")
        mesh = scene.meshes[node.mesh] if node.mesh >= 0 else None
        if mesh is None or len(mesh.faces) == 0:
            if "mesh" in g:
                fail(f"{name}: node {node.name!r}: a mesh in the GLB, none with faces in the scene")
            continue
        triangles, materials = [], []
        for primitive in doc["meshes"][g["mesh"]]["primitives"]:
            positions = numpy.array(accessor(doc, binary, primitive["attributes"]["POSITION"]), numpy.float32)
            indices = numpy.array(accessor(doc, binary, primitive["indices"])).reshape(-1, 3)
            if node.mirrored:
                indices = indices[:, [1, 0, 2]]
            triangles.append(positions[indices])
            materials += [primitive.get("material", -1)] * len(indices)
        if not numpy.array_equal(numpy.concatenate(triangles), mesh.positions[mesh.faces]) or \
                materials != mesh.material.tolist():
            fail(f"{name}: node {node.name!r}: the GLB's triangles or their materials are not the scene's")


def expect_raises(what, error, call):
    try:
        call()
    except error as e:
        return e
    except BaseException as e:  # noqa: BLE001 - any other exception is the failure
        fail(f"{what}: raised {type(e).__name__}: {e}, not {error.__name__}")
        return None
    fail(f"{what}: raised nothing, not {error.__name__}")
    return None


def bad_inputs(facetor, work, binary, use_setpriv):
    folder = os.path.join(work, "a folder.ase")
    os.mkdir(folder)
    junk = os.path.join(work, "junk.ase")
    with open(junk, "wb") as f:
        f.write(bytes(range(256)) * 16)
    out = os.path.join(work, "bad.smf")
    for name, path, error in (("a missing file", os.path.join(work, "none.ase"), FileNotFoundError),
                              ("a folder", folder, IsADirectoryError)):
        for call in ("convert", "load_mesh", "load_scene"):
            args = (path, out) if call == "convert" else (path,)
            e = expect_raises(f"{call} of {name}", error, lambda: getattr(facetor, call)(*args))
            if e is not None and e.filename != path:
                fail(f"{call} of {name}: the error names {e.filename!r}")
    for call in ("convert", "load_mesh", "load_scene", "check"):
        args = (junk + "\0.ase", out) if call == "convert" else (junk + "\0.ase",)
        expect_raises(f"{call} of a path with a NUL byte", ValueError, lambda: getattr(facetor, call)(*args))
    e = expect_raises("convert of a missing file", FileNotFoundError, lambda: facetor.convert(junk + "-none", out))
    expected = subprocess.run([binary, junk + "-none", out], capture_output=True).stdout
    if e is not None and e.log.encode() != expected:
        fail(f"convert of a missing file: its log {e.log!r}, facetor's {expected!r}")
    for call in ("load_mesh", "load_scene"):
        e = expect_raises(f"{call} of binary junk", facetor.FormatError, lambda: getattr(facetor, call)(junk))
        if e is not None and not isinstance(e, ValueError) or "not-ase-text" not in str(e):
            fail(f"{call} of binary junk: {e!r}")
    # Junk is converted as facetor converts it: the same bytes.
    got = facetor.convert(junk, out)
    smf = open(out, "rb").read()
    run = subprocess.run([binary, junk, out], capture_output=True)
    if (got.status, got.log.encode(), smf) != (-1 if run.returncode else 0, run.stdout, open(out, "rb").read()):
        fail("convert of binary junk is not facetor's")
    expect_raises("convert into a missing folder", FileNotFoundError,
                  lambda: facetor.convert(junk, os.path.join(work, "none", "x.smf")))
    # A count line asking for more than the address space allows (2 GiB
    # here): facetor's status -1 and its log, and load_mesh's MemoryError.
    huge = os.path.join(work, "huge.ase")
    with open(huge, "w") as f:
        f.write("*3DSMAX_ASCIIEXPORT\t200\n*GEOMOBJECT {\n\t*MESH {\n\t\t*MESH_NUMVERTEX 2147483647\n\t}\n}\n")
    limit = "import resource; resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))\n"
    code = (limit + "import facetor, sys\n"
            "got = facetor.convert(sys.argv[1], sys.argv[2])\n"
            "sys.stdout.write(f'{got.status}\\n{got.log}')\n"
            "try:\n"
            "    facetor.load_mesh(sys.argv[1])\n"
            "except MemoryError as e:\n"
            "    sys.stderr.write(str(e))\n")
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(facetor.__file__)))
    mine = subprocess.run([sys.executable, "-c", code, huge, out], capture_output=True, text=True, env=env)
    theirs = subprocess.run(["/usr/bin/python3", "-c", limit + "import os, sys; os.execv(sys.argv[1], sys.argv[1:])",
                             binary, huge, out], capture_output=True, text=True)
    if mine.stdout != f"{-1 if theirs.returncode else 0}\n{theirs.stdout}" or "Could not allocate" not in theirs.stdout:
        fail(f"convert out of memory: {mine.stdout[-200:]!r} {mine.stderr[-300:]!r}, facetor's {theirs.returncode} "
             f"{theirs.stdout[-200:]!r}")
    if "Could not allocate 2147483647" not in mine.stderr:
        fail(f"load_mesh out of memory: no MemoryError naming the count: {mine.stderr[-300:]!r}")
    # Permissions mean nothing to root: the same calls as a user that is not.
    if os.geteuid() == 0 and not use_setpriv:
        print("note: running as root without --setpriv: the unreadable file is not tried")
        return
    secret = os.path.join(work, "secret.ase")
    shutil.copy(junk, secret)
    os.chmod(secret, 0)
    os.chmod(work, 0o755)
    code = ("import facetor, sys\n"
            "for call in ('convert', 'load_mesh', 'load_scene'):\n"
            "    try:\n"
            "        getattr(facetor, call)(*((sys.argv[1], sys.argv[2]) if call == 'convert' else (sys.argv[1],)))\n"
            "    except PermissionError as e:\n"
            "        assert e.filename == sys.argv[1], e.filename\n"
            "        continue\n"
            "    sys.exit(call + ': no PermissionError')\n")
    prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] if os.geteuid() == 0 else []
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(facetor.__file__)))
    run = subprocess.run(prefix + [sys.executable, "-c", code, secret, os.path.join("/tmp", "unwritten.smf")],
                         capture_output=True, text=True, env=env)
    if run.returncode != 0:
        fail(f"an unreadable file: {run.stderr.strip()[-300:]}")


def textures(facetor, work, checker):
    """The texture a *BITMAP names, found beside the file or in a folder given."""
    beside = os.path.join(work, "beside")
    apart, maps = os.path.join(work, "apart"), os.path.join(work, "maps")
    for folder in (beside, apart, maps):
        os.mkdir(folder)
    ase, png = textured_asset(beside)
    found = facetor.load_scene(ase).materials[0].diffuse_map.found
    if found is None or not os.path.samefile(found, png):
        fail(f"the texture beside the file: found {found!r}, not {png!r}")
    ase, png = textured_asset(apart, maps)
    scene = facetor.load_scene(ase)
    if scene.materials[0].diffuse_map.found is not None or not any(w.loss for w in scene.warnings):
        fail("a texture elsewhere, no folder given: found, or no loss said")
    found = facetor.load_scene(ase, textures=[maps]).materials[0].diffuse_map.found
    if found is None or not os.path.samefile(found, png):
        fail(f"the texture in the folder given: found {found!r}, not {png!r}")
    # check with the same folder: facetor-check --json --textures's object.
    run = subprocess.run([checker, "--json", "--textures", maps, ase], capture_output=True)
    if facetor.check(ase, textures=[maps]) != json.loads(run.stdout.decode("utf-8"))["files"][0]:
        fail("check with a texture folder is not facetor-check --json --textures's object")


def threads(facetor, inputs, work):
    """8 threads converting every input at once, against one after another."""
    jobs = [(i, n) for n in range(8) for i in inputs]

    def convert(job):
        src, n = job
        out = os.path.join(work, f"t{n}", os.path.basename(src) + ".smf")
        return facetor.convert(src, out), out

    for n in range(8):
        os.makedirs(os.path.join(work, f"t{n}"), exist_ok=True)
    start = time.perf_counter()
    alone = [(r, open(out, "rb").read()) for r, out in map(convert, jobs)]
    one = time.perf_counter() - start
    start = time.perf_counter()
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        together = [(r, open(out, "rb").read()) for r, out in pool.map(convert, jobs)]
    eight = time.perf_counter() - start
    if together != alone:
        fail("8 threads at once wrote other bytes (or logs) than one after another")
    print(f"note: {len(jobs)} conversions: one after another {one:.3f} s, on 8 threads {eight:.3f} s "
          f"({one / eight:.1f}x)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--setpriv", action="store_true", help="as root, try the unreadable file as nobody")
    parser.add_argument("inputs", nargs="+")
    args = parser.parse_args()
    try:
        import numpy  # noqa: F401
    except ImportError:
        missing("numpy (python3-numpy)")
    sys.path.insert(0, os.path.join(args.bin, "python"))
    import facetor

    binary = os.path.join(args.bin, "facetor")
    check_run = subprocess.run([os.path.join(args.bin, "facetor-check"), "--json", *args.inputs], capture_output=True)
    checked = json.loads(check_run.stdout.decode("utf-8"))["files"]
    work = tempfile.mkdtemp(prefix="facetor-python-")
    try:
        for path, expected_report in zip(args.inputs, checked):
            name = os.path.basename(path)
            out = os.path.join(work, "out.smf")
            run = subprocess.run([binary, path, out], capture_output=True)
            smf = open(out, "rb").read()
            os.remove(out)
            got = facetor.convert(path, out)
            if open(out, "rb").read() != smf:
                fail(f"{name}: convert's SMF is not facetor's")
            if got.log.encode("utf-8", "surrogateescape") != run.stdout:
                fail(f"{name}: convert's log is not facetor's")
            if got.status != (0 if run.returncode == 0 else -1):
                fail(f"{name}: convert's status {got.status}, facetor's {run.returncode}")
            report = facetor.check(path)
            if report != expected_report:
                fail(f"{name}: check is not facetor-check --json's object")
            check_mesh(name, facetor.load_mesh(path), out)
            scene = facetor.load_scene(path)
            check_scene(name, scene, path)
            exporter = os.path.join(args.bin, "facetor-export")
            if os.path.exists(exporter):  # a build without the pictures has none
                glb = os.path.join(work, "scene.glb")
                subprocess.run([exporter, "--up", "z", path, glb], capture_output=True)
                check_glb(name, scene, glb)
        os.mkdir(os.path.join(work, "bad"))
        bad_inputs(facetor, os.path.join(work, "bad"), binary, args.setpriv)
        os.mkdir(os.path.join(work, "textures"))
        textures(facetor, os.path.join(work, "textures"), os.path.join(args.bin, "facetor-check"))
        threads(facetor, args.inputs, os.path.join(work, "threads"))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{len(args.inputs)} inputs, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
