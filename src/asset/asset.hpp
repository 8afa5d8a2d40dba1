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
//    later node (the first of that name) without making a loop, else the
//    group it stands in, else none.
//  - Each node's transform relative to its parent, from its *NODE_TM.  ASE
//    writes every vertex in world space and each node's world matrix beside
//    it; a mesh here is in its node's own space (the inverse of the world
//    matrix applied), so that after the transforms every vertex lands where
//    the file puts it.  A *NODE_TM whose rows cannot be inverted is taken
//    from its position, rotation and scale when those can; else the node's
//    world matrix is the identity and its mesh stays in world space (with a
//    warning).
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

// A mesh in its node's space.  Per written vertex, the lists that are not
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
    std::vector<std::uint32_t> point;   // per vertex: the file's vertex (index into points)
    std::vector<scene::Vec3> points;    // the file's vertices, in the node's space
    std::vector<scene::Vec3> normals;   // per vertex, unit length, in the node's space
    // Per channel (the *MESH_TVERTLIST first, then each *MESH_MAPPINGCHANNEL
    // in file order), per vertex; a channel that gives no face is left out.
    std::vector<std::vector<TexCoord>> texcoords;
    std::vector<Colour> colours;  // per vertex (*MESH_CVERTLIST / *MESH_CFACELIST)
    std::vector<Primitive> primitives;
    // Where the normals came from: the file's *MESH_NORMALS, the smoothing
    // groups (corners of faces that share a group bit share a normal;
    // group 0 is flat), or none (no face kept).
    // `file` where any corner has the file's normal (the others, whose line
    // is missing or not finite, are made from the smoothing groups).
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
    std::string name;       // as the file writes it (the group's name for a group); may be empty or repeated
    int parent = -1;        // index into Asset::nodes, -1 for a root
    Matrix local = identity;  // relative to the parent
    Matrix world = identity;  // the file's own (local applied to every parent's)
    // The world matrix's linear part has a negative determinant (a mirror).
    // The faces keep the file's winding, which is counter-clockwise seen
    // from the front in world space.  In node space a mirrored node's faces
    // therefore wind the other way; a glTF writer writes them as they are,
    // since glTF itself flips the front face of a node whose world
    // determinant is negative.  A writer that writes world positions (the
    // points through `world`: OBJ, PLY) also writes the corners as they
    // are; one that writes node-space positions without the transform must
    // swap two corners of each triangle of a mirrored node.  Normals are
    // right in node space either way (the inverse transpose carries them).
    bool mirrored = false;
    int mesh = -1;            // index into Asset::meshes, -1 for none
    int scene_node = -1;      // index into scene::Scene::nodes, -1 for a group
    int scene_group = -1;     // for a group: index into scene::Scene::groups
};

// A texture a material names, and where it was found.
struct Texture {
    std::string bitmap;  // the *BITMAP value as written
    std::string found;   // the file found for it (a path), empty when none was
    // Where it looked, in order, when none was found (for the warning).
    std::vector<std::string> looked_in;
    float amount = 1;
    float u_offset = 0, v_offset = 0, u_tiling = 1, v_tiling = 1, angle = 0;  // angle in radians
};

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
    // Faces and vertices left out: a corner outside the vertex list, a
    // coordinate or value that is not finite (written files must be valid).
    std::int64_t dropped_faces = 0, dropped_vertices = 0;
};

struct BuildOptions {
    // Where textures are looked for: the input's own folder first, then
    // each of these in order (see textures.hpp for how a *BITMAP is matched).
    std::string input_folder;
    std::vector<std::string> texture_folders;
};

// Builds `asset` from `scene`.  False only when memory runs out (with
// `error` saying so); every part that cannot be carried is a warning.
[[nodiscard]] bool build_asset(const scene::Scene& scene, const BuildOptions& options, Asset& asset, std::string& error);

}  // namespace facetor::asset
