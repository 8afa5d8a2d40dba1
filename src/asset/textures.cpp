// SPDX-License-Identifier: MIT
// find_texture: a *BITMAP's name matched, part by part, against folders.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "asset/textures.hpp"

namespace facetor::asset {
namespace {

namespace fs = std::filesystem;

// Paths are UTF-8 inside the programs; std::filesystem takes and gives
// them so only through char8_t (a plain string is the ANSI code page on
// Windows).
fs::path native(std::string_view utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }
std::string utf8(const fs::path& path) {
    const std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// The names in `folder` equal to `name` but for ASCII case, the exact one
// first, the others in byte order (a folder's listing has no order of its own).
std::vector<std::string> matches(const fs::path& folder, std::string_view name, bool want_folder) {
    std::vector<std::string> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string entry = utf8(it->path().filename());
        if (!same_ignoring_case(entry, name)) continue;
        std::error_code kind;
        if (want_folder ? it->is_directory(kind) : it->is_regular_file(kind)) out.push_back(entry);
    }
    std::sort(out.begin(), out.end(), [&](const std::string& a, const std::string& b) {
        if ((a == name) != (b == name)) return a == name;
        return a < b;
    });
    return out;
}

// The first regular file below `folder` along `parts` (folders, then the
// file's candidate names), each part matched ignoring case.
bool find_below(const fs::path& folder, const std::vector<std::string>& parts, std::size_t from,
                const std::vector<std::string>& names, std::string& found) {
    if (from + 1 == parts.size()) {
        for (const std::string& name : names)
            for (const std::string& m : matches(folder, name, false)) {
                found = utf8(folder / native(m));
                return true;
            }
        return false;
    }
    for (const std::string& m : matches(folder, parts[from], true))
        if (find_below(folder / native(m), parts, from + 1, names, found)) return true;
    return false;
}

}  // namespace

TextureSearch find_texture(std::string_view bitmap, const std::string& input_folder,
                           const std::vector<std::string>& texture_folders) {
    TextureSearch result;
    std::vector<std::string> parts;
    std::string part;
    for (std::size_t i = 0; i <= bitmap.size(); ++i) {
        if (i < bitmap.size() && bitmap[i] != '/' && bitmap[i] != '\\') {
            part += bitmap[i];
            continue;
        }
        const bool drive = parts.empty() && part.size() == 2 && part[1] == ':';
        if (!part.empty() && !drive && part != ".") parts.push_back(part);
        part.clear();
    }
    if (parts.empty()) return result;
    // The file name's candidates: as written, then with each extension in
    // place of its own, then after it whole.
    static constexpr const char* extensions[] = {".png", ".tga", ".jpg", ".jpeg", ".bmp"};
    const std::string& file = parts.back();
    const std::size_t dot = file.rfind('.');
    const bool has_extension = dot != std::string::npos && dot > 0;
    std::vector<std::string> names;
    if (has_extension) names.push_back(file);
    for (const char* e : extensions)
        if (has_extension) names.push_back(file.substr(0, dot) + e);
    for (const char* e : extensions) names.push_back(file + e);
    names.erase(std::unique(names.begin(), names.end()), names.end());

    std::vector<std::string> folders;
    folders.push_back(input_folder.empty() ? "." : input_folder);
    folders.insert(folders.end(), texture_folders.begin(), texture_folders.end());
    for (const std::string& folder : folders) {
        result.looked_in.push_back(folder);
        for (std::size_t from = 0; from < parts.size(); ++from) {
            if (find_below(native(folder), parts, from, names, result.found)) {
                return result;
            }
        }
    }
    return result;
}

}  // namespace facetor::asset
