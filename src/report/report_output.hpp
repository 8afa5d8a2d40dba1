// SPDX-License-Identifier: MIT
// facetor-check's two ways of telling a report: diagnostics like a
// compiler's ("FILE:LINE: warning: ... [kind]"), which editors and CI jump
// to, and one JSON document for programs.
#pragma once

#include <string>
#include <vector>

#include "report/file_report.hpp"

namespace facetor::report {

std::string as_text(const FileReport& report);
std::string as_json(const std::vector<FileReport>& reports);

// `text` as a JSON string literal, quotes included.  Valid UTF-8 stays as it
// is; every byte that is not part of valid UTF-8 stands for the character of
// that code (as in Latin-1), so that any name can be shown and read back.
std::string json_string(std::string_view text);

}  // namespace facetor::report
