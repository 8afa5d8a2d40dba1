// SPDX-License-Identifier: MIT
// The four lists of an ASE mesh: their entry lines, patterns and stores.
#pragma once

#include "ase/reader_context.hpp"
#include "model/mesh_model.hpp"

namespace facetor::ase {

// Each is called right after its list's opening line and returns once it
// has consumed the list's closing line (the first line whose keyword starts
// with '}') or met the end of the input.
void read_vertex_list(model::MeshModel& model, ReaderContext& ctx);
void read_face_list(model::MeshModel& model, ReaderContext& ctx);
void read_tvert_list(model::MeshModel& model, ReaderContext& ctx);
void read_tface_list(model::MeshModel& model, ReaderContext& ctx);

}  // namespace facetor::ase
