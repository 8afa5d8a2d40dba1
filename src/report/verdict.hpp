// SPDX-License-Identifier: MIT
// The one rule for every program: what counts as lost, and the status that
// gives.  facetor-check, facetor-export, facetor-split, facetor-merge,
// facetor-tree and the report page all take their verdict on a file from
// here, so that no two of them can tell the same file differently.
//
//  - failed: nothing usable was written (the input cannot be read, is no
//    ASE text where an ASE file is wanted, or the output cannot be written);
//  - lost: written, but something of the input is not in what was written
//    (every warning facetor-check gives is such a loss, and so is anything
//    a writer leaves out);
//  - complete: written whole.
//
//     report::Verdict v = report::verdict_of(report::check_ase_file("in.ase"));
//     return report::exit_status(v);   // 0, 1 or 2
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "report/file_report.hpp"

namespace facetor::report {

enum class Verdict : std::uint8_t { complete, lost, failed };

// The status a program exits with: 0, 1, 2.
[[nodiscard]] constexpr int exit_status(Verdict verdict) { return static_cast<int>(verdict); }

// The worse of two verdicts: a run of several steps or files is as bad as
// its worst.
[[nodiscard]] constexpr Verdict worse(Verdict a, Verdict b) { return a > b ? a : b; }

// facetor-check's verdict on a file: failed when it is unreadable (or facetor
// writes no SMF for it), lost when any warning was given, else complete.
[[nodiscard]] Verdict verdict_of(const FileReport& report);

// The not-ase-text warning of a report, or null: input that facetor-export,
// facetor-merge and facetor-split refuse (facetor and facetor-tree convert
// it, as facetor does, to an empty SMF).
[[nodiscard]] const Warning* not_ase_text(const FileReport& report);

// What the check found, for another program's standard error: one per kind
// of warning, in the order of the table, each the first warning of its kind
// ("FILE:LINE: TEXT [kind]", with "; and N more like it" when there are
// more), without a line end.  Empty for a clean report.
struct Loss {
    WarningKind kind;
    std::string text;
};
[[nodiscard]] std::vector<Loss> losses(const FileReport& report);

// Whether two paths name one file: the same path, a symbolic link to it, a
// hard link (one device and inode), a path through other folders.  False
// when either does not exist.  facetor-export, facetor-merge and
// facetor-split refuse an output that is their input by this test.
[[nodiscard]] bool same_file(std::string_view a, std::string_view b);

// "1 face", "2 faces": a count with its noun in the right number.
[[nodiscard]] std::string counted(std::int64_t n, std::string_view one, std::string_view many);

}  // namespace facetor::report
