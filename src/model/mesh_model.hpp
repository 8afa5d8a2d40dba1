// SPDX-License-Identifier: MIT
// The in-memory mesh of a run and the run's texture vertex table.
//
// The reader sizes the two arrays on the mesh's count lines and stores list
// entries at the index that each input line gives; the writer walks them from
// 0 up to the counts.  Every index comes from the input file, so every store
// and look-up below checks it: an index outside an array changes nothing and
// a look-up outside the table reads zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace facetor::model {

struct MeshVertex {
    float X = 0, Y = 0, Z = 0;
};

// The fields keep this declared order (the three corners, the six texture
// values, the three corner-pair integers); the SMF writer interleaves them by
// corner when it writes a face line.
struct MeshFace {
    std::int32_t Pt1 = 0, Pt2 = 0, Pt3 = 0;
    float S1 = 0, T1 = 0, S2 = 0, T2 = 0, S3 = 0, T3 = 0;
    std::int32_t N1 = 0, N2 = 0, N3 = 0;
};

// Releases an array made by the sizing operations, which knows its size:
// large arrays come straight from the system's zeroed pages (see
// mesh_model.cpp) and go back there.
struct ZeroedArrayDeleter {
    std::size_t bytes = 0;
    void operator()(void* block) const;
};

// Invariant: Verts holds exactly NumVerts elements and Faces NumFaces; both
// counts are 0 in a new model.  Only the sizing operations change them.
struct MeshModel {
    std::unique_ptr<MeshVertex[], ZeroedArrayDeleter> Verts;
    std::unique_ptr<MeshFace[], ZeroedArrayDeleter> Faces;
    std::int32_t NumVerts = 0;
    std::int32_t NumFaces = 0;
};

// Replaces the vertex (face) array by `count` zeroed elements; the other
// array is left alone.  A negative count is taken as 0, so the count always
// equals the number of elements.  When the memory cannot be had, the model is
// left empty on that side and the result is false.
bool size_vertex_array(MeshModel& model, std::int32_t count);
bool size_face_array(MeshModel& model, std::int32_t count);

// Releases the face array, then the vertex array.
void release_mesh_arrays(MeshModel& model);

// Element stores for the list readers.  Each overwrites exactly its fields
// and returns false, changing nothing, when `index` is outside the array.
inline bool store_vertex(MeshModel& model, std::int32_t index, float x, float y, float z);
inline bool store_face_corners(MeshModel& model, std::int32_t index, std::int32_t a, std::int32_t b, std::int32_t c,
                               std::int32_t ab, std::int32_t bc, std::int32_t ca);

struct TextureCoord {
    float S = 0, T = 0;
};

inline bool store_face_texture(MeshModel& model, std::int32_t index, TextureCoord first, TextureCoord second,
                               TextureCoord third);

// The texture vertex table: 4096 (S, T) pairs for a whole run, zero when
// the run starts and never cleared during it, so a texture face list reads
// whatever the latest texture vertex line of that index stored, in this mesh
// or an earlier one of the same file.  One table per run (facetor::Conversion), so
// that runs on several threads, or one after another in one process, never
// see each other's values.
inline constexpr std::int32_t texture_table_size = 4096;

struct TextureVertexTable {
    float S[texture_table_size] = {};
    float T[texture_table_size] = {};
};

inline bool store_texture_vertex(TextureVertexTable& table, std::int32_t index, float s, float t);
// Entry `index`, or (0, 0) when the index is outside the table.
inline TextureCoord texture_vertex(const TextureVertexTable& table, std::int32_t index);

// ---------------------------------------------------------------------------
// Inline: they run for every entry.

namespace detail {
inline bool in_range(std::int32_t index, std::int32_t count) { return index >= 0 && index < count; }
inline std::size_t at(std::int32_t checked_index) { return static_cast<std::size_t>(checked_index); }
}  // namespace detail

inline bool store_vertex(MeshModel& model, std::int32_t index, float x, float y, float z) {
    if (!detail::in_range(index, model.NumVerts)) return false;
    model.Verts[detail::at(index)] = MeshVertex{x, y, z};
    return true;
}

inline bool store_face_corners(MeshModel& model, std::int32_t index, std::int32_t a, std::int32_t b, std::int32_t c,
                               std::int32_t ab, std::int32_t bc, std::int32_t ca) {
    if (!detail::in_range(index, model.NumFaces)) return false;
    MeshFace& face = model.Faces[detail::at(index)];
    face.Pt1 = a;
    face.Pt2 = b;
    face.Pt3 = c;
    face.N1 = ab;
    face.N2 = bc;
    face.N3 = ca;
    return true;
}

inline bool store_face_texture(MeshModel& model, std::int32_t index, TextureCoord first, TextureCoord second,
                               TextureCoord third) {
    if (!detail::in_range(index, model.NumFaces)) return false;
    MeshFace& face = model.Faces[detail::at(index)];
    face.S1 = first.S;
    face.T1 = first.T;
    face.S2 = second.S;
    face.T2 = second.T;
    face.S3 = third.S;
    face.T3 = third.T;
    return true;
}

inline bool store_texture_vertex(TextureVertexTable& table, std::int32_t index, float s, float t) {
    if (!detail::in_range(index, texture_table_size)) return false;
    table.S[detail::at(index)] = s;
    table.T[detail::at(index)] = t;
    return true;
}

inline TextureCoord texture_vertex(const TextureVertexTable& table, std::int32_t index) {
    if (!detail::in_range(index, texture_table_size)) return {};
    return {table.S[detail::at(index)], table.T[detail::at(index)]};
}

}  // namespace facetor::model
