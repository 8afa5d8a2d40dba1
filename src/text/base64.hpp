// SPDX-License-Identifier: MIT
// Base64 (RFC 4648, with padding), for data URIs: a glTF file's embedded
// buffer and a page's pictures.
#pragma once

#include <cstddef>
#include <cstdint>

namespace facetor::text {

// The four characters of one group: `n` (1 to 3) bytes at `bytes`, padded
// with '=' when fewer than three.
inline void base64_group(const unsigned char* bytes, std::size_t n, char out[4]) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::uint32_t v = (std::uint32_t{bytes[0]} << 16) | (n > 1 ? std::uint32_t{bytes[1]} << 8 : 0u) |
                            (n > 2 ? std::uint32_t{bytes[2]} : 0u);
    out[0] = alphabet[(v >> 18) & 63];
    out[1] = alphabet[(v >> 12) & 63];
    out[2] = n > 1 ? alphabet[(v >> 6) & 63] : '=';
    out[3] = n > 2 ? alphabet[v & 63] : '=';
}

}  // namespace facetor::text
