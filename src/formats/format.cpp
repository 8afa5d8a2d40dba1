// SPDX-License-Identifier: MIT
#include "formats/format.hpp"

#include <cstddef>

namespace facetor::formats {
namespace {

// Folds the ASCII letters only and ignores the locale; other bytes pass unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only the text is folded, so the suffix must be in lower case already, as the extensions in
// format_table are.
bool ends_with_folded(std::string_view text, std::string_view suffix) {
    // An empty suffix must match nothing: smf-garland's row has one, and it would otherwise claim
    // "a.svg" before the svg row is reached.
    if (suffix.empty() || text.size() < suffix.size()) return false;
    // For "OUT.GLB" and ".glb" this is 7 - 4 = 3, the place of the dot.
    const std::size_t start = text.size() - suffix.size();
    for (std::size_t i = 0; i < suffix.size(); ++i)
        if (lower(text[start + i]) != suffix[i]) return false;
    return true;
}

}  // namespace

std::string_view format_name(Format format) {
    for (const FormatRow& row : format_table)
        if (row.format == format) return row.name;
    return "?";
}

std::optional<Format> parse_format_name(std::string_view name) {
    for (const FormatRow& row : format_table)
        if (row.name == name) return row.format;
    return std::nullopt;
}

std::optional<Format> format_of_path(std::string_view path) {
    for (const FormatRow& row : format_table)
        if (ends_with_folded(path, row.extension)) return row.format;
    return std::nullopt;
}

std::string format_names_list() {
    std::string list;
    for (const FormatRow& row : format_table) {
        if (!list.empty()) list += ", ";
        list += row.name;
    }
    return list;
}

}  // namespace facetor::formats
