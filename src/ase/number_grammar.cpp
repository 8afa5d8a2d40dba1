// SPDX-License-Identifier: MIT
#include "ase/number_grammar.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <limits>

namespace facetor::ase {
namespace {

constexpr std::int64_t int32_max = std::numeric_limits<std::int32_t>::max();

// The general conversion of an unsigned real text, exponent included.
float nearest_float(const char* digits, const char* int_end, const char* text_end, long exponent) {
    float value = 0;
    const auto result = std::from_chars(digits, text_end, value, std::chars_format::general);
    if (result.ec != std::errc::result_out_of_range) return value;
    // from_chars reports both ends of the range alike.  The value is beyond
    // the largest float when its leading digit stands at or above the units
    // place: count the places of the first non-zero digit.
    long magnitude = 0;
    const char* q = digits;
    while (q != int_end && *q == '0') ++q;
    if (q != int_end) {
        magnitude = static_cast<long>(int_end - q);
    } else {
        for (q = int_end + 1; q < text_end && *q == '0'; ++q) --magnitude;
    }
    return magnitude + exponent > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
}

// The digits at `p`, read on as one integer `m` while they fit 64 bits (19
// digits); `count` counts them all.
[[gnu::always_inline]] inline const char* take_digits(const char* p, std::uint64_t& m, int& count) {
    for (; is_digit(*p); ++p, ++count)
        if (count < 19) m = m * 10 + static_cast<unsigned>(*p - '0');
    return p;
}

}  // namespace

bool scan_real(const char*& p, float& out) {
    const char* s = skip_space(p);
    const bool negative = take_sign(s);
    const char* const digits = s;

    std::uint64_t mantissa = 0;  // all the digits, point left out
    int count = 0;
    const char* const int_end = take_digits(s, mantissa, count);
    const char* text_end = int_end;
    int fraction_digits = 0;
    if (*text_end == '.') {
        text_end = take_digits(text_end + 1, mantissa, count);
        fraction_digits = static_cast<int>(text_end - (int_end + 1));
    }
    if (count == 0) return false;  // no digit at all

    // An exponent counts only when digits follow the 'e' and its sign.
    long exponent = 0;
    if (*text_end == 'e' || *text_end == 'E') {
        const char* e = text_end + 1;
        const bool exp_negative = take_sign(e);
        if (is_digit(*e)) {
            for (; is_digit(*e); ++e)
                if (exponent < 100000) exponent = exponent * 10 + (*e - '0');
            if (exp_negative) exponent = -exponent;
            text_end = e;
        }
    }

    // Most coordinates in real files have at most seven significant digits
    // and a few decimals ("-21.4560").  When the digits, read as one
    // integer, and the power of ten are both exact floats (below 2^24, and at
    // most 10^10), a single IEEE division or multiplication rounds the exact
    // quotient or product once, to the nearest float (Clinger's fast path).
    // All else goes to from_chars.
    static constexpr float powers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
    const long scale = exponent - fraction_digits;
    float value;
    if (count <= 19 && mantissa < (1u << 24) && scale >= -10 && scale <= 10) {
        const auto m = static_cast<float>(mantissa);
        value = scale < 0 ? m / powers[-scale] : m * powers[scale];
    } else {
        value = nearest_float(digits, int_end, text_end, exponent);
    }
    out = negative ? -value : value;
    p = text_end;
    return true;
}

std::int32_t count_from_text(const char* text) {
    const char* p = skip_space(text);
    const bool negative = take_sign(p);
    std::int64_t value = 0;
    const std::int64_t limit = int32_max + (negative ? 1 : 0);
    for (; is_digit(*p); ++p) value = std::min(value * 10 + (*p - '0'), limit);
    return static_cast<std::int32_t>(negative ? -value : value);
}

}  // namespace facetor::ase
