// SPDX-License-Identifier: MIT
#include "smf/smf_writer.hpp"

#include <cstddef>
#include <cstdint>

#include "io/output_file.hpp"

namespace facetor::smf {

using model::MeshFace;
using model::MeshVertex;

void write_smf_body(io::ByteSink& out, const model::MeshModel& model, text::Fixed6Memo& memo) {
    out.print("; -- Simple Model Format v1.5 [.SMF] --\n", ";\n", "; [# of Vertices] [# of Faces]\n");
    out.print(model.NumVerts, ' ', model.NumFaces, '\n');

    out.print("; Vertex List [X Y Z]\n");
    // A count is never negative (the model takes a negative one as 0).
    const auto num_verts = static_cast<std::size_t>(model.NumVerts);
    const auto num_faces = static_cast<std::size_t>(model.NumFaces);
    for (std::size_t i = 0; i < num_verts; ++i) {
        const MeshVertex& v = model.Verts[i];
        out.print(v.X, ' ', v.Y, ' ', v.Z, '\n');
    }

    // Both flags are 1 whatever the mesh holds.  The "normal information" is
    // only the three corner-pair integers at the end of each face line: SMF
    // readers expect these columns, so they stay.
    out.print("; Does face section contain normal information?\n", "1\n",
              "; Does face section contain texture coordinates?\n", "1\n",
              "; Face List [Pt1 S1 T1 Pt2 S2 T2 Pt3 S3 T3 N1 N2 N3]\n");
    // A face's six texture values are copies of texture table entries, so
    // the same few thousand floats recur all through a large mesh: they go
    // through a memo of their renderings, which the run keeps (its 192 KiB do
    // not belong on a stack).
    auto tex = [&memo](float v) { return io::remembered(memo, v); };
    for (std::size_t i = 0; i < num_faces; ++i) {
        const MeshFace& f = model.Faces[i];
        out.print(f.Pt1, ' ', tex(f.S1), ' ', tex(f.T1), ' ', f.Pt2, ' ', tex(f.S2), ' ', tex(f.T2), ' ',  //
                  f.Pt3, ' ', tex(f.S3), ' ', tex(f.T3), ' ', f.N1, ' ', f.N2, ' ', f.N3, '\n');
    }

    out.print("; End of .SMF Simple Model Format");  // the file ends without a line feed
}

io::Cause write_smf_file(const char* path, const model::MeshModel& model, text::Fixed6Memo& memo, io::ByteSink& log) {
    io::OutputFile file;
    if (const io::Cause c = file.open(path); c != io::no_cause) return c;
    // A typical line: "-12.345678 0.500000 3.250000" for a vertex, 6 integers
    // and 6 texture values for a face; a little more than most files need.
    file.expect(512 + 36 * static_cast<std::uint64_t>(model.NumVerts) +
                96 * static_cast<std::uint64_t>(model.NumFaces));
    write_smf_body(file.sink(), model, memo);
    if (const io::Cause c = file.commit(); c != io::no_cause) return c;
    log.print(".SMF File Format Write Complete\n");
    return io::no_cause;
}

}  // namespace facetor::smf
