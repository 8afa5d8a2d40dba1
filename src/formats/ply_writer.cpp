// SPDX-License-Identifier: MIT
// PLY: one vertex per distinct (position, texture pair) corner of the kept
// faces, with properties x y z s t, then the faces as lists of three
// indices.  Binary little-endian unless options.ascii.  The corner-pair
// integers are not written (PLY readers expect nothing but the index list
// in a face).  A mesh without texture (export.hpp) has no s and t.
#include <string>
#include <string_view>

#include "formats/mesh_view.hpp"
#include "formats/writers.hpp"
#include "text/number_format.hpp"

namespace facetor::formats::detail {

namespace {

std::string header(bool ascii, bool textured, std::size_t vertices, std::int64_t faces) {
    std::string h = "ply\n";
    h += ascii ? "format ascii 1.0\n" : "format binary_little_endian 1.0\n";
    h += textured ? "comment facetor-export: the converted mesh; s t are the texture coordinates\n"
                  : "comment facetor-export: the converted mesh, without texture\n";
    h += "element vertex " + std::to_string(vertices) + "\n";
    h += "property float x\nproperty float y\nproperty float z\n";
    if (textured) h += "property float s\nproperty float t\n";
    h += "element face " + std::to_string(faces) + "\n";
    h += "property list uchar int vertex_indices\nend_header\n";
    return h;
}

}  // namespace

ExportResult write_ply(const model::MeshModel& model, const char* path, const ExportOptions& options) {
    ExportResult result;
    const KeptMesh kept(model, result);
    const CornerTable corners(model, kept, true);
    result.vertices_written = static_cast<std::int64_t>(corners.corners().size());
    const bool y_up = turns_to_y_up(options.up, false);
    const bool textured = kept.textured();
    const std::string head = header(options.ascii, textured, corners.corners().size(), kept.kept_faces());

    Output out;
    const std::uint64_t per_vertex = options.ascii ? 72 : 20, per_face = options.ascii ? 40 : 13;
    if (!out.open(path,
                  head.size() + per_vertex * corners.corners().size() +
                      per_face * static_cast<std::uint64_t>(kept.kept_faces()),
                  result))
        return result;
    io::ByteSink& sink = out.sink();
    sink.write(head);
    char line[256];
    for (const Corner& c : corners.corners()) {
        const Position v = oriented(model.Verts[static_cast<std::size_t>(c.vertex)], y_up);
        char* p = line;
        const float values[] = {v.x, v.y, v.z, c.s, c.t};
        const std::size_t n = textured ? 5 : 3;
        for (std::size_t k = 0; k < n; ++k) {
            if (options.ascii) {
                if (k > 0) *p++ = ' ';
                p = put_float(p, values[k]);
            } else {
                p = put_f32le(p, values[k]);
            }
        }
        if (options.ascii) *p++ = '\n';
        sink.print(std::string_view(line, static_cast<std::size_t>(p - line)));
    }
    const std::vector<std::uint32_t>& index = corners.indices();
    for (std::size_t i = 0; i < index.size(); i += 3) {
        char* p = line;
        if (options.ascii) {
            *p++ = '3';
            for (std::size_t k = 0; k < 3; ++k) {
                *p++ = ' ';
                p = text::format_int(p, static_cast<std::int32_t>(index[i + k]));
            }
            *p++ = '\n';
        } else {
            *p++ = 3;
            for (std::size_t k = 0; k < 3; ++k) p = put_u32le(p, index[i + k]);
        }
        sink.print(std::string_view(line, static_cast<std::size_t>(p - line)));
    }
    out.commit(result);
    return result;
}

}  // namespace facetor::formats::detail
