// SPDX-License-Identifier: MIT
#include "ase/number_grammar.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <limits>

namespace facetor::ase {
namespace {

const char* skip_digits(const char* p, const char* end) {
    while (p != end && is_digit(*p)) ++p;
    return p;
}

constexpr std::int64_t int32_max = std::numeric_limits<std::int32_t>::max();

// Most coordinates in real files have at most seven significant digits and
// a few decimals ("-21.4560").  When the digits, read as one integer, and
// the power of ten are both exact floats (below 2^24, and at most 10^10), a
// single IEEE division or multiplication rounds the exact quotient or product
// once, to the nearest float (Clinger's fast path).  All else goes to
// from_chars.
bool fast_real(std::string_view int_digits, std::string_view frac_digits, long exponent, float& out) {
    static constexpr float powers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
    std::uint32_t mantissa = 0;
    for (std::string_view part : {int_digits, frac_digits}) {
        for (char c : part) {
            if (mantissa >= (1u << 24) / 10) return false;  // another digit could leave the exact range
            mantissa = mantissa * 10 + static_cast<std::uint32_t>(c - '0');
        }
    }
    const long scale = exponent - static_cast<long>(frac_digits.size());
    if (scale < -10 || scale > 10) return false;
    const float m = static_cast<float>(mantissa);
    out = scale < 0 ? m / powers[-scale] : m * powers[scale];
    return true;
}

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

}  // namespace

bool scan_real(const char*& p, const char* end, float& out) {
    const char* s = p;
    skip_space(s, end);
    const bool negative = take_sign(s, end);
    const char* digits = s;

    const char* int_end = skip_digits(s, end);
    const char* text_end = int_end;
    std::string_view fraction;
    if (text_end != end && *text_end == '.') {
        const char* frac_end = skip_digits(text_end + 1, end);
        fraction = {text_end + 1, static_cast<std::size_t>(frac_end - (text_end + 1))};
        text_end = frac_end;
    }
    if (int_end == digits && fraction.empty()) return false;  // no digit at all

    // An exponent counts only when digits follow the 'e' and its sign.
    long exponent = 0;
    if (text_end != end && (*text_end == 'e' || *text_end == 'E')) {
        const char* e = text_end + 1;
        const bool exp_negative = take_sign(e, end);
        if (e != end && is_digit(*e)) {
            for (; e != end && is_digit(*e); ++e)
                if (exponent < 100000) exponent = exponent * 10 + (*e - '0');
            if (exp_negative) exponent = -exponent;
            text_end = e;
        }
    }

    float value = 0;
    if (!fast_real({digits, static_cast<std::size_t>(int_end - digits)}, fraction, exponent, value))
        value = nearest_float(digits, int_end, text_end, exponent);
    out = negative ? -value : value;
    p = text_end;
    return true;
}

std::int32_t count_from_text(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    skip_space(p, end);
    const bool negative = take_sign(p, end);
    std::int64_t value = 0;
    const std::int64_t limit = int32_max + (negative ? 1 : 0);
    for (; p != end && is_digit(*p); ++p) value = std::min(value * 10 + (*p - '0'), limit);
    return static_cast<std::int32_t>(negative ? -value : value);
}

}  // namespace facetor::ase
