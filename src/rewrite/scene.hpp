// SPDX-License-Identifier: MIT
// An ASE file read by its braces: every *GEOMOBJECT, wherever it stands,
// with the mesh that facetor would build from it.
//
// facetor reads by its own three end tests (an object ends only at a '}' in
// the first column, the top level never), and so loses objects that the
// file does hold: those inside *GROUP blocks, those after an object whose
// closing brace is indented, those inside a block an exporter left open.
// Here a block ends at its matching '}', however it is indented, and a block
// still open at the end of the file ends there.  Inside an object the count
// lines and the list entries are read with facetor's own entry parsers and
// number grammar (ase/entry_parsers.hpp), so that an entry means the same to
// both; and each object is told apart by whether facetor itself reaches it,
// which facetor's own reader, run with a watcher, decides.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ase/entry_parsers.hpp"

namespace facetor::rewrite {

struct TextureCorner {
    float s = 0, t = 0;
};
// The texture values a texture face line gave the three corners, as the
// table held them when the line was read.
struct TexturedFace {
    TextureCorner corner[3];
};

// A mesh as facetor builds it: each count line starts its array afresh
// (zero-filled), each entry taken is stored by its number when that lies in
// the array, a later entry of the same number wins.  Only stored entries are
// held; the rest of each array is zeros.
struct ObjectMesh {
    std::int32_t vertex_count = 0, face_count = 0;
    std::uint64_t vertex_count_line = 0, face_count_line = 0;  // 0 without one
    std::map<std::int32_t, ase::VertexEntry> vertices;
    std::map<std::int32_t, ase::FaceEntry> faces;  // the corners and corner pairs
    std::map<std::int32_t, TexturedFace> texture_faces;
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

struct SceneObject {
    std::uint64_t line = 0;  // its *GEOMOBJECT line
    std::string name;        // its *NODE_NAME value, empty without one
    bool has_mesh = false;
    ObjectMesh mesh;
    // Face lines without the colon after the face number (Q3Map2's form):
    // read as faces with repair, otherwise left as facetor leaves them.
    std::int64_t faces_repaired = 0, faces_repairable = 0;
    std::uint64_t first_repair_line = 0;
    // Other list lines that no pattern matched in full (not read by facetor either).
    std::int64_t entries_unread = 0;
    Reach reach = Reach::not_reached;
    std::string why;  // a sentence on the reach, naming lines of the file
};

struct Scene {
    std::string version, comment;  // the header lines' values, empty without them
    std::vector<SceneObject> objects;
    std::uint64_t lines = 0;
    // The blocks still open at the end of the file: their keyword and line.
    std::vector<std::pair<std::string, std::uint64_t>> unclosed;
};

struct ReadOptions {
    bool repair = false;  // read face lines without the colon after the face number as faces
};

// Reads the file at `path` into `scene`.  False, with `error` saying why,
// when it cannot be opened or read (or memory runs out).
bool read_scene(const char* path, const ReadOptions& options, Scene& scene, std::string& error);

// The same from bytes in memory; `reach_path`, when not null, is the file
// facetor's reader is run on to tell each object's reach (the same bytes);
// without it every object's reach is not_reached.
bool read_scene_text(const std::string& bytes, const char* reach_path, const ReadOptions& options, Scene& scene,
                     std::string& error);

// One sentence on an object's reach, as the programs print it.
const char* reach_name(Reach reach);

}  // namespace facetor::rewrite
