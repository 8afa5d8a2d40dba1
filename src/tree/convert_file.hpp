// SPDX-License-Identifier: MIT
// One file of the tree: read, checked and written in one pass, as
// `facetor IN OUT > LOG` would read and write it.
#pragma once

#include <optional>

#include "formats/format.hpp"

#include "report/file_report.hpp"
#include "tree/manifest.hpp"
#include "tree/plan.hpp"

namespace facetor::tree {

enum class OnDrop { convert, skip, stop };

struct Converted {
    Entry entry;
    report::FileReport report;
};

// Converts `job`: its log (when job.log is set) and its output are each
// written through the checked output file, so that either is complete or
// not there; the folders they go to are made as needed.  `format` is
// nullopt for facetor's SMF, else one of the export formats (the log then
// ends without the SMF writer's line, and faces the format cannot hold are
// counted as the warning kind "export-dropped-face").  With OnDrop::skip a
// file the check finds anything lost in is read but not written.  Never
// throws for anything the file or the disk does.
Converted convert_file(const Job& job, std::optional<formats::Format> format, OnDrop on_drop);

// Only the check, for --on-drop stop's first pass; nothing is written.
Converted check_file(const Job& job);

// The check's figures and warning kinds, into the manifest's entry.
void take_check_figures(const report::FileReport& report, Entry& entry);

}  // namespace facetor::tree
