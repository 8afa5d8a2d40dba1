// SPDX-License-Identifier: MIT
// SHA-256 of a byte stream and of a whole file, for the manifest, from the
// system's own library: Nettle on POSIX systems (Debian's nettle-dev,
// sha256_nettle.cpp), BCrypt on Windows (sha256_windows.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace facetor::tree {

class Sha256 {
public:
    // std::bad_alloc when the state cannot be had (on Windows also when the
    // system refuses the algorithm, which it does not do).
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const unsigned char* data, std::size_t size);
    // The digest as 64 lower-case hex digits; the object is spent afterwards.
    std::string hex_digest();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The digest of the file at `path` (UTF-8) and its size; false when it
// cannot be read to its end.
bool hash_file(const std::string& path, std::string& hex, std::uint64_t& size);

// 32 bytes as 64 lower-case hex digits.
std::string hex_of_digest(const unsigned char* digest);

}  // namespace facetor::tree
