// SPDX-License-Identifier: MIT
// An ASE file read by its braces: the whole scene it holds (every node with
// its name, parent, group and transform, every mesh with all its lists, the
// material list), and for each *GEOMOBJECT whether facetor itself reaches it.
//
// facetor reads by its own three end tests (an object ends only at a '}' in
// the first column, the top level never), and so loses objects that the
// file does hold: those inside *GROUP blocks, those after an object whose
// closing brace is indented, those inside a block an exporter left open.
// Here a block ends at its matching '}', however it is indented, and a block
// still open at the end of the file ends there.  Entries are read with
// facetor's own entry parsers and number grammar (ase/entry_parsers.hpp), so
// that an entry means the same to both; and each object is told apart by
// whether facetor reaches it, which facetor's own reader, run with a
// watcher, decides.  Where the two readings of an object differ (a stray
// brace, a line facetor reads in pieces, a last line without a line end),
// the object says so, and the mesh facetor built for the object it converts
// is kept beside it.
//
// Memory: the lists are vectors of what the file's lines gave, one element
// per entry line (no allocation per line), sorted by number once the object
// is read; warnings are counted per kind and node, not held per line.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ase/entry_parsers.hpp"
#include "io/byte_source.hpp"

namespace facetor::scene {

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

// *NODE_TM: the rows as written (ROW3 is the position), and the
// decomposition beside them.  `line` is 0 when the node has no *NODE_TM.
struct NodeTransform {
    std::uint64_t line = 0;
    std::array<Vec3, 4> rows{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
    Vec3 position, rotation_axis, scale{1, 1, 1}, scale_axis;
    float rotation_angle = 0, scale_axis_angle = 0;
};

struct TextureVertex {
    std::int32_t number = 0;
    float u = 0, v = 0, w = 0;
};
// A texture or colour face: the numbers of its corners' entries.
struct CornerFace {
    std::int32_t number = 0;
    std::int32_t corner[3] = {0, 0, 0};
};
struct ColourVertex {
    std::int32_t number = 0;
    float r = 0, g = 0, b = 0;
};

struct TextureCorner {
    float s = 0, t = 0;
};
// A texture face of the mesh facetor reads (the *MESH_TFACELIST): its
// corners' numbers, and the values facetor gives them, taken from facetor's
// 4096-entry table as it stood when the line was read.  A corner numbered
// outside that table (`beyond`) gets 0 from facetor; its value here is the
// object's own entry of that number, which the asset holds.  A corner
// whose number no texture vertex entry gives (before the line, in the table
// it reads; or, beyond it, in the object's own list) is `missing`: its value
// is 0 but the file holds none, and a rewritten file keeps it missing.
struct TexturedFace {
    std::int32_t number = 0;
    std::int32_t index[3] = {0, 0, 0};
    TextureCorner corner[3];
    bool beyond[3] = {false, false, false};
    bool missing[3] = {false, false, false};
};

struct Face {
    ase::FaceEntry corners;        // number, A B C, AB BC CA
    std::uint32_t smoothing = 0;   // *MESH_SMOOTHING: bit k-1 for group k (1 to 32)
    std::int32_t material_id = 0;  // *MESH_MTLID, 0 without one
    bool without_colon = false;    // Q3Map2's "*MESH_FACE 0 A: ..." (read as a face)
};

// *MESH_NORMALS: a face's normal and its corners' vertex normals.
struct FaceNormals {
    std::int32_t face = 0;
    Vec3 normal;
    std::int32_t vertex[3] = {0, 0, 0};
    Vec3 corner[3];
    int corners = 0;  // vertex normal lines read after the face's (0 to 3)
};

// A *MESH_VERTEXNORMAL line that follows no face normal with room for it:
// Q3Map2 writes the face normals first, then one normal per vertex.
struct VertexNormal {
    std::int32_t vertex = 0;
    Vec3 normal;
};

// *MESH_MAPPINGCHANNEL N: a texture coordinate set beside the first.
struct MappingChannel {
    std::int32_t channel = 0;
    std::uint64_t line = 0;
    std::int32_t vertex_count = 0, face_count = 0;
    std::vector<TextureVertex> vertices;
    std::vector<CornerFace> faces;
};

// A mesh as facetor builds it: each count line starts its array afresh,
// each entry taken is stored by its number when that lies below its count,
// a later entry of the same number wins.  Every list is sorted by number,
// one element per number; numbers left out are zeros to facetor.
struct Mesh {
    std::int32_t vertex_count = 0, face_count = 0;
    std::uint64_t vertex_count_line = 0, face_count_line = 0;  // 0 without one
    std::vector<ase::VertexEntry> vertices;
    std::vector<Face> faces;
    // The *MESH_TVERTLIST as the asset has it (every entry, any number) and
    // the texture faces with the values facetor gives them.
    std::int32_t texture_vertex_count = 0, texture_face_count = 0;
    std::vector<TextureVertex> texture_vertices;
    std::vector<TexturedFace> texture_faces;
    std::vector<MappingChannel> channels;
    std::int32_t colour_vertex_count = 0, colour_face_count = 0;
    std::vector<ColourVertex> colour_vertices;
    std::vector<CornerFace> colour_faces;
    std::vector<FaceNormals> normals;
    std::vector<VertexNormal> vertex_normals;  // in file order
};

// Why facetor does, or does not, put an object into its SMF.
enum class Reach {
    converted,       // facetor reads it and its mesh is the SMF's
    replaced,        // facetor reads it, but a later object's count lines replace its mesh
    without_mesh,    // facetor reads it; it has no count lines
    skipped_block,   // it stands inside a block that facetor skips whole (a *GROUP...)
    unclosed_block,  // ... a block that is never closed, so facetor skips to the end of the file
    swallowed,       // an earlier object's closing '}' is indented: facetor skips this one as part of it
    not_reached,     // facetor does not reach it for another reason (a line too long, a NUL byte...)
};

enum class NodeKind { geometry, helper, camera, light };

// *SCENE: the frame range and the clock.  A time in an animation is in
// ticks; a frame lasts `ticks_per_frame` ticks and `frame_speed` frames make
// a second.  Without a *SCENE (`line` 0) these are the exporter's defaults.
struct SceneTiming {
    std::uint64_t line = 0;
    std::int32_t first_frame = 0, last_frame = 100, frame_speed = 30, ticks_per_frame = 160;
};

// One line of a *TM_ANIMATION track, its numbers as written: `value` is
// the position, the rotation's axis or the scale; `angle` the rotation's
// angle (radians) or the scale axis' angle; `axis` the scale axis.  The
// Bézier forms add tangents, the TCB forms tension, continuity, bias and
// the eases (zeros where a line does not give them).
struct AnimationKey {
    std::int32_t tick = 0;
    std::uint64_t line = 0;
    Vec3 value, axis;
    float angle = 0;
    Vec3 in_tangent, out_tangent;
    float tension = 0, continuity = 0, bias = 0, ease_in = 0, ease_out = 0;
};

// A channel's block: *CONTROL_POS_TRACK / _ROT_TRACK / _SCALE_TRACK hold
// samples; *CONTROL_POS_LINEAR, _BEZIER and _TCB (and their ROT and SCALE
// siblings) hold keys.  `line` is 0 when the animation has no such block.
enum class KeyForm { none, sample, linear, bezier, tcb };
struct AnimationTrack {
    KeyForm form = KeyForm::none;
    std::uint64_t line = 0;
    std::vector<AnimationKey> keys;  // in file order
};

// A *TM_ANIMATION block and the node it names (a camera's or light's
// second one animates its target, named as its target's *NODE_TM is).
struct NodeAnimation {
    std::uint64_t line = 0;
    std::string name;  // its *NODE_NAME, empty without one
    AnimationTrack position, rotation, scale;
};

// *CAMERA_SETTINGS (the first; later ones are animated values not read).
struct CameraSettings {
    std::uint64_t line = 0;  // 0 without one
    float near_clip = 0, far_clip = 0, fov = 0, target_distance = 0;
    bool has_near = false, has_far = false, has_fov = false;
};

// *LIGHT_SETTINGS (the first), angles in degrees as written.
struct LightSettings {
    std::uint64_t line = 0;  // 0 without one
    Vec3 colour{1, 1, 1};
    float intensity = 1, aspect = 1, hotspot = 0, falloff = 0, target_distance = 0;
    bool has_hotspot = false, has_falloff = false;
};

struct Node {
    NodeKind kind = NodeKind::geometry;
    std::uint64_t line = 0;  // its *GEOMOBJECT (*HELPEROBJECT...) line
    std::string name;        // its *NODE_NAME value, empty without one
    std::string parent;      // its *NODE_PARENT value, empty without one
    int group = -1;          // the innermost *GROUP it stands in (Scene::groups), -1 for none
    NodeTransform transform;
    std::int32_t material_ref = -1;  // *MATERIAL_REF, -1 without one
    std::uint64_t material_ref_line = 0;
    bool has_mesh = false;
    Mesh mesh;
    // Face lines without the colon after the face number (Q3Map2's form).
    std::int64_t faces_without_colon = 0;
    std::uint64_t first_without_colon_line = 0;
    // List lines that no pattern matched in full (not read by facetor either).
    std::int64_t entries_unread = 0;
    // For geometry: facetor's reach and a sentence on it naming lines of the
    // file; and, where facetor's own reading of the object differs from the
    // braces', a sentence on how (empty where they agree).
    Reach reach = Reach::not_reached;
    std::string why;
    std::string differs;
    // A camera's or light's second *NODE_TM: its target's (`line` 0 without
    // one), and the name that *NODE_TM gives it.
    NodeTransform target;
    std::string target_name;
    // Its *TM_ANIMATION blocks, in file order.
    std::vector<NodeAnimation> animations;
    // *CAMERA_TYPE and *LIGHT_TYPE as written (Target, Free, Omni,
    // Directional...), empty without one, and their settings.
    std::string camera_type, light_type;
    CameraSettings camera;
    LightSettings light;
    // A light's *LIGHT_SHADOWS (Off, Mapped, Raytraced...) as written, and
    // its *LIGHT_USELIGHT (0: switched off).
    std::string light_shadows;
    bool light_on = true;
};

struct Group {
    std::string name;
    std::uint64_t line = 0;
    int parent = -1;  // the group it stands in, -1 for none
};

struct TextureMap {
    std::string kind;  // the keyword after *MAP_: DIFFUSE, BUMP, OPACITY...
    std::uint64_t line = 0;
    std::string name, map_class, bitmap;
    float amount = 1;
    float u_offset = 0, v_offset = 0, u_tiling = 1, v_tiling = 1, angle = 0;
};

struct Material {
    std::uint64_t line = 0;
    std::string name, material_class;
    Vec3 ambient, diffuse, specular;
    float shine = 0, shine_strength = 0, transparency = 0, self_illumination = 0;
    bool two_sided = false;
    std::vector<TextureMap> maps;
    std::vector<Material> submaterials;
};

// A part of the file that was not read, or read otherwise than it says.
struct Warning {
    std::uint64_t line = 0;   // the first line it concerns
    std::uint64_t count = 1;  // lines of the same kind in the same node
    std::string text;
};

struct Scene {
    std::string version, comment;  // the header lines' values, empty without them
    std::vector<Node> nodes;       // in file order
    std::vector<Group> groups;
    std::vector<Material> materials;
    std::uint64_t material_list_line = 0;
    SceneTiming timing;
    std::uint64_t lines = 0;
    // The blocks still open at the end of the file: their keyword and line.
    std::vector<std::pair<std::string, std::uint64_t>> unclosed;
    std::vector<Warning> warnings;

    // The geometry nodes, in file order (indices into `nodes`).
    std::vector<std::size_t> objects() const;
};

struct ReadOptions {
    // Read face lines without the colon after the face number as faces
    // (the asset's reading); false leaves them as facetor leaves them, not
    // faces, counted in Node::faces_without_colon either way.
    bool faces_without_colon = true;
    // Run facetor's own reader over the same bytes, to tell each object's
    // reach (without it every reach is not_reached).
    bool watch_facetor = true;
};

// Reads the file at `path` into `scene`, once (so a pipe or a FIFO is
// read as a file is), as read_scene(source) does.  False, with `error`
// saying why, when it cannot be opened or read (or memory runs out).
bool read_scene(const char* path, const ReadOptions& options, Scene& scene, std::string& error);

// Reads what `source` gives, to its end, into `scene`.  Without
// options.watch_facetor the input is read in the source's blocks, never
// held whole: the memory is the scene's.  With it, facetor's own reader
// reads the same bytes, which are then held in memory for the two.
// `size`, when known (a regular file's), bounds what the count lines
// reserve ahead (all of them together at most an entry per 16 bytes of
// the input); without it the lists grow as they are read.  False, with
// `error` saying why, when the source is not open, a read fails ("a read
// failed: " and the cause; what was read before is in `scene`) or memory
// runs out.
bool read_scene(io::ByteSource& source, const ReadOptions& options, Scene& scene, std::string& error,
                std::optional<std::uint64_t> size = std::nullopt);

// The same from bytes in memory.  False only when memory runs out.
bool read_scene_text(std::string_view bytes, const ReadOptions& options, Scene& scene, std::string& error);

// A stable word for each reach, as the programs print it.
const char* reach_name(Reach reach);

}  // namespace facetor::scene
