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
// A picture of the mesh (pictures/picture.hpp), SVG or PNG.
ExportResult write_picture(const model::MeshModel& model, const char* path, const ExportOptions& options, bool svg);


// The scene writers, behind write_scene (export.cpp); each may throw
// std::bad_alloc.  `binary`: GLB; otherwise JSON with the buffer as a data
// URI and the images in files beside it.
SceneResult write_gltf_scene(const asset::Asset& asset, const char* path, const SceneOptions& options, bool binary);
// OBJ with its .mtl beside it; PLY (one mesh of the whole scene in world space).
SceneResult write_obj_scene(const asset::Asset& asset, const char* path, const SceneOptions& options);
SceneResult write_ply_scene(const asset::Asset& asset, const char* path, const SceneOptions& options);

}  // namespace facetor::formats::detail
