// SPDX-License-Identifier: MIT
// What every writer of this room shares: which vertices and faces of a
// model can be written, the distinct corners of the kept faces, the turn of
// the axes, and the checked output file with the cause of a failure.
// Internal to src/formats/.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "formats/export.hpp"
#include "io/output_file.hpp"
#include "model/mesh_model.hpp"
#include "text/base64.hpp"

namespace facetor::formats::detail {

// The vertices and faces a writer keeps.  A vertex is kept when its three
// coordinates are finite; a face when its three corners name kept vertices
// and its six texture values are finite.
class KeptMesh {
public:
    // Fills the counts of `result` (dropped and written) as far as they do
    // not depend on the format.  Throws std::bad_alloc.
    KeptMesh(const model::MeshModel& model, ExportResult& result);

    bool vertex_kept(std::int32_t v) const { return number_[static_cast<std::size_t>(v)] >= 0; }
    // The vertex's number among the kept ones, from 0.
    std::int32_t vertex_number(std::int32_t v) const { return number_[static_cast<std::size_t>(v)]; }
    bool face_kept(const model::MeshFace& f) const;

    std::int32_t kept_vertices() const { return kept_vertices_; }
    std::int64_t kept_faces() const { return kept_faces_; }
    // Whether a kept face has a texture value other than 0: without one the
    // mesh carries no texture, and none is written (export.hpp).
    bool textured() const { return textured_; }

private:
    bool corner_ok(std::int32_t v) const {
        return v >= 0 && v < num_verts_ && number_[static_cast<std::size_t>(v)] >= 0;
    }
    std::int32_t num_verts_ = 0;
    std::vector<std::int32_t> number_;  // per model vertex: its number among the kept ones, or -1
    std::int32_t kept_vertices_ = 0;
    std::int64_t kept_faces_ = 0;
    bool textured_ = false;
};

// The distinct corners of the kept faces: a (vertex, S, T) triple becomes
// one written vertex where the format holds one texture pair per vertex
// (glTF, PLY), numbered in order of first use; or, with by_vertex false, the
// distinct (S, T) pairs alone (OBJ's vt list).  Values are compared by their
// bits.  Throws std::bad_alloc.
struct Corner {
    std::int32_t vertex;  // the model's vertex (0 when not by vertex)
    float s, t;
};

class CornerTable {
public:
    CornerTable(const model::MeshModel& model, const KeptMesh& kept, bool by_vertex);

    const std::vector<Corner>& corners() const { return corners_; }
    // Three numbers per kept face, in face order: each corner's entry.
    const std::vector<std::uint32_t>& indices() const { return indices_; }

private:
    std::uint32_t find_or_add(std::int32_t vertex, float s, float t);

    std::vector<Corner> corners_;
    std::vector<std::int32_t> next_;    // per corner: the next in its bucket, or -1
    std::vector<std::int32_t> bucket_;  // per hash bucket: its first corner, or -1
    std::vector<std::uint32_t> indices_;
};

// The coordinates as written: the model's (Z-up) or turned to Y-up.
struct Position {
    float x, y, z;
};
inline Position oriented(const model::MeshVertex& v, bool y_up) {
    if (y_up) return {v.X, v.Z, -v.Y};
    return {v.X, v.Y, v.Z};
}
// Whether a format whose own convention is `format_y_up` turns the axes.
inline bool turns_to_y_up(UpAxis up, bool format_y_up) {
    return up == UpAxis::y || (up == UpAxis::format_default && format_y_up);
}

// Little-endian stores, whatever the host's byte order.
inline char* put_u32le(char* p, std::uint32_t v) {
    p[0] = static_cast<char>(v & 0xff);
    p[1] = static_cast<char>((v >> 8) & 0xff);
    p[2] = static_cast<char>((v >> 16) & 0xff);
    p[3] = static_cast<char>((v >> 24) & 0xff);
    return p + 4;
}
inline char* put_f32le(char* p, float v) { return put_u32le(p, std::bit_cast<std::uint32_t>(v)); }

// The GLB container (glTF's binary form), for both glTF writers: a 12-byte
// header, the JSON chunk (its text padded with spaces to 4 bytes), then
// the BIN chunk when the buffer is not empty.  glb_length is the file's
// length, or 0 when it is past the 4 GiB its 32-bit lengths hold;
// put_glb_start writes the header and the JSON chunk (`json` padded
// already), put_glb_buffer_header the BIN chunk's header, whose `buffer`
// bytes the writer then writes.
std::uint64_t glb_length(std::size_t json, std::uint64_t buffer);
void put_glb_start(io::ByteSink& sink, std::string_view json, std::uint64_t total);
void put_glb_buffer_header(io::ByteSink& sink, std::uint64_t buffer);

// The shortest text that reads back as the same float (std::to_chars);
// `p` needs room for max_float_chars.
inline constexpr std::size_t max_float_chars = 24;
char* put_float(char* p, float v);
// The shortest text that reads back as the same double: a float widened, so
// that a reader working in doubles (JSON) gets the float's exact value.
char* put_widened(char* p, float v);

// Base64 (RFC 4648, with padding) of a byte stream given in pieces.
class Base64Writer {
public:
    explicit Base64Writer(io::ByteSink& out) : out_(out) {}
    void add(std::string_view bytes) {
        for (const char b : bytes) {
            held_[count_++] = static_cast<unsigned char>(b);
            if (count_ == 3) put_group();
        }
    }
    void finish() {
        if (count_ == 0) return;
        const std::size_t n = count_;
        for (std::size_t i = count_; i < 3; ++i) held_[i] = 0;
        count_ = 3;
        put_group(n);
    }

private:
    void put_group(std::size_t real = 3) {
        char text[4];
        text::base64_group(held_, real, text);
        out_.print(std::string_view(text, 4));
        count_ = 0;
    }
    io::ByteSink& out_;
    unsigned char held_[3] = {};
    std::size_t count_ = 0;
};

// The checked output file, and the cause of its failure in the result.
class Output {
public:
    // False, with `error` set, when `path` cannot be opened for writing.
    bool open(const char* path, std::uint64_t expected_bytes, std::string& error);
    bool open(const char* path, std::uint64_t expected_bytes, ExportResult& result) {
        return open(path, expected_bytes, result.error);
    }
    io::ByteSink& sink() { return file_.sink(); }
    // Puts the file in place and sets result.verdict (lost when the result
    // counts a dropped face or vertex); false, with result.error set, when a
    // write, the close or the move failed (the old file is then kept).
    bool commit(ExportResult& result);
    // The same for a file of a scene: false, with `error` set, on failure.
    bool commit(std::string& error);

private:
    io::OutputFile file_;
    const char* path_ = nullptr;
};

}  // namespace facetor::formats::detail
