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
// it stops each loop without a bounds test of its own.  (Reading digits
// eight at a time as one word was tried: it saved instructions on long
// numbers and cost time on the short ones that most fields hold.)

inline const char* skip_space(const char* p) {
    while (is_space(*p)) ++p;
    return p;
}

// An optional '+' or '-', stepped over; true for '-'.
inline bool take_sign(const char*& p) {
    const char c = *p;
    if (c != '-' && c != '+') return false;
    ++p;
    return c == '-';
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

inline bool scan_integer(const char*& p, std::int32_t& out) {
    const char* s = skip_space(p);
    const bool negative = take_sign(s);
    if (!is_digit(*s)) return false;
    while (*s == '0') ++s;
    const char* const significant = s;
    // Ten significant digits fit 64 bits with room to spare; an eleventh
    // puts the value beyond the 32-bit range whatever the digits are.
    std::uint64_t value = 0;
    while (is_digit(*s) && s - significant < 11) value = value * 10 + static_cast<unsigned>(*s++ - '0');
    const std::uint64_t limit = std::uint64_t{2147483647} + (negative ? 1 : 0);
    if (s - significant > 10 || value > limit) return false;
    out = static_cast<std::int32_t>(negative ? 0 - value : value);
    p = s;
    return true;
}

}  // namespace facetor::ase
