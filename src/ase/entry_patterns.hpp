// Matching a list entry's value against its pattern, and the number grammar.
//
// Entry patterns are written like scanf formats ("%d %f %f %f") and follow
// scanf's matching rules, but with a number grammar of their own: a real is
// the longest text of the form [sign] digits [. digits] [e [sign] digits]
// with at least one digit, so that "inf", "nan" and hexadecimal floats, which
// exporters never meant as coordinates, are not numbers here.
#pragma once

#include <cstdint>
#include <string_view>

namespace facetor::ase {

// The fields a pattern assigns, in pattern order: the n-th "%d" fills
// ints[n], the n-th "%f" fills reals[n].  Fields not assigned stay 0.
struct EntryFields {
    std::int32_t ints[7] = {};
    float reals[3] = {};
};

// Matches `value` from its start against `pattern` and returns how many
// conversions succeeded before the first element that failed:
//  - a blank matches any run of white space (space, \t, \n, \v, \f, \r),
//    an empty run included;
//  - "%d" and "%f" skip white space, then convert (see below);
//  - any other character must be the next character of the value.
// Text after the pattern's last element is ignored.
int match_entry(std::string_view value, std::string_view pattern, EntryFields& fields);

// "%d": [sign] digits.  Fails without a digit, and when the digits go beyond
// the 32-bit range.  On success advances `p` past the text.
bool scan_integer(const char*& p, const char* end, std::int32_t& out);

// "%f": the longest real text (above), converted to the nearest float from
// its decimal digits.  Beyond the float range the result is an infinity of
// the sign; below it a zero of the sign.  "-0.0" is a negative zero.  A '#'
// as in "1.#INF" simply ends the text: that reads as 1.
bool scan_real(const char*& p, const char* end, float& out);

// The count of a "*MESH_NUMVERTEX" or "*MESH_NUMFACES" line, as the C
// library's atoi reads a text: white space, an optional sign, the digits up
// to the first other character, 0 without a digit.  Digits beyond the 32-bit
// range saturate at its largest or smallest value.
std::int32_t count_from_text(std::string_view text);

}  // namespace facetor::ase
