// SPDX-License-Identifier: MIT
#include "text/number_format.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cstring>

namespace facetor::text {
namespace {

using detail::triple;

// The number of decimal digits of v, from its bit width: within the values
// of one bit width the count changes at most once, at a power of ten, so one
// addition of a per-width constant and a shift give it (the carry into the
// upper half happens exactly from that power on).
constexpr auto digit_count_steps = [] {
    std::array<std::uint64_t, 32> steps{};
    for (int width = 0; width < 32; ++width) {
        const std::uint64_t low = std::uint64_t{1} << width, high = low << 1;  // values low .. high - 1
        std::uint64_t power = 10;
        std::uint64_t digits = 1;
        while (power <= low) {
            power *= 10;
            ++digits;
        }
        steps[static_cast<std::size_t>(width)] = power < high ? ((digits + 1) << 32) - power : digits << 32;
    }
    return steps;
}();

unsigned digit_count(std::uint32_t v) {
    const auto width = static_cast<std::size_t>(31 - std::countl_zero(v | 1));
    return static_cast<unsigned>((v + digit_count_steps[width]) >> 32);
}

using detail::put_unsigned;

}  // namespace

// The digits of v, written straight to their places: groups of three from
// the right, then the one to three leading digits.
char* detail::put_large(char* out, std::uint32_t v) {
    const unsigned n = digit_count(v);
    char* p = out + n;
    while (v >= 1000) {
        p -= 3;
        std::memcpy(p, triple(v % 1000), 3);
        v /= 1000;
    }
    // The one to three leading digits, in front of digits already written:
    // fixed-size copies of exactly their length.
    const char* t = triple(v);
    if (v >= 100) {
        std::memcpy(out, t, 3);
    } else if (v >= 10) {
        std::memcpy(out, t + 1, 2);
    } else {
        *out = t[2];
    }
    return out + n;
}

namespace {

// The six fraction digits: two groups of three.
char* put_fraction(char* out, std::uint32_t six_digits) {
    std::memcpy(out, triple(six_digits / 1000), 3);
    std::memcpy(out + 3, triple(six_digits % 1000), 3);
    return out + 6;
}

// Any 64-bit value (an integral float below 2^64): nine digits at a time.
char* put_unsigned_64(char* out, std::uint64_t v) {
    if (v < (std::uint64_t{1} << 32)) return put_unsigned(out, static_cast<std::uint32_t>(v));
    out = put_unsigned_64(out, v / 1000000000u);
    const auto low = static_cast<std::uint32_t>(v % 1000000000u);
    std::memcpy(out, triple(low / 1000000), 3);
    std::memcpy(out + 3, triple(low / 1000 % 1000), 3);
    std::memcpy(out + 6, triple(low % 1000), 3);
    return out + 9;
}

// The general path: exact, but slow (it goes through the C library's
// multi-precision printf code).  Used for infinities, NaNs and magnitudes of
// 2^64 and above, which no real mesh holds.
char* format_general(char* out, float value) {
    return std::to_chars(out, out + max_fixed6_chars, static_cast<double>(value), std::chars_format::fixed, 6).ptr;
}

}  // namespace

namespace detail {

// Three decimal digits per entry: a number is cut into groups of three and
// each group is one copy, instead of a division and a character per digit.
constinit const std::array<char, 3000> digit_triples = [] {
    std::array<char, 3000> t{};
    for (int i = 0; i < 1000; ++i) {
        t[static_cast<std::size_t>(3 * i)] = static_cast<char>('0' + i / 100);
        t[static_cast<std::size_t>(3 * i + 1)] = static_cast<char>('0' + i / 10 % 10);
        t[static_cast<std::size_t>(3 * i + 2)] = static_cast<char>('0' + i % 10);
    }
    return t;
}();

constinit const std::array<ShortNumber, 1000> short_numbers = [] {
    std::array<ShortNumber, 1000> t{};
    for (int i = 0; i < 1000; ++i) {
        auto& e = t[static_cast<std::size_t>(i)];
        e.length = static_cast<std::uint8_t>(i < 10 ? 1 : i < 100 ? 2 : 3);
        for (int k = e.length - 1, v = i; k >= 0; --k, v /= 10) e.text[k] = static_cast<char>('0' + v % 10);
    }
    return t;
}();

}  // namespace detail

// A finite float is m * 2^e with an integer m below 2^24.  Below 2^24 in
// magnitude e is negative, and value * 10^6 = (m * 10^6) / 2^-e: an integer
// quotient and a remainder that decides the rounding, all in 64 bits.  This
// gives the same digits as printing the widened double with "%.6f" (which
// the test of all 2^32 bit patterns in tests/exhaustive_fixed6.cpp confirms).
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
        out = put_unsigned_64(out, m << e);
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

Fixed6Memo::Fixed6Memo() {
    for (Slot& s : slots_) {  // every slot starts out holding +0
        std::memcpy(s.text, "0.000000", 8);
        s.length = 8;
    }
}

char* Fixed6Memo::format_and_keep(char* out, float value, Slot& s) {
    char* const end = format_fixed6(out, value);
    const auto n = static_cast<std::size_t>(end - out);
    s.bits = std::bit_cast<std::uint32_t>(value);
    s.length = n <= sizeof s.text ? static_cast<std::uint32_t>(n) : 0;
    if (s.length != 0) std::memcpy(s.text, out, n);
    return end;
}

}  // namespace facetor::text
