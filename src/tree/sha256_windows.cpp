// SPDX-License-Identifier: MIT
#include <new>
#include <windows.h>
#include <bcrypt.h>

#include "tree/sha256.hpp"

namespace facetor::tree {

struct Sha256::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~State() {
        if (hash != nullptr) ::BCryptDestroyHash(hash);
        if (algorithm != nullptr) ::BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    // The hash object's memory is the system's own (a null buffer asks for that).
    if (::BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0 ||
        ::BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0) < 0)
        throw std::bad_alloc();
}
Sha256::~Sha256() = default;

void Sha256::update(const unsigned char* data, std::size_t size) {
    // BCryptHashData takes at most 4 GiB less one byte at a time.
    while (size > 0) {
        const ULONG n = size > 0x40000000 ? 0x40000000UL : static_cast<ULONG>(size);
        ::BCryptHashData(state_->hash, const_cast<PUCHAR>(data), n, 0);
        data += n;
        size -= n;
    }
}

std::string Sha256::hex_digest() {
    unsigned char digest[32] = {};
    ::BCryptFinishHash(state_->hash, digest, sizeof digest, 0);
    return hex_of_digest(digest);
}

}  // namespace facetor::tree
