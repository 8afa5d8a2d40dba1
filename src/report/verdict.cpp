// SPDX-License-Identifier: MIT
#include "report/verdict.hpp"

#include <filesystem>
#include <system_error>

namespace facetor::report {

// The failure test comes first, so a report that has warnings but no written SMF is `failed`, not
// `lost`.
Verdict verdict_of(const FileReport& report) {
    if (report.outcome == Outcome::unreadable || !report.smf_written) return Verdict::failed;
    return report.warnings.empty() ? Verdict::complete : Verdict::lost;
}

const Warning* not_ase_text(const FileReport& report) {
    for (const Warning& w : report.warnings)
        if (w.id == WarningKind::not_ase_text) return &w;
    return nullptr;
}

std::vector<Loss> losses(const FileReport& report) {
    std::vector<Loss> lines;
    // Walking the table of kinds on the outside gives the result the table's order, whatever order
    // the warnings came in; a kind without a warning adds no line.
    for (const WarningKindInfo& kind : warning_kinds) {
        const Warning* first = nullptr;
        std::int64_t more = 0;
        for (const Warning& w : report.warnings) {
            if (w.id != kind.kind) continue;
            if (first == nullptr) {
                first = &w;
            } else {
                ++more;
            }
        }
        if (first == nullptr) continue;
        // Three warnings of one kind become the first one's line and text followed by "; and 2
        // more like it": `more` leaves out the one shown.
        std::string line = report.file + ":" + std::to_string(first->line) + ": " + first->text + " [" + kind.name + "]";
        if (more > 0) line += "; and " + std::to_string(more) + " more like it";
        lines.push_back({kind.kind, std::move(line)});
    }
    return lines;
}

bool same_file(std::string_view a, std::string_view b) {
    // Paths are UTF-8 inside the programs; std::filesystem takes them so.
    const auto native = [](std::string_view utf8) {
        return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
    };
    std::error_code ec;
    // The overload taking an error_code reports a missing path through `ec` instead of throwing,
    // and that counts as "not the same file".
    return std::filesystem::equivalent(native(a), native(b), ec) && !ec;
}

std::string counted(std::int64_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace facetor::report
