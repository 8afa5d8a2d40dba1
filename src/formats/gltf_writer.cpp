// SPDX-License-Identifier: MIT
// glTF 2.0: one scene, one node, one mesh of one triangle primitive, and one
// buffer, written straight from the model through the output file (no copy
// of the buffer in memory).  The buffer holds, in this order:
//   0  POSITION, VEC3 float, one per distinct corner (with its min and max)
//   1  TEXCOORD_0, VEC2 float: (S, 1 - T), glTF's origin being top left
//   2  indices, unsigned int, three per kept face
//   3  the corner-pair integers (AB BC CA) of each kept face, int32
//      little-endian, in index order; a buffer view with no accessor (glTF
//      has no signed 32-bit accessor type), named by the primitive's
//      extras.facetor_corner_pairs
// A model without a kept face is written as a scene with no node at all; a
// mesh without texture (export.hpp) has no TEXCOORD_0 and no view 1 (the
// views after it come one number earlier).
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <cstring>

#include "formats/mesh_view.hpp"
#include "formats/writers.hpp"

namespace facetor::formats::detail {

namespace {

struct Layout {
    std::uint64_t vertices = 0, faces = 0;
    bool textured = true;
    std::uint64_t positions() const { return 12 * vertices; }
    std::uint64_t texcoords() const { return textured ? 8 * vertices : 0; }
    std::uint64_t indices() const { return 12 * faces; }
    std::uint64_t pairs() const { return 12 * faces; }
    std::uint64_t total() const { return positions() + texcoords() + indices() + pairs(); }
};

std::string number(float v) {
    char text[max_float_chars];
    return std::string(text, put_widened(text, v));
}

void append_view(std::string& j, std::uint64_t offset, std::uint64_t length, int target) {
    j += "{\"buffer\":0,\"byteOffset\":" + std::to_string(offset) + ",\"byteLength\":" + std::to_string(length);
    if (target != 0) j += ",\"target\":" + std::to_string(target);
    j += "}";
}

// The JSON text; `uri` is the buffer's data URI prefix or empty (GLB).
// `base64_length` is the length of the encoded buffer that follows the
// prefix, whose text the caller writes between the two halves.
struct JsonHalves {
    std::string before_data, after_data;
};

JsonHalves json(const Layout& l, const Position& min, const Position& max, bool binary) {
    JsonHalves h;
    std::string& j = h.before_data;
    j = "{\"asset\":{\"version\":\"2.0\",\"generator\":\"facetor-export\"},\"scene\":0,";
    if (l.faces == 0) {
        j += "\"scenes\":[{}]}";
        return h;
    }
    j += "\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],";
    // Without texture, the accessors and views after the texture's come one earlier.
    const int t = l.textured ? 1 : 0;
    j += l.textured ? "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0,\"TEXCOORD_0\":1},\"indices\":2,"
                    : "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0},\"indices\":1,";
    j += "\"mode\":4,\"extras\":{\"facetor_corner_pairs\":{\"bufferView\":" + std::to_string(2 + t) +
         ",\"componentType\":\"int32\",\"count\":" +
         std::to_string(3 * l.faces) + ",\"order\":\"AB BC CA of each triangle\"}}}]}],";
    j += "\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":" + std::to_string(l.vertices) +
         ",\"type\":\"VEC3\",\"min\":[" + number(min.x) + "," + number(min.y) + "," + number(min.z) + "],\"max\":[" +
         number(max.x) + "," + number(max.y) + "," + number(max.z) + "]},";
    if (l.textured)
        j += "{\"bufferView\":1,\"componentType\":5126,\"count\":" + std::to_string(l.vertices) + ",\"type\":\"VEC2\"},";
    j += "{\"bufferView\":" + std::to_string(1 + t) + ",\"componentType\":5125,\"count\":" + std::to_string(3 * l.faces) +
         ",\"type\":\"SCALAR\"}],";
    j += "\"bufferViews\":[";
    append_view(j, 0, l.positions(), 34962);
    j += ",";
    if (l.textured) {
        append_view(j, l.positions(), l.texcoords(), 34962);
        j += ",";
    }
    append_view(j, l.positions() + l.texcoords(), l.indices(), 34963);
    j += ",";
    append_view(j, l.positions() + l.texcoords() + l.indices(), l.pairs(), 0);
    j += "],\"buffers\":[{\"byteLength\":" + std::to_string(l.total());
    if (binary) {
        j += "}]}";
    } else {
        j += ",\"uri\":\"data:application/octet-stream;base64,";
        h.after_data = "\"}]}";
    }
    return h;
}

// Hands the buffer's bytes to `emit` in pieces of at most a few KiB.
template <class Emit>
void emit_buffer(const model::MeshModel& model, const KeptMesh& kept, const CornerTable& corners, bool y_up,
                 Emit&& emit) {
    std::array<char, 4080> piece;  // a multiple of 12, 8 and 4
    std::size_t used = 0;
    auto room = [&](std::size_t n) {
        if (piece.size() - used < n) {
            emit(std::string_view(piece.data(), used));
            used = 0;
        }
        return piece.data() + used;
    };
    for (const Corner& c : corners.corners()) {
        const Position v = oriented(model.Verts[static_cast<std::size_t>(c.vertex)], y_up);
        char* p = room(12);
        p = put_f32le(p, v.x);
        p = put_f32le(p, v.y);
        put_f32le(p, v.z);
        used += 12;
    }
    for (const Corner& c : corners.corners()) {
        if (!kept.textured()) break;
        char* p = room(8);
        p = put_f32le(p, c.s);
        put_f32le(p, 1.0f - c.t);
        used += 8;
    }
    for (const std::uint32_t i : corners.indices()) {
        put_u32le(room(4), i);
        used += 4;
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(model.NumFaces); ++i) {
        const model::MeshFace& f = model.Faces[i];
        if (!kept.face_kept(f)) continue;
        char* p = room(12);
        p = put_u32le(p, static_cast<std::uint32_t>(f.N1));
        p = put_u32le(p, static_cast<std::uint32_t>(f.N2));
        put_u32le(p, static_cast<std::uint32_t>(f.N3));
        used += 12;
    }
    emit(std::string_view(piece.data(), used));
}

}  // namespace

ExportResult write_gltf(const model::MeshModel& model, const char* path, const ExportOptions& options, bool binary) {
    ExportResult result;
    const KeptMesh kept(model, result);
    const CornerTable corners(model, kept, true);
    const bool y_up = turns_to_y_up(options.up, true);
    Layout layout;
    layout.vertices = corners.corners().size();
    layout.faces = static_cast<std::uint64_t>(kept.kept_faces());
    layout.textured = kept.textured();
    result.vertices_written = static_cast<std::int64_t>(layout.vertices);

    constexpr float inf = std::numeric_limits<float>::infinity();
    Position min{inf, inf, inf}, max{-inf, -inf, -inf};
    for (const Corner& c : corners.corners()) {
        const Position v = oriented(model.Verts[static_cast<std::size_t>(c.vertex)], y_up);
        min = {std::min(min.x, v.x), std::min(min.y, v.y), std::min(min.z, v.z)};
        max = {std::max(max.x, v.x), std::max(max.y, v.y), std::max(max.z, v.z)};
    }
    JsonHalves text = json(layout, min, max, binary);
    const std::uint64_t bin = layout.faces == 0 ? 0 : layout.total();

    Output out;
    if (binary) {
        while (text.before_data.size() % 4 != 0) text.before_data += ' ';
        const std::uint64_t total = glb_length(text.before_data.size(), bin);
        if (total == 0) {
            result.error = std::string(path) + ": cannot write it: the mesh is too large for a GLB file (4 GiB)";
            return result;
        }
        if (!out.open(path, total, result)) return result;
        io::ByteSink& sink = out.sink();
        put_glb_start(sink, text.before_data, total);
        if (bin != 0) {
            put_glb_buffer_header(sink, bin);
            emit_buffer(model, kept, corners, y_up, [&sink](std::string_view bytes) { sink.print(bytes); });
        }
    } else {
        if (!out.open(path, text.before_data.size() + (bin + 2) / 3 * 4 + text.after_data.size(), result))
            return result;
        io::ByteSink& sink = out.sink();
        sink.write(text.before_data);
        if (bin != 0) {
            Base64Writer base64(sink);
            emit_buffer(model, kept, corners, y_up, [&base64](std::string_view bytes) { base64.add(bytes); });
            base64.finish();
        }
        sink.write(text.after_data);
    }
    out.commit(result);
    return result;
}

}  // namespace facetor::formats::detail
