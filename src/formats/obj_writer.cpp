// SPDX-License-Identifier: MIT
// Wavefront OBJ: "v x y z" per kept vertex, "vt s t" per distinct texture
// pair, "f v/vt v/vt v/vt" per kept face, all 1-based.  The corner-pair
// integers have no place in OBJ and are not written.
#include <string_view>

#include "formats/mesh_view.hpp"
#include "formats/writers.hpp"
#include "text/number_format.hpp"

namespace facetor::formats::detail {

ExportResult write_obj(const model::MeshModel& model, const char* path, const ExportOptions& options) {
    ExportResult result;
    const KeptMesh kept(model, result);
    const CornerTable pairs(model, kept, false);
    result.vertices_written = kept.kept_vertices();
    const bool y_up = turns_to_y_up(options.up, false);

    Output out;
    if (!out.open(path, 64 + 40 * static_cast<std::uint64_t>(kept.kept_vertices()) + 40 * pairs.corners().size() +
                            40 * static_cast<std::uint64_t>(kept.kept_faces()),
                  result))
        return result;
    io::ByteSink& sink = out.sink();
    sink.print("# facetor-export: vertices, texture pairs and triangles of the converted mesh\n");
    char line[256];
    for (std::size_t i = 0; i < static_cast<std::size_t>(model.NumVerts); ++i) {
        if (!kept.vertex_kept(static_cast<std::int32_t>(i))) continue;
        const Position v = oriented(model.Verts[i], y_up);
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
    for (const Corner& c : pairs.corners()) {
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
    const std::vector<std::uint32_t>& vt = pairs.indices();
    std::size_t corner = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(model.NumFaces); ++i) {
        const model::MeshFace& f = model.Faces[i];
        if (!kept.face_kept(f)) continue;
        char* p = line;
        *p++ = 'f';
        for (const std::int32_t v : {f.Pt1, f.Pt2, f.Pt3}) {
            *p++ = ' ';
            p = text::format_int(p, kept.vertex_number(v) + 1);
            *p++ = '/';
            p = text::format_int(p, static_cast<std::int32_t>(vt[corner++] + 1));
        }
        *p++ = '\n';
        sink.print(std::string_view(line, static_cast<std::size_t>(p - line)));
    }
    out.commit(result);
    return result;
}

}  // namespace facetor::formats::detail
