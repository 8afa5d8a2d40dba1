// SPDX-License-Identifier: MIT
#include "tree/sha256.hpp"

#include <cstdio>
#include <memory>

#include "io/platform.hpp"

namespace facetor::tree {

// Hashes a file chunk by chunk through Sha256 and spells a raw digest as text, the high half of
// each byte first, so that 0x0f becomes "0f".
std::string hex_of_digest(const unsigned char* digest) {
    static const char hex[] = "0123456789abcdef";
    std::string out(64, '0');
    for (int i = 0; i < 32; ++i) {
        out[static_cast<std::size_t>(2 * i)] = hex[digest[i] >> 4];
        out[static_cast<std::size_t>(2 * i + 1)] = hex[digest[i] & 15];
    }
    return out;
}

bool hash_file(const std::string& path, std::string& hex, std::uint64_t& size) {
    std::FILE* file = nullptr;
    if (io::open_for_reading(path.c_str(), file) != io::no_cause) return false;
    constexpr std::size_t chunk = std::size_t{1} << 18;
    const auto buffer = std::make_unique<unsigned char[]>(chunk);
    std::setvbuf(file, nullptr, _IONBF, 0);  // reads go straight into the buffer
    Sha256 hash;
    size = 0;
    std::size_t n = 0;
    while ((n = std::fread(buffer.get(), 1, chunk, file)) > 0) {
        hash.update(buffer.get(), n);
        size += n;
    }
    // fread returns 0 at the end of the file and on an error alike, so ferror tells them apart,
    // and must do so before fclose. After an error `hex` is left as it was.
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    if (ok) hex = hash.hex_digest();
    return ok;
}

}  // namespace facetor::tree
