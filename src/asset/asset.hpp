// SPDX-License-Identifier: MIT
// The scene of an ASE file made ready to write: what every scene writer
// (glTF, OBJ, PLY), the Python module and the pictures take, so that each
// of them places, shades and names the asset the same way.
//
//     scene::Scene scene;          // scene/scene.hpp, read by braces
//     asset::Asset a;
//     std::string error;
//     if (!asset::build_asset(scene, {.input_folder = "models", .texture_folders = {"tex"}}, a, error))
//         fail(error);             // out of memory, nothing else
//     for (const asset::Warning& w : a.warnings) warn(w.line, w.text);
//
// What it holds, and why:
//  - A node per *GEOMOBJECT, *HELPEROBJECT, *CAMERAOBJECT and *LIGHTOBJECT,
//    and a node per *GROUP (a named parent with no transform of its own).
//    A node's parent is its *NODE_PARENT where that names an earlier or
//    later node (the first of that name, not itself) without making a loop
//    (a loop is opened at its first node in file order), or names a group
//    (3ds Max names the *GROUP its objects stand in: the innermost group of
//    that name around the node, else the first of that name); else the
//    group it stands in, else none.  A *NODE_PARENT that names nothing, or
//    makes a loop, is a warning (not a loss: the vertices stay in place).
//  - Each node's transform relative to its parent, from its *NODE_TM.  ASE
//    writes every vertex in world space and each node's world matrix beside
//    it; a mesh here is in its node's own space (the inverse of the world
//    matrix applied), so that after the transforms every vertex lands where
//    the file puts it.  The rows are row vectors (p_world = p_local * M,
//    *TM_ROW3 the translation), so column j of `world` is *TM_ROWj.  A
//    *NODE_TM whose rows cannot be inverted (a determinant that is zero or
//    below 1e-12 of its columns' lengths' product, or a value not finite)
//    is taken from *TM_POS, *TM_ROTAXIS / *TM_ROTANGLE (radians, turning as
//    3ds Max's do: clockwise about the axis seen from its tip) and
//    *TM_SCALE along *TM_SCALEAXIS / *TM_SCALEAXISANG when those can; else
//    the node's world matrix is the identity and its mesh stays in world
//    space.  Either is a warning, not a loss.  A node without *NODE_TM, and
//    a group, has the identity.  All of it in double; `local` is the
//    inverse of the parent's world matrix times the node's.
//  - Per mesh, the written vertices: one per distinct corner (the file's
//    vertex with its normal, texture values and colour); and one primitive
//    (a triangle list) per material the object's faces use.
//  - Materials flattened: an object whose *MATERIAL_REF names a material
//    with *SUBMATERIALs gets one material per submaterial its faces use
//    (*MESH_MTLID modulo their number); without submaterials, the material
//    itself.  A mesh with no *MATERIAL_REF (or one naming no material) has
//    primitives with no material (-1).
//  - Coordinates as the file has them: Z up.  A writer that wants Y up turns
//    the whole scene (positions, normals and every transform) the same way.
//  - Warnings: one per node and kind (the node's line, or the *NODE_TM's, the
//    *MATERIAL_REF's, the *MAP_DIFFUSE's), never one per face or vertex, so
//    that their number stays bounded by the nodes'; a count and the first
//    face's number say the rest.  The scene's own warnings (parts the
//    reader skipped) stay in scene::Scene::warnings: a writer prints both.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "scene/scene.hpp"

namespace facetor::asset {

// A 4x4 affine matrix, column-major (glTF's order): m[12], m[13], m[14] is
// the translation.
using Matrix = std::array<double, 16>;
inline constexpr Matrix identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

struct TexCoord {
    float u = 0, v = 0;  // as the file has them: v grows upwards (glTF wants 1 - v)
};
struct Colour {
    float r = 0, g = 0, b = 0;
};

// A triangle list drawn with one material.
struct Primitive {
    int material = -1;                   // index into Asset::materials, -1 for none
    std::vector<std::uint32_t> indices;  // three per triangle, into the mesh's vertices
};

// A mesh in its node's space: one per *GEOMOBJECT with a *MESH block (none
// for helpers, cameras and lights), even with no face.  Per written vertex, the lists that are not
// empty have one element each; an empty list means the mesh has no such
// values (no texture faces: no texcoords; no colour faces: no colours).
//
// The order is the file's: `points` holds the *MESH_VERTEX entries in the
// order of their numbers (those left out skipped), then one point per
// number within *MESH_NUMVERTEX that no line gives but a face names (the
// origin, moved to the node's space, as facetor takes it); `primitives` come
// in the order of the first face drawn with each material; within one, the
// triangles are the faces kept in the order of their numbers, each with its
// corners in A, B, C order (the file's winding).
struct Mesh {
    std::vector<std::uint32_t> point;  // per vertex: the file's vertex (index into points)
    std::vector<scene::Vec3> points;   // the file's vertices, in the node's space
    std::vector<scene::Vec3> normals;  // per vertex, unit length, in the node's space
    // Per channel (the *MESH_TVERTLIST first, then each *MESH_MAPPINGCHANNEL
    // in file order), per vertex; a channel that gives no face is left out.
    // A face with no texture face in a channel that has some, or a corner
    // naming no entry, has 0, 0 there (as facetor gives it); the values are
    // scene::TexturedFace's (every texture vertex of the object, not only
    // facetor's 4096).
    std::vector<std::vector<TexCoord>> texcoords;
    // Per vertex (*MESH_CVERTLIST / *MESH_CFACELIST); a face with no colour
    // face, or a corner naming no colour, is black, 0, 0, 0.
    std::vector<Colour> colours;
    std::vector<Primitive> primitives;
    // Where the normals came from: the file's *MESH_NORMALS, the smoothing
    // groups (corners of faces that share a group bit share a normal;
    // group 0 is flat), or none (no face kept).  `file` where any corner
    // has the file's normal; the others (whose line is missing, not finite
    // or of no length) are made from the smoothing groups, with a note.
    // Made normals are area-weighted sums of the faces' at the vertex (by
    // the vertex's number, not its position); a face of no area inside no
    // group, or whose corners' sum has no length, takes 0, 0, 1.  The
    // file's are taken as written, made unit length: they need not face
    // their face (Q3Map2's are often tens of degrees off, some turned away).
    enum class NormalSource { file, smoothing, none } normal_source = NormalSource::none;
    // The file's normals were written in world space and are turned into
    // the node's (by the transpose of the world matrix's linear part); else
    // they were in the node's space already, as 3ds Max writes them.  Told
    // per object by which space the file's face normals agree with the
    // faces in (the node's on a tie: where the world matrix is the identity
    // both are one).  False without file normals.
    bool normals_from_world = false;
};

enum class NodeKind { object, helper, camera, light, group };

struct Node {
    NodeKind kind = NodeKind::object;
    std::string name;         // as the file writes it (the group's name for a group); may be empty or repeated
    int parent = -1;          // index into Asset::nodes, -1 for a root
    Matrix local = identity;  // relative to the parent
    Matrix world = identity;  // the file's own (local applied to every parent's)
    // The world matrix's linear part has a negative determinant (a mirror).
    // The faces keep the file's winding, which is counter-clockwise seen
    // from the front in world space: 3ds Max's exporter writes a mirrored
    // node's corners in the other order to keep it so, and the mirrored
    // wheels of unv-vega-vehicle (Blender's exporter) have world normals
    // on that front.  The normals are on that front too, in node space
    // (carried to the world by the inverse transpose of `world`).  So in a
    // mirrored node's own space the faces wind clockwise seen from their
    // front.  A glTF writer swaps two corners of each triangle of a
    // mirrored node: glTF takes counter-clockwise in the node's space as
    // the front whatever the transform (for a negative determinant it
    // flips the front face so that the mirror keeps it).  A writer of
    // world positions (the points through `world`: OBJ, PLY) writes the
    // corners as they are, and each normal through the inverse transpose
    // of `world`, made unit length again.
    bool mirrored = false;
    int mesh = -1;         // index into Asset::meshes, -1 for none
    int scene_node = -1;   // index into scene::Scene::nodes, -1 for a group
    int scene_group = -1;  // for a group: index into scene::Scene::groups
};

// A texture a material names, and where it was found.
struct Texture {
    std::string bitmap;  // the *BITMAP value as written
    // The file found for it (a path: the search folder joined with the
    // names as the disk spells them), empty when none was (then a warning,
    // loss, names the bitmap and the folders).
    std::string found;
    // Where it looked, in order, when none was found (for the warning).
    std::vector<std::string> looked_in;
    float amount = 1;
    // As the *MAP_DIFFUSE writes them.  The angle is in radians, as 3ds Max
    // writes *UVW_ANGLE: assimp-uvtransform-mirroru, made with a rotation
    // of -72 degrees (its name says), writes -1.2566.
    float u_offset = 0, v_offset = 0, u_tiling = 1, v_tiling = 1, angle = 0;
};

// Its values as the *MATERIAL (or *SUBMATERIAL) writes them, unconverted.
struct Material {
    std::string name;
    int scene_material = -1, scene_submaterial = -1;  // where it comes from in scene::Scene::materials
    scene::Vec3 ambient, diffuse, specular;           // 0 to 1, as written
    float shine = 0, shine_strength = 0, transparency = 0, self_illumination = 0;
    bool two_sided = false;
    bool has_diffuse_map = false;
    Texture diffuse_map;  // the first *MAP_DIFFUSE with a *BITMAP
};

struct Warning {
    std::uint64_t line = 0;  // of the file, 0 when it concerns no one line
    std::string text;        // a sentence, naming what it concerns
    bool loss = false;       // something of the file is not in the asset (else a note)
};

struct Asset {
    std::vector<Node> nodes;  // every parent before its children
    std::vector<Mesh> meshes;
    std::vector<Material> materials;
    std::vector<Warning> warnings;
    // Faces and vertices left out: a corner outside the vertex list (below 0
    // or not below *MESH_NUMVERTEX; a number within it that no line gives is
    // the origin, as facetor has it), a vertex coordinate, texture value or
    // colour that is not finite, or a vertex not finite once in its node's
    // space (written files must be valid).  Each is a warning, loss.
    std::int64_t dropped_faces = 0, dropped_vertices = 0;
};

struct BuildOptions {
    // Where textures are looked for: the input's own folder first, then
    // each of these in order (see textures.hpp for how a *BITMAP is matched).
    std::string input_folder;
    std::vector<std::string> texture_folders;
    // False: no folder is searched (Texture::found and looked_in stay empty,
    // and no texture is warned of), for a caller that only draws colours.
    bool find_textures = true;
};

// Builds `asset` from `scene` (what `asset` held is replaced).  False only
// when memory runs out, with `error` saying so and `asset` left empty;
// every part that cannot be carried is a warning.  Reads the disk only to
// find textures (each distinct *BITMAP once), never writes.  Time and
// memory linear in the scene's lists (a vertex shared by many faces with
// many smoothing masks included).
[[nodiscard]] bool build_asset(const scene::Scene& scene, const BuildOptions& options, Asset& asset,
                               std::string& error);

// The same, for a caller done with the scene's faces once the asset is
// built: each object's texture, mapping-channel and colour faces are let
// go (emptied in `scene`) as soon as its mesh has taken their values, so
// that they and the mesh's own arrays are not in memory at once.  What
// build_motion reads of the scene stays.
[[nodiscard]] bool build_asset_taking_faces(scene::Scene& scene, const BuildOptions& options, Asset& asset,
                                            std::string& error);

}  // namespace facetor::asset
