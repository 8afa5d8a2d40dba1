// SPDX-License-Identifier: MIT
// The numbers of an ASE file: the integers and reals of list entries, and
// the counts of the count lines.
//
// Entry numbers follow scanf's conversions, with a grammar of their own:
//   integer  [sign] digit+                       (its value within 32 bits)
//   real     [sign] digit* [. digit*] [(e|E) [sign] digit+]
//                                                 (at least one digit before
//                                                 the exponent)
// so that "inf", "nan" and hexadecimal floats, which exporters never meant
// as coordinates, are not numbers here.  A count is read as the C library's
// atoi reads a text.  Each scan first skips white space, as "%d" and "%f" do.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <cstdint>

namespace facetor::ase {

// White space for the entry patterns: space, \t, \n, \v, \f, \r.  One table
// look-up a byte: white-space runs pad nearly every field of an entry line
// ("A:    4"), so this test runs more often than any other.
inline constexpr auto space_bytes = [] {
    std::array<bool, 256> table{};
    for (char c : {' ', '\t', '\n', '\v', '\f', '\r'}) table[static_cast<unsigned char>(c)] = true;
    return table;
}();
inline bool is_space(char c) { return space_bytes[static_cast<unsigned char>(c)]; }
inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// Every text below is scanned up to a terminating byte instead of up to an
// end pointer: the readers hand over NUL-terminated copies of their values,
// and a NUL is neither white space, nor a digit, nor part of any number, so
// it stops each loop without a bounds test of its own.  Runs of digits are
// taken eight bytes at a time, so the numbers' texts also need
// `number_slack` readable bytes after their NUL (a LinePiece has them).
inline constexpr std::size_t number_slack = 8;

inline const char* skip_space(const char* p) {
    while (is_space(*p)) ++p;
    return p;
}

// "%d": [sign] and all the digits that follow.  Fails without a digit, and
// when the value is beyond the 32-bit range; leading zeros are digits like
// any other and cost nothing ("00000000000000000001" is 1).  On success
// advances `p` past the text; on failure leaves it.
inline bool scan_integer(const char*& p, std::int32_t& out);

// "%f": the longest real text (above), converted to the nearest float from
// its decimal digits.  Beyond the float range the result is an infinity of
// the sign; below it a zero of the sign.  "-0.0" is a negative zero.  A '#'
// as in "1.#INF" simply ends the text: that reads as 1.  Advances `p` as
// scan_integer does.
bool scan_real(const char*& p, float& out);

// The count of a "*MESH_NUMVERTEX" or "*MESH_NUMFACES" line, as atoi reads
// it: white space, an optional sign, the digits up to the first other
// character, 0 without a digit.  Beyond the 32-bit range it saturates at
// the largest or smallest value.
std::int32_t count_from_text(const char* text);

// ---------------------------------------------------------------------------
// Inline: it runs for nearly every number of every entry.

namespace digit_words {

// The eight bytes at `p` as one word, the first byte the lowest, on either
// byte order.
inline std::uint64_t load(const char* p) {
    std::uint64_t x;
    std::memcpy(&x, p, sizeof x);
    if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
    return x;
}

// How many of the word's bytes, from the first, are digits.  A byte is a
// digit when its high nibble is 3 and adding 6 keeps it so.  The addition
// can carry only out of bytes above 0xF9, which are no digits: it may spoil
// what follows the first non-digit, never what precedes it.
inline unsigned leading_digits(std::uint64_t x) {
    constexpr std::uint64_t high = 0xF0F0F0F0F0F0F0F0, threes = 0x3030303030303030;
    const std::uint64_t other = ((x & high) ^ threes) | (((x + 0x0606060606060606) & high) ^ threes);
    // Each non-zero byte of `other` to its top bit, without carries.
    const std::uint64_t marks = (((other & 0x7F7F7F7F7F7F7F7F) + 0x7F7F7F7F7F7F7F7F) | other) & 0x8080808080808080;
    return marks == 0 ? 8 : static_cast<unsigned>(std::countr_zero(marks)) / 8;
}

// The value of the word's first n digits, 1 <= n <= 8: moved to the top so
// that the bytes below become leading zeros, then combined in pairs, fours
// and eights by three multiplications.
inline std::uint32_t value_of(std::uint64_t x, unsigned n) {
    x = (x & 0x0F0F0F0F0F0F0F0F) << (8 * (8 - n));
    x = x * 10 + (x >> 8);
    x = ((x & 0x000000FF000000FF) * (100 + (1000000ULL << 32)) +
         ((x >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32))) >>
        32;
    return static_cast<std::uint32_t>(x);
}

}  // namespace digit_words

inline bool scan_integer(const char*& p, std::int32_t& out) {
    const char* s = skip_space(p);
    const bool negative = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    if (!is_digit(*s)) return false;
    while (*s == '0') ++s;
    // Up to seven significant digits (nearly every index) are one word and
    // within range; ten fit 64 bits with room to spare, and an eleventh puts
    // the value beyond the 32-bit range whatever the digits are.
    const std::uint64_t word = digit_words::load(s);
    const unsigned n = digit_words::leading_digits(word);
    std::uint64_t value = n == 0 ? 0 : digit_words::value_of(word, n);
    s += n;
    if (n == 8) {
        int more = 0;
        for (; is_digit(*s) && more < 3; ++s, ++more) value = value * 10 + static_cast<unsigned>(*s - '0');
        const std::uint64_t limit = std::uint64_t{2147483647} + (negative ? 1 : 0);
        if (is_digit(*s) || value > limit) return false;
    }
    out = static_cast<std::int32_t>(negative ? 0 - value : value);
    p = s;
    return true;
}

}  // namespace facetor::ase
