// SPDX-License-Identifier: MIT
// Writing a converted mesh in a format that other programs read.
//
//     formats::ExportResult r = formats::write_model(formats::Format::glb, model, "out.glb", {});
//     if (!r.ok) report(r.error);
//     else if (r.dropped_faces != 0) warn(...);
//
// What every writer does with a model that its format cannot hold as it is:
//  - a vertex with a NaN or infinite coordinate is left out (glTF forbids
//    them, and other readers do not agree on their text), and with it every
//    face that uses it;
//  - a face with a corner index outside the vertex list (the SMF keeps what
//    the input gave, and a face that no face entry reached is 0 0 0 over an
//    empty list) is left out;
// so that the file written is always valid for its format; the result counts
// both.  The output goes through io::OutputFile: an existing file is only
// ever replaced by a complete one.
#pragma once

#include <cstdint>
#include <string>

#include "formats/format.hpp"
#include "model/mesh_model.hpp"

namespace facetor::formats {

// Which way is up in the written coordinates.  The model is Z-up (as ASE
// and SMF are).  glTF says +Y is up, so its writers turn (x, y, z) into
// (x, z, -y) unless told `z`; the other formats keep the coordinates unless
// told `y`, which turns them the same way.
enum class UpAxis { format_default, y, z };

struct ExportOptions {
    bool ascii = false;  // PLY: text instead of binary little-endian; ignored by the others
    UpAxis up = UpAxis::format_default;
};

struct ExportResult {
    bool ok = false;
    std::string error;               // when !ok: what failed and why ("cannot write out.glb: No space left on device")
    std::int64_t dropped_faces = 0;  // faces left out: a corner outside the vertex list or on a dropped vertex
    std::int64_t dropped_vertices = 0;  // vertices left out: a NaN or infinite coordinate
    std::int64_t faces_written = 0;
    std::int64_t vertices_written = 0;  // as the format counts them (glTF and PLY: one per distinct corner)
};

// Writes `model` to `path` in `format`.  Never throws; running out of memory
// is an error like any other.
ExportResult write_model(Format format, const model::MeshModel& model, const char* path, const ExportOptions& options);

}  // namespace facetor::formats
