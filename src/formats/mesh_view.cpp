// SPDX-License-Identifier: MIT
#include "formats/mesh_view.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace facetor::formats::detail {

using model::MeshFace;
using model::MeshModel;

// Settles which vertices and faces of a mesh can be written, merges the corners of the kept faces
// into numbered entries, and holds the number text, GLB headers and file steps that writers share.
// KeptMesh comes first: it numbers the finite vertices, and only then can face_kept judge a face.
// CornerTable filters with that same face_kept, so its indices agree with the kept face count.
// Output is opened before its sink is written and committed last, when the dropped counts decide
// the verdict.
KeptMesh::KeptMesh(const MeshModel& model, ExportResult& result)
    : num_verts_(model.NumVerts), number_(static_cast<std::size_t>(model.NumVerts)) {
    for (std::size_t i = 0; i < number_.size(); ++i) {
        const model::MeshVertex& v = model.Verts[i];
        const bool finite = std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.Z);
        // Kept vertices are numbered without gaps: finite, NaN, finite gives 0, -1, 1.
        number_[i] = finite ? kept_vertices_++ : -1;
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(model.NumFaces); ++i) {
        const MeshFace& f = model.Faces[i];
        if (!face_kept(f)) continue;
        ++kept_faces_;
        // Only kept faces count here, and -0.0 compares equal to 0, so it does not make a mesh
        // textured.
        textured_ = textured_ || f.S1 != 0 || f.T1 != 0 || f.S2 != 0 || f.T2 != 0 || f.S3 != 0 || f.T3 != 0;
    }
    result.texture_written = textured_;
    result.dropped_vertices = model.NumVerts - kept_vertices_;
    result.dropped_faces = model.NumFaces - kept_faces_;
    result.faces_written = kept_faces_;
}

bool KeptMesh::face_kept(const MeshFace& f) const {
    // corner_ok checks the range before it looks up the number, so a negative or too large index
    // drops the face.
    return corner_ok(f.Pt1) && corner_ok(f.Pt2) && corner_ok(f.Pt3) && std::isfinite(f.S1) && std::isfinite(f.T1) &&
           std::isfinite(f.S2) && std::isfinite(f.T2) && std::isfinite(f.S3) && std::isfinite(f.T3);
}

namespace {

std::uint32_t hash_corner(std::int32_t vertex, float s, float t) {
    std::uint64_t h = static_cast<std::uint32_t>(vertex);
    h = (h ^ std::bit_cast<std::uint32_t>(s)) * 0x9E3779B97F4A7C15ull;
    h = (h ^ std::bit_cast<std::uint32_t>(t)) * 0xC2B2AE3D27D4EB4Full;
    // The high half is returned because a product's low bits depend only on the low bits of its
    // factors, which are zero in floats such as 0.5.
    return static_cast<std::uint32_t>(h >> 32);
}

// Agrees with the hash, which also takes the bits: 0.0 and -0.0 stay separate entries, and a NaN
// would match itself.
bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

}  // namespace

CornerTable::CornerTable(const MeshModel& model, const KeptMesh& kept, bool by_vertex) {
    // A bucket per vertex, at least: most meshes have one texture pair per
    // vertex, so chains stay short; the hash spreads a vertex's many pairs.
    std::size_t buckets = 1024;
    // Doubling from 1024 keeps the count a power of two, which find_or_add's mask needs: 5000
    // vertices get 8192 buckets.
    const std::size_t wanted = by_vertex ? static_cast<std::size_t>(kept.kept_vertices()) : 4096;
    while (buckets < wanted) buckets *= 2;
    bucket_.assign(buckets, -1);
    indices_.reserve(3 * static_cast<std::size_t>(kept.kept_faces()));
    for (std::size_t i = 0; i < static_cast<std::size_t>(model.NumFaces); ++i) {
        const MeshFace& f = model.Faces[i];
        if (!kept.face_kept(f)) continue;
        indices_.push_back(find_or_add(by_vertex ? f.Pt1 : 0, f.S1, f.T1));
        indices_.push_back(find_or_add(by_vertex ? f.Pt2 : 0, f.S2, f.T2));
        indices_.push_back(find_or_add(by_vertex ? f.Pt3 : 0, f.S3, f.T3));
    }
}

std::uint32_t CornerTable::find_or_add(std::int32_t vertex, float s, float t) {
    // The reference stays valid through the insertion below, which grows corners_ and next_ but
    // not bucket_.
    std::int32_t& head = bucket_[hash_corner(vertex, s, t) & (bucket_.size() - 1)];
    for (std::int32_t c = head; c >= 0; c = next_[static_cast<std::size_t>(c)]) {
        const Corner& k = corners_[static_cast<std::size_t>(c)];
        if (k.vertex == vertex && same_bits(k.s, s) && same_bits(k.t, t)) return static_cast<std::uint32_t>(c);
    }
    const auto added = static_cast<std::int32_t>(corners_.size());
    corners_.push_back({vertex, s, t});
    next_.push_back(head);
    head = added;
    return static_cast<std::uint32_t>(added);
}

char* put_float(char* p, float v) { return std::to_chars(p, p + max_float_chars, v).ptr; }

std::uint64_t glb_length(std::size_t json, std::uint64_t buffer) {
    // For 400 bytes of JSON and a 1200-byte buffer: 12 + 8 + 400 + 8 + 1200 = 1628.
    const std::uint64_t total = 12 + 8 + json + (buffer == 0 ? 0 : 8 + buffer);
    return total > std::numeric_limits<std::uint32_t>::max() ? 0 : total;
}

void put_glb_start(io::ByteSink& sink, std::string_view json, std::uint64_t total) {
    char head[20];
    char* p = head;
    std::memcpy(p, "glTF", 4);
    p = put_u32le(p + 4, 2);
    // The narrowing loses nothing as long as `total` is a nonzero result of glb_length.
    p = put_u32le(p, static_cast<std::uint32_t>(total));
    p = put_u32le(p, static_cast<std::uint32_t>(json.size()));
    std::memcpy(p, "JSON", 4);
    sink.print(std::string_view(head, 20));
    sink.write(json);
}

void put_glb_buffer_header(io::ByteSink& sink, std::uint64_t buffer) {
    char head[8];
    std::memcpy(put_u32le(head, static_cast<std::uint32_t>(buffer)), "BIN\0", 4);
    sink.print(std::string_view(head, 8));
}
char* put_widened(char* p, float v) { return std::to_chars(p, p + max_float_chars, static_cast<double>(v)).ptr; }

bool Output::open(const char* path, std::uint64_t expected_bytes, std::string& error) {
    // Only the pointer is kept, so the caller's string must outlive commit, which names it in
    // errors.
    path_ = path;
    if (const io::Cause c = file_.open(path); c != io::no_cause) {
        error = std::string(path) + ": cannot write it: " + io::describe(c).c_str();
        return false;
    }
    file_.expect(expected_bytes);
    return true;
}

bool Output::commit(std::string& error) {
    if (const io::Cause c = file_.commit(); c != io::no_cause) {
        error = std::string(path_) + ": cannot write it: " + io::describe(c).c_str();
        return false;
    }
    return true;
}

bool Output::commit(ExportResult& result) {
    if (!commit(result.error)) return false;
    result.verdict = result.dropped_faces != 0 || result.dropped_vertices != 0 ? report::Verdict::lost
                                                                               : report::Verdict::complete;
    return true;
}

}  // namespace facetor::formats::detail
