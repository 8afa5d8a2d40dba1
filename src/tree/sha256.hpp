// SPDX-License-Identifier: MIT
// SHA-256 of a byte stream and of a whole file, for the manifest.
//
// The manifest hashes every input and every output, which is as many bytes
// again as the conversions read and write, so the hash uses the processor's
// SHA instructions where it has them (x86-64 with the SHA extensions) and
// the portable rounds otherwise; both give the same digest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace facetor::tree {

class Sha256 {
public:
    // `portable`: the portable rounds even where the processor has its own
    // (for the tests, which check that both give one digest).
    explicit Sha256(bool portable = false);
    void update(const unsigned char* data, std::size_t size);
    // The digest as 64 lower-case hex digits; the object is spent afterwards.
    std::string hex_digest();

private:
    void (*blocks_)(std::uint32_t*, const unsigned char*, std::size_t);
    std::array<std::uint32_t, 8> state_;
    unsigned char block_[64] = {};
    std::size_t used_ = 0;
    std::uint64_t length_ = 0;
};

// The digest of the file at `path` (UTF-8) and its size; false when it
// cannot be read to its end.
bool hash_file(const std::string& path, std::string& hex, std::uint64_t& size);

}  // namespace facetor::tree
