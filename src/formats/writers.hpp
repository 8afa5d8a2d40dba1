// SPDX-License-Identifier: MIT
// One writer per format, behind write_model (export.cpp).  Each may throw
// std::bad_alloc; write_model turns it into an error.  Internal to
// src/formats/.
#pragma once

#include "formats/export.hpp"

namespace facetor::formats::detail {

ExportResult write_obj(const model::MeshModel& model, const char* path, const ExportOptions& options);
ExportResult write_ply(const model::MeshModel& model, const char* path, const ExportOptions& options);
// `binary`: the GLB container; otherwise JSON with the buffer as a data URI.
ExportResult write_gltf(const model::MeshModel& model, const char* path, const ExportOptions& options, bool binary);
ExportResult write_garland_smf(const model::MeshModel& model, const char* path, const ExportOptions& options);

}  // namespace facetor::formats::detail
