// SPDX-License-Identifier: MIT
// One file of the tree: read, checked and written in one pass, as
// `facetor IN OUT > LOG` would read and write it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "formats/format.hpp"
#include "model/mesh_model.hpp"

#include "report/file_report.hpp"
#include "tree/manifest.hpp"
#include "tree/plan.hpp"

namespace facetor::tree {

enum class OnDrop { convert, skip, stop };

// What is done to an input before it is converted: nothing, or facetor-merge
// (rewrite/rewrite.hpp), without or with its repair.
enum class Rewrite { none, merge, repair };

struct Converted {
    Entry entry;
    report::FileReport report;
    std::string page_note;  // what the hook returned
};

// Converts `job`: its log (when job.log is set) and its output are each
// written through the checked output file, so that either is complete or
// not there; the folders they go to are made as needed.  `format` is
// nullopt for facetor's SMF, else one of the export formats (the log then
// ends without the SMF writer's line, and faces the format cannot hold are
// counted as the warning kind "export-dropped-face").  With OnDrop::skip a
// file the check finds anything lost in is read but not written.  Never
// throws for anything the file or the disk does.  With a Rewrite, the input
// is first merged into job.merged, and that file is what is converted (and
// what the log names); what the merge cannot carry is counted as the
// warning kinds "merge-texture-beyond-table" and "merge-faces-not-repaired".
// `converted`, when given, is called (on the caller's thread) once the
// entry is complete, with the mesh of the same read (null when the read did
// not complete), before the mesh is released: the page's picture of it;
// with `keep_bytes`, also with the bytes of that read (empty otherwise).
// What it returns goes into Converted::page_note.
using ConvertedHook = std::function<std::string(const Entry& entry, const report::FileReport& report,
                                                const model::MeshModel* mesh, std::string_view bytes)>;
Converted convert_file(const Job& job, std::optional<formats::Format> format, OnDrop on_drop,
                       Rewrite rewrite = Rewrite::none, const ConvertedHook& converted = {},
                       bool keep_bytes = false);

// Only the check, for --on-drop stop's first pass; nothing is written.
Converted check_file(const Job& job);

// The check's figures and warning kinds, into the manifest's entry.
void take_check_figures(const report::FileReport& report, Entry& entry);

}  // namespace facetor::tree
