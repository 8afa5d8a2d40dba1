# SPDX-License-Identifier: MIT
"""Blender add-on: File > Import > ASE (.ase), through the Python module
facetor (python3-facetor, or the package on sys.path): the scene of the file
as facetor-export's scene writers see it (facetor.load_scene).

Each node becomes an object with the file's name (Blender shortens a name
to 63 bytes and numbers repeated ones), its parent and its transform
relative to it (matrix_basis is the node's local matrix, the parent inverse
the identity, so matrix_world is the file's world matrix); a *GROUP, a
helper, a camera and a light become empties.  A mesh keeps the file's
vertices (in its node's space) and per face corner its texture
coordinates (one UV map per channel), its normal (custom split normals)
and its colour (a corner colour attribute); each flattened material one
material with its diffuse colour (roughness, emission and transparency as
facetor-export's glTF takes them) and, where facetor found its *BITMAP's
file, an image texture on the first UV map, placed by the map's offset,
tiling and angle.  What the file loses in the
scene (facetor's warnings) is reported in Blender's info area.
Each object keeps the number of its object in the file (its
*GEOMOBJECT, *HELPEROBJECT... among the file's, from 0) as the custom
property "ase_object".
"""
import os

import bpy
from bpy.props import StringProperty
from bpy_extras.io_utils import ImportHelper

bl_info = {
    "name": "Import ASE (.ase)",
    "author": "The Facetor authors",
    "version": (1, 5, 0),
    "blender": (3, 4, 0),
    "location": "File > Import > ASE (.ase)",
    "description": "Imports ASCII Scene Export files through Facetor's Python module (python3-facetor)",
    "category": "Import-Export",
}


def _material(m, report):
    mat = bpy.data.materials.new(m.name or "Material")
    colour = tuple(m.diffuse) + (1.0,)
    mat.diffuse_color = colour
    mat.use_backface_culling = not m.two_sided
    mat.use_nodes = True
    bsdf = mat.node_tree.nodes.get("Principled BSDF")
    if bsdf is not None:
        # As facetor-export's glTF takes them: no metal, roughness from 3ds
        # Max's glossiness (shine), the diffuse colour glowing by the
        # self-illumination.
        bsdf.inputs["Base Color"].default_value = colour
        bsdf.inputs["Metallic"].default_value = 0.0
        bsdf.inputs["Roughness"].default_value = 1.0 - min(max(m.shine, 0.0), 1.0)
        if m.self_illumination > 0:
            bsdf.inputs["Emission"].default_value = tuple(c * m.self_illumination for c in m.diffuse) + (1.0,)
        if m.transparency > 0:
            bsdf.inputs["Alpha"].default_value = 1.0 - m.transparency
            mat.blend_method = "BLEND"
    texture = m.diffuse_map
    if texture is not None and texture.found and bsdf is not None:
        try:
            # Absolute: Blender reads a relative path against the .blend's folder.
            image = bpy.data.images.load(os.path.abspath(texture.found), check_existing=True)
        except RuntimeError as e:
            report({"WARNING"}, f"material {m.name!r}: its texture {texture.found} cannot be loaded: {e}")
        else:
            node = mat.node_tree.nodes.new("ShaderNodeTexImage")
            node.image = image
            node.location = (-300, 300)
            mat.node_tree.links.new(node.outputs["Color"], bsdf.inputs["Base Color"])
            # The map's offset, tiling and angle, as facetor-export's glTF
            # takes them: uv' = offset + R(angle) S(tiling) uv, in the v-up
            # space Blender's UV maps share with the file.
            placement = (texture.u_offset, texture.v_offset, texture.u_tiling, texture.v_tiling, texture.angle)
            if placement != (0, 0, 1, 1, 0):
                uv = mat.node_tree.nodes.new("ShaderNodeUVMap")
                uv.uv_map = "UVMap"
                uv.location = (-800, 300)
                mapping = mat.node_tree.nodes.new("ShaderNodeMapping")
                mapping.vector_type = "POINT"
                mapping.location = (-550, 300)
                mapping.inputs["Location"].default_value = (texture.u_offset, texture.v_offset, 0)
                mapping.inputs["Rotation"].default_value = (0, 0, texture.angle)
                mapping.inputs["Scale"].default_value = (texture.u_tiling, texture.v_tiling, 1)
                mat.node_tree.links.new(uv.outputs["UV"], mapping.inputs["Vector"])
                mat.node_tree.links.new(mapping.outputs["Vector"], node.inputs["Vector"])
    return mat


def _mesh(name, mesh, mirrored, materials, report):
    """A Blender mesh of the file's vertices, one face per triangle, the
    corners' values from the written vertices."""
    import numpy

    me = bpy.data.meshes.new(name or "Mesh")
    faces = numpy.asarray(mesh.faces, dtype=numpy.int64)
    # Blender's front is the winding in the object's own space, carried to
    # the world by the inverse transpose; a mirrored node's faces wind the
    # other way in its space (the asset keeps the file's winding, right in
    # the world), so two corners are swapped to keep the file's front.
    if mirrored:
        faces = faces[:, [0, 2, 1]]
    corners = mesh.point[faces].ravel() if len(faces) else numpy.zeros(0, numpy.int64)
    me.vertices.add(len(mesh.points))
    me.vertices.foreach_set("co", numpy.ascontiguousarray(mesh.points, dtype=numpy.float32).ravel())
    me.loops.add(len(corners))
    me.loops.foreach_set("vertex_index", corners.astype(numpy.int32))
    me.polygons.add(len(faces))
    me.polygons.foreach_set("loop_start", numpy.arange(0, 3 * len(faces), 3, dtype=numpy.int32))
    me.polygons.foreach_set("loop_total", numpy.full(len(faces), 3, dtype=numpy.int32))
    # Material slots: the materials this mesh's faces use, in the order of
    # first use; a face without one takes an empty slot.
    used, first = numpy.unique(mesh.material, return_index=True)
    used = used[numpy.argsort(first)]
    for index in used.tolist():
        me.materials.append(materials[index] if index >= 0 else None)
    slot = numpy.zeros(len(materials) + 1, numpy.int32)  # index -1 is the last
    slot[used] = numpy.arange(len(used), dtype=numpy.int32)
    me.polygons.foreach_set("material_index", slot[mesh.material])
    flat = faces.ravel()
    for k, channel in enumerate(mesh.texcoords):
        layer = me.uv_layers.new(name="UVMap" if k == 0 else f"UVMap.{k}")
        layer.data.foreach_set("uv", numpy.ascontiguousarray(channel[flat], dtype=numpy.float32).ravel())
    if mesh.colours is not None:
        attribute = me.color_attributes.new("Col", "FLOAT_COLOR", "CORNER")
        rgba = numpy.ones((len(flat), 4), numpy.float32)
        rgba[:, :3] = mesh.colours[flat]
        attribute.data.foreach_set("color", rgba.ravel())
    me.update(calc_edges=True)
    # Blender holds no face with a repeated corner, nor a second face of the
    # same corners: validate() drops those (and it is slow, so only where
    # numpy finds one).  The custom normals are per corner, so they then
    # cannot be set.
    by_point = corners.reshape(-1, 3)
    ordered = numpy.sort(by_point, axis=1)
    repeated = (ordered[:, 0] == ordered[:, 1]) | (ordered[:, 1] == ordered[:, 2])
    n = max(len(mesh.points), 1)
    if n < 1 << 21:  # three numbers in one int64 key: a 1-D sort, ten times the speed of unique(axis=0)
        key = (ordered[:, 0] * n + ordered[:, 1]) * n + ordered[:, 2]
        twice = len(numpy.unique(key)) != len(key)
    else:
        twice = len(numpy.unique(ordered, axis=0)) != len(ordered)
    if repeated.any() or twice:
        loops = len(me.loops)
        me.validate(clean_customdata=False)
        if len(me.loops) != loops:
            report({"WARNING"}, f"mesh {name!r}: Blender left out {(loops - len(me.loops)) // 3} faces it cannot "
                                "hold (a corner repeated, or a face of the same corners as another)")
    if mesh.normals is not None and len(me.loops) == len(flat):
        me.polygons.foreach_set("use_smooth", numpy.ones(len(me.polygons), bool))
        me.use_auto_smooth = True
        per_corner = numpy.ascontiguousarray(mesh.normals[flat], dtype=numpy.float32)
        # A vertex whose corners all share one normal (a smooth mesh) is
        # set per vertex: the same normals, in a quarter of the time.
        per_vertex = numpy.zeros((len(mesh.points), 3), numpy.float32)
        per_vertex[corners] = per_corner
        if numpy.array_equal(per_vertex[corners], per_corner):
            me.normals_split_custom_set_from_vertices(per_vertex)
        else:
            me.normals_split_custom_set(per_corner)
    elif mesh.normals is not None:
        report({"WARNING"}, f"mesh {name!r}: its normals are left out with the faces Blender left out "
                            "(Blender's own are made from the faces)")
    return me


def import_ase(context, path, texture_folders=(), report=None):
    """Imports the ASE file at `path` into the context's scene; returns the
    objects made, in the order of the file's nodes."""
    import facetor
    from mathutils import Matrix

    report = report or (lambda kind, text: print(*kind, text))
    scene = facetor.load_scene(path, texture_folders)
    for w in scene.warnings:
        report({"WARNING"} if w.loss else {"INFO"}, (f"line {w.line}: " if w.line else "") + w.text)
    if scene.dropped_faces or scene.dropped_vertices:
        report({"WARNING"}, f"{scene.dropped_faces} faces and {scene.dropped_vertices} vertices left out "
                            "(a corner outside the vertex list, a value that is not finite)")
    materials = [_material(m, report) for m in scene.materials]
    collection = context.collection
    objects = []
    for node in scene.nodes:
        name = node.name or node.kind.capitalize()
        data = _mesh(name, scene.meshes[node.mesh], node.mirrored, materials, report) if node.mesh >= 0 else None
        obj = bpy.data.objects.new(name, data)
        if data is None:
            obj.empty_display_type = "PLAIN_AXES"
        obj["ase_object"] = node.file_order
        collection.objects.link(obj)
        if node.parent >= 0:
            obj.parent = objects[node.parent]
        obj.matrix_parent_inverse = Matrix.Identity(4)
        obj.matrix_basis = Matrix(node.local.tolist())
        objects.append(obj)
    return objects


class ImportASE(bpy.types.Operator, ImportHelper):
    """Import an ASCII Scene Export (.ase) file through Facetor"""

    bl_idname = "import_scene.facetor_ase"
    bl_label = "Import ASE"
    bl_options = {"REGISTER", "UNDO"}

    filename_ext = ".ase"
    filter_glob: StringProperty(default="*.ase", options={"HIDDEN"})
    texture_folders: StringProperty(
        name="Texture folders",
        description="Folders to look for the textures in after the file's own, separated by " + os.pathsep,
        default="")

    def execute(self, context):
        try:
            import facetor  # noqa: F401
        except ImportError as e:
            self.report({"ERROR"}, f"the Python module facetor is missing (install python3-facetor): {e}")
            return {"CANCELLED"}
        folders = [f for f in self.texture_folders.split(os.pathsep) if f]
        try:
            objects = import_ase(context, self.filepath, folders, self.report)
        except (OSError, ValueError, MemoryError) as e:
            self.report({"ERROR"}, str(e))
            return {"CANCELLED"}
        self.report({"INFO"}, f"{os.path.basename(self.filepath)}: {len(objects)} objects imported")
        return {"FINISHED"}


def _menu(self, context):
    self.layout.operator(ImportASE.bl_idname, text="ASE (.ase)")


def register():
    bpy.utils.register_class(ImportASE)
    bpy.types.TOPBAR_MT_file_import.append(_menu)


def unregister():
    bpy.types.TOPBAR_MT_file_import.remove(_menu)
    bpy.utils.unregister_class(ImportASE)
