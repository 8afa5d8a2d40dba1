// SPDX-License-Identifier: MIT
// An ASE file's whole scene written in a scene format: what facetor-export
// writes by default and facetor-tree --format glb|gltf|obj|ply writes per
// file, so that the two give the same bytes and say the same losses.
//
//     formats::SceneExport e = formats::export_ase_scene(bytes, "in.ase", Format::glb, "out.glb", {});
//     if (e.verdict == report::Verdict::failed) fail(e.error);
//     for (const std::string& w : e.warnings) warn(w);   // each a loss: the verdict is `lost`
//     for (const std::string& n : e.notes) note(n);      // said, nothing lost
//
// The input is read by braces (scene/scene.hpp) once, made an asset with
// its motion (asset/asset.hpp, asset/animation.hpp), and written by
// write_scene.  Everything the output does not carry is a warning naming
// the input's line: a part of the file the scene reader skipped, a face or
// vertex left out, a texture not found, and in OBJ and PLY the animation,
// cameras and lights, which those formats cannot hold.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/export.hpp"
#include "formats/format.hpp"
#include "io/byte_source.hpp"
#include "report/verdict.hpp"

namespace facetor::formats {

struct SceneExportOptions {
    bool ascii = false;  // PLY as text
    UpAxis up = UpAxis::format_default;
    // Where textures are looked for after the input's own folder.
    std::vector<std::string> texture_folders;
    // Called with the bytes when the braces found no ASE header or the
    // bytes hold a NUL, before anything is written: false refuses the file
    // (its caller has said why), and the export fails with no error of its
    // own.  Null accepts every file.  From a source, the bytes are the
    // whole input when it has no header; when it has one (and a NUL), its
    // first 16 bytes and a NUL: what facetor's check of the file weighs.
    std::function<bool(std::string_view bytes)> accept_odd_text;
};

struct SceneExport {
    report::Verdict verdict = report::Verdict::failed;
    std::string error;                  // when failed: a sentence, naming the file ("" when refused)
    std::vector<std::string> warnings;  // losses, each "IN:LINE: what" (or "OUT: what")
    std::vector<std::string> notes;     // said, nothing lost
    SceneResult written;                // the writer's counts (when not failed)
};

// Writes the scene of `bytes` (the file `in`) to `out`.  `release`, when
// given, is the string that holds the bytes: it is emptied once they are
// read, so that the file's text and the written output are not in memory
// at once.  Never throws; running out of memory fails with an error.
[[nodiscard]] SceneExport export_ase_scene(std::string_view bytes, std::string_view in, Format format, const char* out,
                                           const SceneExportOptions& options, std::string* release = nullptr);

// The same from an open source, read to its end in its blocks (a pipe or a
// FIFO too): the input is never held whole, but for one without an ASE
// header (kept for accept_odd_text).  `size`, when known, bounds what the
// scene reserves ahead.  A failed read fails with "IN: cannot read it: ...".
[[nodiscard]] SceneExport export_ase_scene(io::ByteSource& source, std::optional<std::uint64_t> size,
                                           std::string_view in, Format format, const char* out,
                                           const SceneExportOptions& options);

}  // namespace facetor::formats
