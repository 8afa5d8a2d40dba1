// SPDX-License-Identifier: MIT
// Wavefront OBJ: one "v x y z" and one "vt s t" per distinct corner of the
// kept faces (a position with several texture pairs is written once per
// pair, as in PLY and glTF), then "f a/a b/b c/c" per kept face, 1-based.
// The lists are the same length because readers such as meshio take vt as
// data of the vertex of the same number and refuse lists that differ.  The
// corner-pair integers have no place in OBJ and are not written.  A mesh
// without texture (export.hpp) has no vt lines, and its faces are "f a b c".
// Y up unless told `z`: OBJ readers (Blender, three.js, Assimp) take OBJ as
// Y-up, and a Z-up OBJ lies on its back in them.
#include <string_view>

#include "formats/mesh_view.hpp"
#include "formats/writers.hpp"
#include "text/number_format.hpp"

namespace facetor::formats::detail {

ExportResult write_obj(const model::MeshModel& model, const char* path, const ExportOptions& options) {
    ExportResult result;
    const KeptMesh kept(model, result);
    const CornerTable corners(model, kept, true);
    result.vertices_written = static_cast<std::int64_t>(corners.corners().size());
    const bool y_up = turns_to_y_up(options.up, true);

    Output out;
    if (!out.open(path, 64 + 72 * corners.corners().size() + 40 * static_cast<std::uint64_t>(kept.kept_faces()),
                  result))
        return result;
    io::ByteSink& sink = out.sink();
    const bool textured = kept.textured();
    sink.print(textured ? "# facetor-export: one v and one vt per distinct corner, then the triangles\n"
                        : "# facetor-export: one v per distinct corner (no texture), then the triangles\n");
    char line[256];
    for (const Corner& c : corners.corners()) {
        const Position v = oriented(model.Verts[static_cast<std::size_t>(c.vertex)], y_up);
        char* p = line;
        *p++ = 'v';
        *p++ = ' ';
        p = put_float(p, v.x);
        *p++ = ' ';
        p = put_float(p, v.y);
        *p++ = ' ';
        p = put_float(p, v.z);
        *p++ = '\n';
        sink.print(std::string_view(line, static_cast<std::size_t>(p - line)));
    }
    for (const Corner& c : corners.corners()) {
        if (!textured) break;
        char* p = line;
        *p++ = 'v';
        *p++ = 't';
        *p++ = ' ';
        p = put_float(p, c.s);
        *p++ = ' ';
        p = put_float(p, c.t);
        *p++ = '\n';
        sink.print(std::string_view(line, static_cast<std::size_t>(p - line)));
    }
    const std::vector<std::uint32_t>& index = corners.indices();
    for (std::size_t i = 0; i < index.size(); i += 3) {
        char* p = line;
        *p++ = 'f';
        for (std::size_t k = 0; k < 3; ++k) {
            const auto n = static_cast<std::int32_t>(index[i + k] + 1);
            *p++ = ' ';
            p = text::format_int(p, n);
            if (!textured) continue;
            *p++ = '/';
            p = text::format_int(p, n);
        }
        *p++ = '\n';
        sink.print(std::string_view(line, static_cast<std::size_t>(p - line)));
    }
    out.commit(result);
    return result;
}

}  // namespace facetor::formats::detail
