// SPDX-License-Identifier: MIT
#include <nettle/sha2.h>

#include "tree/sha256.hpp"

namespace facetor::tree {

// Feeds bytes to Nettle's SHA-256 context, which the constructor must initialise before any
// update, and passes the finished raw digest to hex_of_digest for its text.
struct Sha256::State {
    sha256_ctx context;
};

Sha256::Sha256() : state_(std::make_unique<State>()) { sha256_init(&state_->context); }
Sha256::~Sha256() = default;

void Sha256::update(const unsigned char* data, std::size_t size) { sha256_update(&state_->context, size, data); }

std::string Sha256::hex_digest() {
    unsigned char digest[SHA256_DIGEST_SIZE];
    sha256_digest(&state_->context, sizeof digest, digest);
    return hex_of_digest(digest);
}

}  // namespace facetor::tree
