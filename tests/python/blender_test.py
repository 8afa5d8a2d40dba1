#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The Blender add-on in Debian's Blender, one Blender process for every
# input: the add-on is installed from its zip (Preferences' Install, then
# enabled), as a user installs it, into a Blender configuration of this
# run's own (BLENDER_USER_CONFIG and BLENDER_USER_SCRIPTS in a temporary
# folder); then each file is imported through File > Import's operator into
# an empty scene, without error, and held against the module's scene
# (facetor.load_scene) and the file itself (tests/python/support.py):
# an object per node with its name, a parent per node's parent, per mesh
# the triangles the scene keeps (and, where every face line is taken, as
# many as facetor-check counts), one UV map per texture channel with its
# values, the corners' colours and normals (custom split normals), the
# materials' diffuse colours, and every vertex placed by matrix_world
# where the file puts it, within 1e-4 of the object's size; then a
# textured square (fixtures/textured.ase, its texture written beside it),
# rendered from above by Cycles through its material: red on the
# left, blue on the right (pixels sampled).
# Exit 0 passed, 1 failed, 77 skipped (no Blender; with CI=true that fails).
#
#   blender_test.py --bin BUILD --zip ADDON.zip INPUT...     (run by python3: starts Blender)
import math
import os
import subprocess
import sys
import tempfile

# The shared test modules are imported from the source tree: no __pycache__ left in it.
sys.dont_write_bytecode = True

HERE = os.path.dirname(os.path.abspath(__file__))


def outside(argv):
    blender = os.environ.get("BLENDER", "blender")
    with tempfile.TemporaryDirectory(prefix="facetor-blender-") as home:
        # Debian's Blender takes the Python home of the first python3 on
        # PATH: Debian's own first, whatever interpreter started this.
        env = dict(os.environ, BLENDER_USER_CONFIG=os.path.join(home, "config"),
                   BLENDER_USER_SCRIPTS=os.path.join(home, "scripts"),
                   PATH=os.pathsep.join(["/usr/bin", os.environ.get("PATH", "")]))
        try:
            run = subprocess.run([blender, "-b", "--factory-startup", "--python-exit-code", "1",
                                  "--python", os.path.abspath(__file__), "--", *argv], env=env)
        except FileNotFoundError:
            sys.path.insert(0, HERE)
            from support import missing

            missing("Blender (blender: tools/install-deps --blender)")
    return run.returncode


def inside(argv):
    import argparse

    import bpy
    import numpy

    sys.path.insert(0, HERE)
    from support import file_objects, textured_asset, world_error

    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--zip", required=True)
    parser.add_argument("inputs", nargs="+")
    args = parser.parse_args(argv)
    # The module as a user has it once python3-facetor is installed: on sys.path.
    sys.path.insert(0, os.path.join(args.bin, "python"))
    import facetor

    failures = []

    def fail(what):
        failures.append(what)
        print("FAIL:", what)

    bpy.ops.preferences.addon_install(filepath=args.zip, overwrite=True)
    bpy.ops.preferences.addon_enable(module="io_import_ase_facetor")
    if not hasattr(bpy.ops.import_scene, "facetor_ase"):
        print("FAIL: the add-on installed from its zip gives no import operator")
        sys.exit(1)
    menu = bpy.types.TOPBAR_MT_file_import
    if not any(getattr(f, "__module__", "").startswith("io_import_ase_facetor") for f in menu._dyn_ui_initialize()):
        fail("the add-on adds nothing to File > Import")
    import json
    import subprocess

    checked = json.loads(subprocess.run([os.path.join(args.bin, "facetor-check"), "--json", *args.inputs],
                                        capture_output=True).stdout.decode("utf-8"))["files"]
    for path, report in zip(args.inputs, checked):
        name = os.path.basename(path)
        # An empty scene (reading the factory settings again would drop the add-on).
        for collection in (bpy.data.objects, bpy.data.meshes, bpy.data.materials, bpy.data.images):
            for item in list(collection):
                collection.remove(item)
        if bpy.ops.import_scene.facetor_ase(filepath=path) != {"FINISHED"}:
            fail(f"{name}: the import did not finish")
            continue
        scene = facetor.load_scene(path)
        by_node = {}
        for obj in bpy.context.scene.objects:
            by_node.setdefault(obj["ase_object"], []).append(obj)
        if len(bpy.context.scene.objects) != len(scene.nodes):
            fail(f"{name}: {len(bpy.context.scene.objects)} objects for {len(scene.nodes)} nodes")
            continue
        file = file_objects(path)
        # Objects in node order: groups (-1) taken in turn.
        groups = iter(by_node.get(-1, []))
        placed = [next(groups) if node.file_order < 0 else by_node[node.file_order][0] for node in scene.nodes]
        triangles = unheld = 0
        # facetor-check's objects are the file's *GEOMOBJECTs in file order.
        geometry = sorted((n.file_order, k) for k, n in enumerate(scene.nodes) if n.kind == "object")
        check_of = {k: report["objects"][i] for i, (_, k) in enumerate(geometry) if i < len(report["objects"])}
        for k, (node, obj) in enumerate(zip(scene.nodes, placed)):
            wanted = (node.name or node.kind.capitalize()).encode("utf-8")[:63].decode("utf-8", "ignore")
            if obj.name != wanted and obj.name.rsplit(".", 1)[0] != wanted:
                fail(f"{name}: object {obj.name!r} for the node {node.name!r}")
            parent = placed[node.parent] if node.parent >= 0 else None
            if obj.parent != parent:
                fail(f"{name}: {obj.name!r}: parent {obj.parent and obj.parent.name!r}")
            if node.mesh < 0:
                if obj.type != "EMPTY":
                    fail(f"{name}: {obj.name!r}: a {obj.type} for a node without a mesh")
                continue
            mesh, me = scene.meshes[node.mesh], obj.data
            # Blender holds no face whose corners repeat a vertex, nor two
            # faces of the same vertices (the add-on reports those it leaves).
            held = {tuple(sorted(t)) for t in mesh.point[mesh.faces].tolist() if len(set(t)) == 3}
            if len(me.polygons) != len(held):
                fail(f"{name}: {obj.name!r}: {len(me.polygons)} faces, the scene has {len(held)} Blender holds")
            triangles += len(me.polygons)
            unheld += len(mesh.faces) - len(held)
            # The faces facetor-check counts for the object, where every face
            # line it announces is taken and the scene drops none.
            counted = check_of.get(k)
            if counted is not None and counted["entered"] and counted["faces"] == counted["taken"]["face"] and \
                    not scene.dropped_faces and len(me.polygons) + len(mesh.faces) - len(held) != counted["faces"]:
                fail(f"{name}: {obj.name!r}: {len(me.polygons)} faces (and {len(mesh.faces) - len(held)} Blender "
                     f"cannot hold), facetor-check counts {counted['faces']}")
            if len(me.uv_layers) != len(mesh.texcoords):
                fail(f"{name}: {obj.name!r}: {len(me.uv_layers)} UV maps for {len(mesh.texcoords)} channels")
            if len(me.loops) == 3 * len(mesh.faces):
                # Per corner, in the scene's order: its UV maps, colours and normals.
                # A mirrored node's faces are written with two corners swapped.
                flat = (mesh.faces[:, [0, 2, 1]] if node.mirrored else mesh.faces).ravel()
                for k, channel in enumerate(mesh.texcoords[: len(me.uv_layers)]):
                    uv = numpy.zeros(2 * len(me.loops), numpy.float32)
                    me.uv_layers[k].data.foreach_get("uv", uv)
                    if not numpy.allclose(uv.reshape(-1, 2), channel[flat], atol=1e-6, equal_nan=True):
                        fail(f"{name}: {obj.name!r}: UV map {k} is not the scene's texture coordinates")
                if mesh.colours is not None:
                    rgba = numpy.zeros(4 * len(me.loops), numpy.float32)
                    me.color_attributes["Col"].data.foreach_get("color", rgba)
                    if not numpy.allclose(rgba.reshape(-1, 4)[:, :3], mesh.colours[flat], atol=1e-6):
                        fail(f"{name}: {obj.name!r}: the corner colours are not the scene's")
                elif len(me.color_attributes):
                    fail(f"{name}: {obj.name!r}: colours where the scene has none")
                if mesh.normals is not None:
                    me.calc_normals_split()
                    normals = numpy.zeros(3 * len(me.loops), numpy.float32)
                    me.loops.foreach_get("normal", normals)
                    # Blender keeps a custom normal as two 16-bit angles relative to
                    # its corner's fan, which gives it back within a fraction of a
                    # degree (up to 0.7 degrees on the corpus): within one degree.
                    cosines = numpy.einsum("ij,ij->i", normals.reshape(-1, 3), mesh.normals[flat])
                    if len(cosines) and cosines.min() < math.cos(math.radians(1)):
                        fail(f"{name}: {obj.name!r}: the corner normals are not the scene's")
            for index in set(mesh.material.tolist()) - {-1}:
                colour = tuple(scene.materials[index].diffuse)
                if not any(m is not None and numpy.allclose(m.diffuse_color[:3], colour, atol=1e-6)
                           for m in me.materials):
                    fail(f"{name}: {obj.name!r}: no material of the colour {colour}")
            co = numpy.zeros(3 * len(me.vertices))
            me.vertices.foreach_get("co", co)
            world = numpy.array(obj.matrix_world)
            placed_points = numpy.c_[co.reshape(-1, 3), numpy.ones(len(me.vertices))] @ world.T
            err = world_error(file[node.file_order][0], placed_points)
            if err is None or err > 1e-4:
                fail(f"{name}: {obj.name!r}: world positions off the file's by {err} of its size")
        file_faces = sum(len(f) for _, f in file)
        if triangles != file_faces - scene.dropped_faces - unheld:
            fail(f"{name}: {triangles} triangles, the file's objects have {file_faces} less "
                 f"{scene.dropped_faces} dropped and {unheld} Blender cannot hold")
    render_textured(fail)
    print(f"{len(args.inputs)} inputs, {len(failures)} failures")
    sys.exit(1 if failures else 0)


def render_textured(fail):
    """The textured square imported and rendered from above: its left half
    red and its right half blue, as its texture is (sampled pixels); then
    with the map moved by half its width (*UVW_U_OFFSET), which swaps them."""
    for map_lines, left, right in (("", "red", "blue"), ("\t\t\t*UVW_U_OFFSET 0.5000\n", "blue", "red")):
        render_square(fail, map_lines, left, right)


def render_square(fail, map_lines, left, right):
    import tempfile

    import bpy
    from support import textured_asset
    from mathutils import Euler

    for collection in (bpy.data.objects, bpy.data.meshes, bpy.data.materials, bpy.data.images, bpy.data.cameras):
        for item in list(collection):
            collection.remove(item)
    with tempfile.TemporaryDirectory(prefix="facetor-blender-render-") as work:
        ase, png = textured_asset(work, map_lines=map_lines)
        bpy.ops.import_scene.facetor_ase(filepath=ase)
        material = bpy.data.objects["Square"].material_slots[0].material
        images = [n.image for n in material.node_tree.nodes if n.type == "TEX_IMAGE"]
        if not images or os.path.realpath(bpy.path.abspath(images[0].filepath)) != os.path.realpath(png):
            fail(f"the textured square's material has no image node of {png}")
            return
        scene = bpy.context.scene
        camera = bpy.data.objects.new("Camera", bpy.data.cameras.new("Camera"))
        camera.data.type = "ORTHO"
        camera.data.ortho_scale = 2.0
        camera.location = (0, 0, 5)
        camera.rotation_euler = Euler((0, 0, 0))
        scene.collection.objects.link(camera)
        scene.camera = camera
        # Cycles on the CPU (no display here), lit by a white world: it shades
        # through the material's nodes, so the image must feed its colour.
        scene.render.engine = "CYCLES"
        scene.cycles.device = "CPU"
        scene.cycles.samples = 4
        scene.cycles.use_denoising = False  # Debian builds Cycles without OpenImageDenoise
        scene.world = bpy.data.worlds.new("White")
        scene.world.use_nodes = True
        scene.world.node_tree.nodes["Background"].inputs["Color"].default_value = (1, 1, 1, 1)
        scene.view_settings.view_transform = "Standard"
        scene.render.resolution_x = scene.render.resolution_y = 32
        scene.render.resolution_percentage = 100
        scene.render.filepath = os.path.join(work, "render.png")
        scene.render.image_settings.file_format = "PNG"
        bpy.ops.render.render(write_still=True)
        picture = bpy.data.images.load(scene.render.filepath)
        pixels = list(picture.pixels)
        width = picture.size[0]

        def rgb(x, y):
            i = 4 * (y * width + x)
            return pixels[i: i + 3]

        # The texture's two pixels are filtered (linearly) into each other,
        # and lit: each sample is its colour by far, not the material's grey.
        channel = {"red": (0, 2), "blue": (2, 0)}
        for x, name in ((8, left), (24, right)):
            mine, other = channel[name]
            got = rgb(x, 16)
            if not (got[mine] > 0.5 and got[other] < 0.5 * got[mine] and got[1] < 0.5 * got[mine]):
                fail(f"the textured square{' ' + map_lines.strip() if map_lines else ''} rendered: at x {x} of 32 "
                     f"{tuple(round(g, 2) for g in got)}, not {name}")


if __name__ == "__main__":
    if "bpy" in sys.modules:  # run by Blender
        inside(sys.argv[sys.argv.index("--") + 1:])
    else:
        sys.exit(outside(sys.argv[1:]))
