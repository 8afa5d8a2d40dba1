// SPDX-License-Identifier: MIT
// Checks format_fixed6 against std::to_chars(double, fixed, 6) on every one
// of the 2^32 float bit patterns, and format_int against std::to_chars on
// every 32-bit integer.  On demand (about a minute on 15 cores):
//   cmake --preset default -DFACETOR_EXHAUSTIVE=ON && cmake --build build
//   ctest --test-dir build -R exhaustive
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "text/number_format.hpp"

int main() {
    std::atomic<std::uint64_t> mismatches{0};
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < workers; ++w) {
        pool.emplace_back([w, workers, &mismatches] {
            char mine[64], reference[64];
            for (std::uint64_t b = w; b <= 0xffffffffu; b += workers) {
                float f;
                const auto bits = static_cast<std::uint32_t>(b);
                const auto as_int = static_cast<std::int32_t>(bits);
                char* int_end = facetor::text::format_int(mine, as_int);
                char* int_ref = std::to_chars(reference, reference + sizeof reference, as_int).ptr;
                if (int_end - mine != int_ref - reference ||
                    std::memcmp(mine, reference, static_cast<std::size_t>(int_end - mine)) != 0) {
                    if (mismatches++ < 10) std::printf("int %d: %.*s\n", as_int, int(int_end - mine), mine);
                }
                std::memcpy(&f, &bits, 4);
                const float shown = f == 0.0f ? 0.0f : f;  // the sign of a zero is dropped
                char* end = facetor::text::format_fixed6(mine, f);
                char* ref_end = std::to_chars(reference, reference + sizeof reference, static_cast<double>(shown),
                                              std::chars_format::fixed, 6)
                                    .ptr;
                if (end - mine != ref_end - reference ||
                    std::memcmp(mine, reference, static_cast<std::size_t>(end - mine)) != 0) {
                    if (mismatches++ < 10)
                        std::printf("0x%08x: %.*s != %.*s\n", bits, int(end - mine), mine, int(ref_end - reference),
                                    reference);
                }
            }
        });
    }
    for (auto& t : pool) t.join();
    std::printf("%llu mismatches in 4294967296 floats and as many integers\n",
                static_cast<unsigned long long>(mismatches.load()));
    return mismatches == 0 ? 0 : 1;
}
