// SPDX-License-Identifier: MIT
// Locale-free number rendering shared by the console log and the SMF file.
//
// Both outputs use the same two renderings: a 32-bit integer at its natural
// width ("%d") and a 32-bit float widened to double in fixed notation with
// six decimals ("%f").  They are written here by hand instead of through
// printf so that neither the C locale nor a stdio call per number can change
// or slow down what reaches the files.
#pragma once

#include <cstddef>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace facetor::text {

// Upper bounds of one rendering, for callers that reserve buffer space.
// An int32 needs at most 11 characters ("-2147483648").  The largest finite
// float has 39 integer digits, so "-" + 39 + "." + 6 = 47.
inline constexpr std::size_t max_int_chars = 11;
inline constexpr std::size_t max_fixed6_chars = 48;

// Writes `value` in decimal at `out` and returns the end of what it wrote.
// Both functions may store scratch bytes up to their bound past the end
// they return: `out` must have room for max_int_chars / max_fixed6_chars.
inline char* format_int(char* out, std::int32_t value);

// Writes `value` with exactly six decimals at `out` and returns the end.
// The digits are those of the float's exact binary value, rounded to the
// nearest sixth decimal with ties to even.  A zero of either sign is written
// "0.000000": the sign of a zero is dropped, while every other negative value
// keeps its minus sign, also when all its digits round to zero.
// Infinities are written "inf" and "-inf", NaNs "nan" and "-nan".
char* format_fixed6(char* out, float value);

// ---------------------------------------------------------------------------
// Inline: integers are most of the numbers written, and nearly all are
// below a million.

namespace detail {

// A number below 1000 as one entry: its digits without leading zeros,
// padded to four bytes, and their count.
struct ShortNumber {
    char text[3];
    std::uint8_t length;
};
extern const std::array<ShortNumber, 1000> short_numbers;
extern const std::array<char, 3000> digit_triples;  // "000001002...999"

// The three digits of v < 1000, leading zeros included.
inline const char* triple(std::uint32_t v) { return digit_triples.data() + 3 * v; }

// Writes all four bytes of the entry (the fourth is scratch).
inline char* put_below_1000(char* out, std::uint32_t v) {
    const ShortNumber& e = short_numbers[v];
    std::memcpy(out, &e, 4);
    return out + e.length;
}
char* put_large(char* out, std::uint32_t v);  // any value, in groups of three; used from a million on

inline char* put_unsigned(char* out, std::uint32_t v) {
    if (v < 1000) return put_below_1000(out, v);
    if (v >= 1000000) return put_large(out, v);
    out = put_below_1000(out, v / 1000);
    std::memcpy(out, triple(v % 1000), 3);
    return out + 3;
}

}  // namespace detail

inline char* format_int(char* out, std::int32_t value) {
    auto v = static_cast<std::uint32_t>(value);
    if (value < 0) {
        *out++ = '-';
        v = 0u - v;  // also right for the smallest int32
    }
    return detail::put_unsigned(out, v);
}

// Remembers the renderings of the floats it formatted last, for a writer
// that writes the same values over and over (the SMF's texture values, each
// a copy of one of a few thousand table entries).  A direct-mapped table
// keyed by the float's exact bits: a hit is one fixed-size copy, a miss
// formats the value and takes its slot.  `format` writes exactly what
// format_fixed6 writes, with the same room needed at `out`.
class Fixed6Memo {
public:
    Fixed6Memo();
    char* format(char* out, float value) {
        const auto bits = std::bit_cast<std::uint32_t>(value);
        Slot& s = slots_[(bits * 0x9E3779B1u) >> (32 - slot_bits)];
        if (s.bits != bits || s.length == 0) return format_and_keep(out, value, s);
        std::memcpy(out, s.text, sizeof s.text);  // fixed size: a few moves, not a library call
        return out + s.length;
    }

private:
    static constexpr int slot_bits = 13;
    struct Slot {
        std::uint32_t bits = 0;
        std::uint32_t length = 0;  // 0: a rendering too long to keep, formatted each time
        char text[16] = {};
    };
    // A miss: formats `value` and keeps it in its slot `s`.
    char* format_and_keep(char* out, float value, Slot& s);
    Slot slots_[std::size_t{1} << slot_bits];
};

}  // namespace facetor::text
