// SPDX-License-Identifier: MIT
// Reading one list entry's value into its named fields.
//
// Each list has a pattern, written the way scanf formats are, and its parser
// below is that pattern spelled out element by element:
//  - a blank matches any run of white space (space, \t, \n, \v, \f, \r),
//    an empty run included;
//  - "%d" and "%f" skip white space, then convert (number_grammar.hpp);
//  - any other character must be the next character of the value.
// Matching goes from the value's start and ends at the first element that
// fails; text after the last element is ignored.  What a parser reports
// (EntryMatch, list_kinds.hpp) is how many conversions succeeded before that
// element, where it stood, and why it failed, the way fast_float returns its
// parse_error with the match: an entry is taken only when its fields are all
// assigned, and a watcher is told where and why the others stopped.  The
// reason is worked out only on the way out of a failed element, so a line
// that matches pays nothing for it.
//
// A value must end with a NUL (the readers match NUL-terminated copies):
// that byte ends every number and matches no element.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ase/list_kinds.hpp"
#include "ase/number_grammar.hpp"

namespace facetor::ase {

// Fields a parser did not assign keep the values they had.
struct VertexEntry {
    std::int32_t number = 0;
    float x = 0, y = 0, z = 0;
};
struct FaceEntry {
    std::int32_t number = 0, a = 0, b = 0, c = 0, ab = 0, bc = 0, ca = 0;
};
struct TextureVertexEntry {
    std::int32_t number = 0;
    float s = 0, t = 0;
};
struct TextureFaceEntry {
    std::int32_t number = 0, t1 = 0, t2 = 0, t3 = 0;
};

// The four patterns:
//   vertex          "%d %f %f %f"
//   face            "%d: A: %d B: %d C: %d AB: %d BC: %d CA: %d"
//   texture vertex  "%d %f %f"
//   texture face    "%d %d %d %d"
[[gnu::always_inline]] inline EntryMatch parse_vertex(const char* value, VertexEntry& e);
[[gnu::always_inline]] inline EntryMatch parse_face(const char* value, FaceEntry& e);
[[gnu::always_inline]] inline EntryMatch parse_texture_vertex(const char* value, TextureVertexEntry& e);
[[gnu::always_inline]] inline EntryMatch parse_texture_face(const char* value, TextureFaceEntry& e);

// ---------------------------------------------------------------------------
// Inline, always: they run for every entry, and each list reader has two
// loops (list_readers.cpp) that would otherwise share one out-of-line copy.

// Why a number element failed at `p` (where its white space starts).
[[gnu::cold]] inline StopReason number_failure(const char* p, bool integer) {
    const char* s = skip_space(p);
    if (*s == '\0') return StopReason::missing_field;
    take_sign(s);
    // An integer's digits that did not convert can only be too many.
    return integer && is_digit(*s) ? StopReason::number_beyond_32_bits : StopReason::unexpected_text;
}

// Why a literal stretch failed at `p`, on its character `expected`, right
// after `after_number` (the stretch's first character follows a conversion).
[[gnu::cold]] inline StopReason literal_failure(const char* p, char expected, bool after_number) {
    if (expected == ':' && after_number)
        return *skip_space(p) == ':' ? StopReason::blank_before_colon : StopReason::no_colon;
    if (*skip_space(p) == '\0') return StopReason::missing_field;
    return expected == ':' ? StopReason::no_colon : StopReason::unexpected_text;
}

// The elements of a pattern, each advancing past what it matched.
class EntryScan {
public:
    explicit EntryScan(const char* value) : start_(value), p_(value) {}

    bool integer(std::int32_t& out) {
        if (scan_integer(p_, out)) [[likely]] {
            ++assigned_;
            return true;
        }
        reason_ = number_failure(p_, true);
        return false;
    }
    bool real(float& out) {
        if (scan_real(p_, out)) [[likely]] {
            ++assigned_;
            return true;
        }
        reason_ = number_failure(p_, false);
        return false;
    }
    // A literal stretch of the pattern, blanks and characters; it follows a
    // conversion in every pattern.
    template <std::size_t N>
    [[gnu::always_inline]] bool literal(const char (&text)[N]) {
        for (std::size_t i = 0; i + 1 < N; ++i) {
            if (text[i] == ' ') {
                p_ = skip_space(p_);
            } else if (*p_ == text[i]) {
                ++p_;
            } else [[unlikely]] {
                reason_ = literal_failure(p_, text[i], i == 0);
                return false;
            }
        }
        return true;
    }

    EntryMatch result() const { return {assigned_, reason_, static_cast<std::uint32_t>(p_ - start_)}; }

private:
    const char* start_;
    const char* p_;
    std::int32_t assigned_ = 0;
    StopReason reason_ = StopReason::none;
};

// The blank between two conversions is left out below: "%d" and "%f" skip
// white space themselves, so it matches nothing they would not.

[[gnu::always_inline]] inline EntryMatch parse_vertex(const char* value, VertexEntry& e) {
    EntryScan s(value);
    (void)(s.integer(e.number) && s.real(e.x) && s.real(e.y) && s.real(e.z));
    return s.result();
}

[[gnu::always_inline]] inline EntryMatch parse_face(const char* value, FaceEntry& e) {
    EntryScan s(value);
    (void)(s.integer(e.number) && s.literal(": A:") && s.integer(e.a) && s.literal(" B:") && s.integer(e.b) &&
           s.literal(" C:") && s.integer(e.c) && s.literal(" AB:") && s.integer(e.ab) && s.literal(" BC:") &&
           s.integer(e.bc) && s.literal(" CA:") && s.integer(e.ca));
    return s.result();
}

[[gnu::always_inline]] inline EntryMatch parse_texture_vertex(const char* value, TextureVertexEntry& e) {
    EntryScan s(value);
    (void)(s.integer(e.number) && s.real(e.s) && s.real(e.t));
    return s.result();
}

[[gnu::always_inline]] inline EntryMatch parse_texture_face(const char* value, TextureFaceEntry& e) {
    EntryScan s(value);
    (void)(s.integer(e.number) && s.integer(e.t1) && s.integer(e.t2) && s.integer(e.t3));
    return s.result();
}

}  // namespace facetor::ase
