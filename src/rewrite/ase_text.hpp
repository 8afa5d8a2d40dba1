// SPDX-License-Identifier: MIT
// Writing ASE text in the form that facetor's rules read whole.
//
// What is written: the two header lines (*3DSMAX_ASCIIEXPORT and *COMMENT,
// with the input's values), a material list when one is given (a split's
// piece holds its object's material alone, numbered 0), then each
// object at the top level, its closing '}' in the first column, holding its
// *NODE_NAME line and its *MESH with the count lines before the four lists
// (and the *MESH_NUMTVERTEX / *MESH_NUMTVFACES lines other readers want).
// Given the node it comes from, an object keeps its other parts too: its
// *NODE_TM and *MATERIAL_REF, each face's smoothing groups and
// material id, its mapping channels, colour lists and normals, so that the
// object is a whole ASE asset for any reader.  facetor skips every one of
// them, so its reading of the object is the same either way.  Animation and
// the scene's own block are not kept, nor *NODE_PARENT: the parent is not in
// the object's file, and a reader would hang the object, moved, under a node
// of nothing (Assimp does).
//
// Texture values are written as they were resolved when the input was read
// (scene/scene.hpp): each object gets a texture vertex list of its own holding
// every value its texture faces use, once each, so that no piece depends on
// a table an earlier object left.  A value whose number lay beyond facetor's
// 4096-entry table in the input is written numbered 4096 and beyond, so that
// facetor leaves it out of the rewritten file as it left it out of the input
// (and facetor-check says so), while the value itself is kept.  Floats are
// written in their shortest round-trip form, which facetor's number grammar
// reads back to the same bits.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "scene/scene.hpp"

namespace facetor::rewrite {

using scene::Scene;

// What one written object holds.
struct WrittenCounts {
    std::int64_t vertices = 0, faces = 0;  // its count lines
    std::int64_t vertex_entries = 0, face_entries = 0;
    std::int64_t texture_vertices = 0, texture_faces = 0;
    // Texture vertices numbered 4096 or beyond, which facetor's table cannot
    // hold (values beyond it in the input, or more values than it holds),
    // and the texture faces that use one of them (they convert to 0).
    std::int64_t texture_vertices_beyond_table = 0, texture_faces_beyond_table = 0;
};

// The header lines, with the values the scene read (defaults without them).
void append_header(std::string& out, const Scene& scene);

// Takes the text appended so far (and empties it), so that a large mesh is
// written out as it goes instead of held whole.
using Drain = std::function<void(std::string&)>;

// The *MATERIAL_LIST block holding `materials`, nothing when it is empty.
void append_material_list(std::string& out, const std::vector<scene::Material>& materials);

// One object with `name` and `mesh`; without a mesh the object has none.
// With `node`, the node's other parts (above) are written with it.  With a
// drain, `out` is handed to it whenever it passes a megabyte.
WrittenCounts append_object(std::string& out, std::string_view name, const scene::Mesh* mesh,
                            const Drain& drain = nullptr, const scene::Node* node = nullptr);

// A float as text that facetor's "%f" reads back to the same value, its
// sign bit included; the infinities as numbers beyond the float range.
std::string float_text(float value);

// A file name part made of `name`: safe on every file system (letters,
// digits, '.', '_' and '-' only, any other byte and any run of two or more
// dots or replaced bytes as one '_'; no leading '.', '_' or '-' and no
// trailing '.' or '_'; at most 64 bytes; not a Windows device name such as
// CON or COM1), "object" when nothing is left.
std::string safe_name(std::string_view name);

// "NNN-name.ase": `position` (1-based) zero-padded to the width of `count`.
std::string piece_file_name(std::size_t position, std::size_t count, std::string_view name);

}  // namespace facetor::rewrite
