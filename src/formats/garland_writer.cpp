// SPDX-License-Identifier: MIT
// Garland's SMF, the dialect that QSlim, FreeCAD and MOAB read: "v x y z"
// per kept vertex and "f a b c" per kept face, 1-based, after "#" comment
// lines.  Texture pairs and corner-pair integers have no place in it.
#include <string_view>

#include "formats/mesh_view.hpp"
#include "formats/writers.hpp"
#include "text/number_format.hpp"

namespace facetor::formats::detail {

ExportResult write_garland_smf(const model::MeshModel& model, const char* path, const ExportOptions& options) {
    ExportResult result;
    const KeptMesh kept(model, result);
    result.vertices_written = kept.kept_vertices();
    const bool y_up = turns_to_y_up(options.up, false);

    Output out;
    if (!out.open(path,
                  64 + 40 * static_cast<std::uint64_t>(kept.kept_vertices()) +
                      40 * static_cast<std::uint64_t>(kept.kept_faces()),
                  result))
        return result;
    io::ByteSink& sink = out.sink();
    sink.print("# facetor-export: the converted mesh in Garland's SMF (1-based v and f lines)\n");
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
    for (std::size_t i = 0; i < static_cast<std::size_t>(model.NumFaces); ++i) {
        const model::MeshFace& f = model.Faces[i];
        if (!kept.face_kept(f)) continue;
        char* p = line;
        *p++ = 'f';
        for (const std::int32_t v : {f.Pt1, f.Pt2, f.Pt3}) {
            *p++ = ' ';
            p = text::format_int(p, kept.vertex_number(v) + 1);
        }
        *p++ = '\n';
        sink.print(std::string_view(line, static_cast<std::size_t>(p - line)));
    }
    out.commit(result);
    return result;
}

}  // namespace facetor::formats::detail
