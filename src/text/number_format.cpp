// SPDX-License-Identifier: MIT
#include "text/number_format.hpp"

#include <bit>
#include <charconv>
#include <cstring>

namespace facetor::text {
namespace {

// Two decimal digits at a time, for the six fraction digits.
constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

char* put_fraction(char* out, std::uint32_t six_digits) {
    for (int i = 4; i >= 0; i -= 2) {
        std::memcpy(out + i, digit_pairs + 2 * (six_digits % 100), 2);
        six_digits /= 100;
    }
    return out + 6;
}

// The general path: exact, but slow (it goes through the C library's
// multi-precision printf code).  Used for infinities, NaNs and magnitudes of
// 2^64 and above, which no real mesh holds.
char* format_general(char* out, float value) {
    return std::to_chars(out, out + max_fixed6_chars, static_cast<double>(value), std::chars_format::fixed, 6).ptr;
}

// Digits of an unsigned value, two at a time from the right, into a local
// buffer; then one fixed-size copy, which may carry some bytes past the
// digits: callers leave room for the widest value of the type (10 or 20
// bytes), and what lies after the digits is overwritten or not counted.
// 32-bit values take the cheaper 32-bit multiplications.
template <class Unsigned>
char* put_unsigned(char* out, Unsigned v) {
    constexpr std::size_t width = sizeof(Unsigned) == 4 ? 10 : 20;
    char buf[2 * width];
    char* const digits_end = buf + width;
    char* p = digits_end;
    while (v >= 100) {
        p -= 2;
        std::memcpy(p, digit_pairs + 2 * (v % 100), 2);
        v /= 100;
    }
    if (v >= 10) {
        p -= 2;
        std::memcpy(p, digit_pairs + 2 * v, 2);
    } else {
        *--p = static_cast<char>('0' + v);
    }
    std::memcpy(out, p, width);
    return out + (digits_end - p);
}

}  // namespace

char* format_int(char* out, std::int32_t value) {
    std::uint32_t magnitude = static_cast<std::uint32_t>(value);
    if (value < 0) {
        *out++ = '-';
        magnitude = 0u - magnitude;  // also right for the smallest int32
    }
    return put_unsigned(out, magnitude);
}

// A finite float is m * 2^e with an integer m below 2^24.  Below 2^24 in
// magnitude e is negative, and value * 10^6 = (m * 10^6) / 2^-e: an integer
// quotient and a remainder that decides the rounding, all in 64 bits.  This
// gives the same digits as printing the widened double with "%.6f" (which
// the test of all 2^32 bit patterns in bench/verify_fixed6.cpp confirms).
char* format_fixed6(char* out, float value) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t biased = (bits >> 23) & 0xff;
    const std::uint32_t fraction = bits & 0x7fffff;
    if (biased == 0xff) return format_general(out, value);  // inf, nan
    if (biased == 0 && fraction == 0) {                     // a zero of either sign
        std::memcpy(out, "0.000000", 8);
        return out + 8;
    }
    const std::uint64_t m = biased == 0 ? fraction : (fraction | 0x800000u);
    const int e = (biased == 0 ? 1 : static_cast<int>(biased)) - 150;  // value = m * 2^e
    if (e > 40) return format_general(out, value);

    if (bits >> 31) *out++ = '-';
    if (e >= 0) {
        out = put_unsigned(out, m << e);
        std::memcpy(out, ".000000", 7);
        return out + 7;
    }
    const int k = -e;
    std::uint64_t q = 0;
    if (k < 45) {  // from 2^45 on, m * 10^6 < 2^44 is below half a unit: rounds to 0
        const std::uint64_t scaled = m * 1000000u;
        q = scaled >> k;
        const std::uint64_t rest = scaled & ((std::uint64_t{1} << k) - 1);
        const std::uint64_t half = std::uint64_t{1} << (k - 1);
        if (rest > half || (rest == half && (q & 1))) ++q;
    }
    out = put_unsigned(out, static_cast<std::uint32_t>(q / 1000000u));  // below 2^24
    *out++ = '.';
    return put_fraction(out, static_cast<std::uint32_t>(q % 1000000u));
}

}  // namespace facetor::text
