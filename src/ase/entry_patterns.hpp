// SPDX-License-Identifier: MIT
// Matching a list entry's value against its pattern.
//
// Entry patterns are written like scanf formats ("%d %f %f %f") and follow
// scanf's matching rules, with the number grammar of number_grammar.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "ase/number_grammar.hpp"

namespace facetor::ase {

// The fields a pattern assigns, in pattern order: the n-th "%d" fills
// ints[n], the n-th "%f" fills reals[n].  Fields not assigned stay 0.
struct EntryFields {
    std::int32_t ints[7] = {};
    float reals[3] = {};
    std::size_t stop = 0;  // where matching ended in the value: past the pattern, or at the element that failed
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
//  - "%d" and "%f" skip white space, then convert (number_grammar.hpp);
//  - any other character must be the next character of the value.
// Text after the pattern's last element is ignored.
template <EntryPattern P>
int match_entry(std::string_view value, EntryFields& fields);

// ---------------------------------------------------------------------------
// Inline: it runs for every entry.

namespace pattern_detail {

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
    }
    (std::make_index_sequence<P.length>{});
    fields.stop = static_cast<std::size_t>(p - value.data());
    return assigned;
}

}  // namespace facetor::ase
