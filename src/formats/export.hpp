// SPDX-License-Identifier: MIT
// Writing a converted mesh in a format that other programs read.
//
//     formats::ExportResult r = formats::write_model(formats::Format::glb, model, "out.glb", {});
//     if (r.verdict == report::Verdict::failed) report(r.error);
//     else if (r.verdict == report::Verdict::lost) warn(...);   // r.dropped_faces, r.dropped_vertices
//
// What every writer does with a model that its format cannot hold as it is:
//  - a vertex with a NaN or infinite coordinate is left out (glTF forbids
//    them, and other readers do not agree on their text), and with it every
//    face that uses it;
//  - a face with a corner index outside the vertex list (the SMF keeps what
//    the input gave, and a face that no face entry reached is 0 0 0 over an
//    empty list) is left out;
// so that the file written is always valid for its format; the result counts
// both, and its verdict (report/verdict.hpp) is `lost` when either is not 0.
// A mesh none of whose kept faces has a texture value other than 0 (its file
// had no texture lists, or they gave nothing) is written without texture
// coordinates: no "vt" lines, no TEXCOORD_0, no s and t properties.  The output goes through io::OutputFile: an existing file is only
// ever replaced by a complete one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "asset/animation.hpp"
#include "asset/asset.hpp"
#include "formats/format.hpp"
#include "model/mesh_model.hpp"
#include "pictures/picture.hpp"
#include "report/verdict.hpp"

namespace facetor::formats {

// Which way is up in the written coordinates.  The model is Z-up (as ASE
// and SMF are).  glTF says +Y is up, and OBJ readers (Blender, three.js,
// Assimp) take OBJ as Y-up, so their writers turn (x, y, z) into
// (x, z, -y) unless told `z`; the other formats keep the coordinates unless
// told `y`, which turns them the same way.
enum class UpAxis { format_default, y, z };

struct ExportOptions {
    bool ascii = false;  // PLY: text instead of binary little-endian; ignored by the others
    UpAxis up = UpAxis::format_default;
    // svg, png: the direction of the picture; ignored by the others.
    pictures::View view = pictures::View::three_quarter;
};

struct ExportResult {
    // failed: nothing written (the old file, if any, is kept); lost: written,
    // with faces or vertices left out; complete: written whole.
    report::Verdict verdict = report::Verdict::failed;
    std::string error;  // when failed: what failed and why ("cannot write out.glb: No space left on device")
    std::int64_t dropped_faces = 0;  // faces left out: a corner outside the vertex list or on a dropped vertex
    std::int64_t dropped_vertices = 0;  // vertices left out: a NaN or infinite coordinate
    std::int64_t faces_written = 0;
    std::int64_t vertices_written = 0;  // as the format counts them (glTF and PLY: one per distinct corner)
    bool texture_written = false;       // texture coordinates written (see above)
};

// Writes `model` to `path` in `format`.  Never throws; running out of memory
// is an error like any other.
[[nodiscard]] ExportResult write_model(Format format, const model::MeshModel& model, const char* path, const ExportOptions& options);

// ---- The whole scene of an ASE file (asset/asset.hpp) --------------------
//
//     formats::SceneResult r = formats::write_scene(formats::Format::glb, asset, "out.glb", {});
//     for (const std::string& w : r.warnings) warn(w);   // a texture that could not be read...
//
// glb, gltf, obj and ply hold a scene (writes_scenes); the others hold one
// mesh, and write_scene fails on them (write_model writes them).  What a
// format cannot carry of the asset is a warning and makes the verdict
// `lost`; the asset's own warnings are the caller's to print.  Every file
// goes through io::OutputFile, the main one last, so that a failure leaves
// the old main file as it was.  Files written beside the main one (a
// .gltf's images, an OBJ's .mtl) are named in `files`; none of them is ever
// the input (`SceneOptions::input`), a texture read, or another of them.

struct SceneOptions {
    bool ascii = false;  // PLY: text instead of binary little-endian
    // glTF is Y-up: the whole scene is turned, (x, y, z) to (x, z, -y),
    // unless told `z`; OBJ is read as Y-up too, and is turned the same way;
    // PLY keeps Z unless told `y`.
    UpAxis up = UpAxis::format_default;
    std::string input;  // the input's path: never written over (empty: none)
    // glTF: the animation, cameras and lights (asset/animation.hpp) to write
    // with the asset, null for none; OBJ and PLY carry none of them.
    const asset::Motion* motion = nullptr;
};

struct SceneResult {
    // As ExportResult's: failed means the main file was not written (the
    // old one, if any, is kept); lost, written without some of the asset.
    report::Verdict verdict = report::Verdict::failed;
    std::string error;                  // when failed: what and why
    std::vector<std::string> warnings;  // each a sentence naming what is left out and why
    std::vector<std::string> files;     // the other files written, as paths
    std::int64_t nodes = 0, meshes = 0, materials = 0, textures = 0;
    std::int64_t triangles = 0, vertices = 0;  // written
};

// Whether `format` holds a scene (glb, gltf, obj, ply).
[[nodiscard]] bool writes_scenes(Format format);

// Writes `asset` to `path` in `format`.  Never throws; running out of
// memory is an error like any other.
[[nodiscard]] SceneResult write_scene(Format format, const asset::Asset& asset, const char* path,
                                      const SceneOptions& options);

}  // namespace facetor::formats
