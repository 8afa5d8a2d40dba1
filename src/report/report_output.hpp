// SPDX-License-Identifier: MIT
// facetor-check's two ways of telling a report: diagnostics like a
// compiler's ("FILE:LINE: warning: ... [kind]"), which editors and CI jump
// to, and one JSON document for programs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "report/file_report.hpp"

namespace facetor::report {

// The text report of one file: a note per object and a warning (with its
// hint) per finding, in line order, then what the SMF will hold, or the
// error.  write_text hands it over line by line, so that a file of many
// objects is never held as one text.
std::string as_text(const FileReport& report);
void write_text(const FileReport& report, const std::function<void(std::string_view)>& out);

// The JSON document of a run ({"files": [...]}, doc/facetor-check.schema.json).
// A run of many files writes json_begin, write_json_file per file (`first`
// for the first), then json_end (`any_file` when there was one).
std::string as_json(const std::vector<FileReport>& reports);
extern const char* const json_begin;
// `more`: members for the file's object beyond the report's own, each
// with its leading comma (",\n   \"scene\": {...}"), written last.
void write_json_file(const FileReport& report, bool first, const std::function<void(std::string_view)>& out,
                     std::string_view more = {});
std::string json_end(bool any_file);

// A run's totals, for the last line of a text report of several files:
// "30 files: 12 clean, 18 with warnings; faces kept 18,172 of 26,711".
struct RunTotals {
    std::uint64_t files = 0, clean = 0, warnings = 0, unreadable = 0;
    std::uint64_t faces_kept = 0, faces_announced = 0;
    void add(const FileReport& report);
};
std::string totals_line(const RunTotals& totals);

// `text` as a JSON string literal, quotes included.  Valid UTF-8 stays as it
// is; every byte that is not part of valid UTF-8 stands for the character of
// that code (as in Latin-1), so that any name can be shown and read back.
std::string json_string(std::string_view text);

}  // namespace facetor::report
