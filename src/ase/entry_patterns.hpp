// Matching a list entry's value against its pattern, and the number grammar.
//
// Entry patterns are written like scanf formats ("%d %f %f %f") and follow
// scanf's matching rules, but with a number grammar of their own: a real is
// the longest text of the form [sign] digits [. digits] [e [sign] digits]
// with at least one digit, so that "inf", "nan" and hexadecimal floats, which
// exporters never meant as coordinates, are not numbers here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace facetor::ase {

// The fields a pattern assigns, in pattern order: the n-th "%d" fills
// ints[n], the n-th "%f" fills reals[n].  Fields not assigned stay 0.
struct EntryFields {
    std::int32_t ints[7] = {};
    float reals[3] = {};
};

// A pattern given as a template argument, match_entry<"%d %f %f %f">(...):
// the matcher is then generated for that pattern, one element after the
// other, instead of interpreting the pattern text for every line.
template <std::size_t N>
struct EntryPattern {
    char text[N];
    consteval EntryPattern(const char (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
    }
    static constexpr std::size_t length = N - 1;
};

// Matches `value` from its start against the pattern and returns how many
// conversions succeeded before the first element that failed:
//  - a blank matches any run of white space (space, \t, \n, \v, \f, \r),
//    an empty run included;
//  - "%d" and "%f" skip white space, then convert (see below);
//  - any other character must be the next character of the value.
// Text after the pattern's last element is ignored.
template <EntryPattern P>
int match_entry(std::string_view value, EntryFields& fields);

// "%d": [sign] digits.  Fails without a digit, and when the digits go beyond
// the 32-bit range.  On success advances `p` past the text.
inline bool scan_integer(const char*& p, const char* end, std::int32_t& out);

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

// ---------------------------------------------------------------------------
// Inline parts: they run for every number of every entry.

namespace pattern_detail {

inline bool is_space(char c) { return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t'; }
inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

inline void skip_space(const char*& p, const char* end) {
    while (p != end && is_space(*p)) ++p;
}

// An optional '+' or '-'; true for '-'.
inline bool take_sign(const char*& p, const char* end) {
    if (p == end || (*p != '+' && *p != '-')) return false;
    return *p++ == '-';
}

// Which slot the conversion at pattern index I fills: the number of
// conversions of the same kind before it.
template <EntryPattern P, std::size_t I>
consteval int slot_of() {
    int n = 0;
    for (std::size_t k = 0; k < I; ++k)
        if (P.text[k] == '%' && P.text[k + 1] == P.text[I + 1]) ++n;
    return n;
}

template <EntryPattern P, std::size_t I>
inline bool match_element(const char*& p, const char* end, EntryFields& fields, int& assigned) {
    constexpr char c = P.text[I];
    if constexpr (I > 0 && P.text[I - 1] == '%') {
        return true;  // the letter of a conversion, handled with its '%'
    } else if constexpr (c == ' ') {
        skip_space(p, end);
        return true;
    } else if constexpr (c == '%') {
        constexpr char kind = P.text[I + 1];
        constexpr int slot = slot_of<P, I>();
        static_assert(kind == 'd' || kind == 'f', "only %d and %f");
        bool ok;
        if constexpr (kind == 'd') {
            static_assert(slot < 7);
            ok = scan_integer(p, end, fields.ints[slot]);
        } else {
            static_assert(slot < 3);
            ok = scan_real(p, end, fields.reals[slot]);
        }
        assigned += ok;
        return ok;
    } else {
        if (p == end || *p != c) return false;
        ++p;
        return true;
    }
}

}  // namespace pattern_detail

template <EntryPattern P>
int match_entry(std::string_view value, EntryFields& fields) {
    const char* p = value.data();
    const char* const end = p + value.size();
    int assigned = 0;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (pattern_detail::match_element<P, I>(p, end, fields, assigned) && ...);
    }(std::make_index_sequence<P.length>{});
    return assigned;
}

inline bool scan_integer(const char*& p, const char* end, std::int32_t& out) {
    using namespace pattern_detail;
    const char* s = p;
    skip_space(s, end);
    const bool negative = take_sign(s, end);
    const char* const digits = s;
    // Up to 18 digits cannot overflow 64 bits; a 19th digit is beyond the
    // 32-bit range anyway.
    std::uint64_t value = 0;
    const char* const stop = end - digits > 19 ? digits + 19 : end;
    while (s != stop && is_digit(*s)) value = value * 10 + static_cast<unsigned>(*s++ - '0');
    if (s == digits) return false;
    const std::uint64_t limit = std::uint64_t{2147483647} + (negative ? 1 : 0);
    if (value > limit || (s != end && is_digit(*s))) return false;
    out = static_cast<std::int32_t>(negative ? 0 - value : value);
    p = s;
    return true;
}

}  // namespace facetor::ase
