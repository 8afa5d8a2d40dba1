// SPDX-License-Identifier: MIT
#include "tree/sha256.hpp"

#include <cstdio>
#include <cstring>
#include <memory>

#include "io/platform.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define FACETOR_SHA_NI 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace facetor::tree {
namespace {

constexpr std::uint32_t round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void portable_blocks(std::uint32_t* state, const unsigned char* data, std::size_t blocks) {
    for (; blocks > 0; --blocks, data += 64) {
        std::uint32_t w[64];
        for (int i = 0; i < 16; ++i)
            w[i] = std::uint32_t{data[4 * i]} << 24 | std::uint32_t{data[4 * i + 1]} << 16 |
                   std::uint32_t{data[4 * i + 2]} << 8 | std::uint32_t{data[4 * i + 3]};
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t t1 =
                h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + round_constants[i] + w[i];
            const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#ifdef FACETOR_SHA_NI
// The rounds on the SHA extensions: the state is kept as the ABEF and CDGH
// halves that sha256rnds2 wants, four message words per step.
__attribute__((target("sha,ssse3,sse4.1"))) void sha_ni_blocks(std::uint32_t* state, const unsigned char* data,
                                                               std::size_t blocks) {
    const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
    __m128i state1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
    tmp = _mm_shuffle_epi32(tmp, 0xB1);
    state1 = _mm_shuffle_epi32(state1, 0x1B);
    __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);
    state1 = _mm_blend_epi16(state1, tmp, 0xF0);

    for (; blocks > 0; --blocks, data += 64) {
        const __m128i abef = state0, cdgh = state1;
        __m128i w[4];
        for (int i = 0; i < 16; ++i) {
            __m128i& m = w[i % 4];
            if (i < 4) {
                m = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byte_swap);
            } else {
                // w[i] = msg2(msg1(w[i-4], w[i-3]) + (w[i-2]:w[i-1] >> one word), w[i-1])
                const __m128i prev = w[(i + 3) % 4];
                m = _mm_sha256msg1_epu32(m, w[(i + 1) % 4]);
                m = _mm_add_epi32(m, _mm_alignr_epi8(prev, w[(i + 2) % 4], 4));
                m = _mm_sha256msg2_epu32(m, prev);
            }
            __m128i k = _mm_add_epi32(m, _mm_loadu_si128(reinterpret_cast<const __m128i*>(round_constants + 4 * i)));
            state1 = _mm_sha256rnds2_epu32(state1, state0, k);
            k = _mm_shuffle_epi32(k, 0x0E);
            state0 = _mm_sha256rnds2_epu32(state0, state1, k);
        }
        state0 = _mm_add_epi32(state0, abef);
        state1 = _mm_add_epi32(state1, cdgh);
    }

    tmp = _mm_shuffle_epi32(state0, 0x1B);
    state1 = _mm_shuffle_epi32(state1, 0xB1);
    state0 = _mm_blend_epi16(tmp, state1, 0xF0);
    state1 = _mm_alignr_epi8(state1, tmp, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), state0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), state1);
}

bool has_sha_ni() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    const bool sse = (c & bit_SSSE3) != 0 && (c & bit_SSE4_1) != 0;
    if (!sse || !__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return (b & bit_SHA) != 0;
}
#endif

using BlockFunction = void (*)(std::uint32_t*, const unsigned char*, std::size_t);

BlockFunction pick_blocks() {
#ifdef FACETOR_SHA_NI
    if (has_sha_ni()) return sha_ni_blocks;
#endif
    return portable_blocks;
}

// Decided once; a constant of the machine, not state.
const BlockFunction process_blocks = pick_blocks();

}  // namespace

Sha256::Sha256(bool portable)
    : blocks_(portable ? portable_blocks : process_blocks), state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

void Sha256::update(const unsigned char* data, std::size_t size) {
    length_ += size;
    if (used_ > 0) {
        const std::size_t n = size < 64 - used_ ? size : 64 - used_;
        std::memcpy(block_ + used_, data, n);
        used_ += n;
        data += n;
        size -= n;
        if (used_ < 64) return;
        blocks_(state_.data(), block_, 1);
        used_ = 0;
    }
    if (size >= 64) {
        blocks_(state_.data(), data, size / 64);
        data += size / 64 * 64;
        size %= 64;
    }
    std::memcpy(block_, data, size);
    used_ = size;
}

std::string Sha256::hex_digest() {
    const std::uint64_t bits = length_ * 8;
    unsigned char pad[72] = {0x80};
    const std::size_t pad_length = (used_ < 56 ? 56 - used_ : 120 - used_);
    for (int i = 0; i < 8; ++i)
        pad[pad_length + static_cast<std::size_t>(i)] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    update(pad, pad_length + 8);
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(64);
    for (const std::uint32_t word : state_)
        for (int shift = 28; shift >= 0; shift -= 4) hex += digits[(word >> shift) & 0xf];
    return hex;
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
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    if (ok) hex = hash.hex_digest();
    return ok;
}

}  // namespace facetor::tree
