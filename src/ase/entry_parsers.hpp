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
// fails; text after the last element is ignored.  What a parser reports is
// how many conversions succeeded before that element, and where it stood:
// an entry is taken only when its fields are all assigned, and a watcher is
// told where the others stopped.
//
// A value must end with a NUL (the readers match NUL-terminated copies):
// that byte ends every number and matches no element.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ase/number_grammar.hpp"

namespace facetor::ase {

struct EntryMatch {
    int assigned = 0;      // conversions that succeeded
    std::size_t stop = 0;  // where matching ended in the value: past the pattern, or at the element that failed
};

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
inline EntryMatch parse_vertex(const char* value, VertexEntry& e);
inline EntryMatch parse_face(const char* value, FaceEntry& e);
inline EntryMatch parse_texture_vertex(const char* value, TextureVertexEntry& e);
inline EntryMatch parse_texture_face(const char* value, TextureFaceEntry& e);

// ---------------------------------------------------------------------------
// Inline: they run for every entry.

// The elements of a pattern, each advancing past what it matched.
class EntryScan {
public:
    explicit EntryScan(const char* value) : start_(value), p_(value) {}

    bool integer(std::int32_t& out) { return counted(scan_integer(p_, out)); }
    bool real(float& out) { return counted(scan_real(p_, out)); }
    // A literal stretch of the pattern, blanks and characters.
    template <std::size_t N>
    [[gnu::always_inline]] bool literal(const char (&text)[N]) {
        for (std::size_t i = 0; i + 1 < N; ++i) {
            if (text[i] == ' ') {
                p_ = skip_space(p_);
            } else if (*p_ == text[i]) {
                ++p_;
            } else {
                return false;
            }
        }
        return true;
    }

    EntryMatch result() const { return {assigned_, static_cast<std::size_t>(p_ - start_)}; }

private:
    bool counted(bool ok) {
        assigned_ += ok;
        return ok;
    }
    const char* start_;
    const char* p_;
    int assigned_ = 0;
};

// The blank between two conversions is left out below: "%d" and "%f" skip
// white space themselves, so it matches nothing they would not.

inline EntryMatch parse_vertex(const char* value, VertexEntry& e) {
    EntryScan s(value);
    (void)(s.integer(e.number) && s.real(e.x) && s.real(e.y) && s.real(e.z));
    return s.result();
}

inline EntryMatch parse_face(const char* value, FaceEntry& e) {
    EntryScan s(value);
    (void)(s.integer(e.number) && s.literal(": A:") && s.integer(e.a) && s.literal(" B:") && s.integer(e.b) &&
           s.literal(" C:") && s.integer(e.c) && s.literal(" AB:") && s.integer(e.ab) && s.literal(" BC:") &&
           s.integer(e.bc) && s.literal(" CA:") && s.integer(e.ca));
    return s.result();
}

inline EntryMatch parse_texture_vertex(const char* value, TextureVertexEntry& e) {
    EntryScan s(value);
    (void)(s.integer(e.number) && s.real(e.s) && s.real(e.t));
    return s.result();
}

inline EntryMatch parse_texture_face(const char* value, TextureFaceEntry& e) {
    EntryScan s(value);
    (void)(s.integer(e.number) && s.integer(e.t1) && s.integer(e.t2) && s.integer(e.t3));
    return s.result();
}

}  // namespace facetor::ase
