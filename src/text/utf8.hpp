// SPDX-License-Identifier: MIT
// Valid UTF-8, for the reports that show names from input files (JSON, the
// HTML page): a name is shown as it is where it is valid UTF-8, and every
// other byte stands for the character of its code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace facetor::text {

// The length of the valid UTF-8 sequence that `s` starts with (1 for an
// ASCII byte, a control included), or 0 when it starts with none: a stray
// continuation byte, an overlong form, a surrogate, a value beyond U+10FFFF,
// or a sequence cut short by the end of `s`.
inline std::size_t utf8_sequence_length(std::string_view s) {
    if (s.empty()) return 0;
    const auto byte = [&s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned c = byte(0);
    std::size_t n;
    std::uint32_t code;
    if (c < 0x80) return 1;
    if (c >= 0xc2 && c <= 0xdf) {
        n = 2;
        code = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
        n = 3;
        code = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
        n = 4;
        code = c & 0x07;
    } else {
        return 0;
    }
    if (s.size() < n) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((byte(i) & 0xc0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3f);
    }
    if ((n == 3 && code < 0x800) || (n == 4 && (code < 0x10000 || code > 0x10ffff)) ||
        (code >= 0xd800 && code <= 0xdfff))
        return 0;
    return n;
}

}  // namespace facetor::text
