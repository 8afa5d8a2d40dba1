// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <charconv>
#include <limits>
#include <random>
#include <string>

#include "ase/entry_patterns.hpp"

namespace {

using namespace facetor::ase;

// Checks how numbers and whole entry lines are read from text, from the single scanners up to
// complete patterns. scan_real and scan_integer get a position and an end, report success, and
// move the position past what they took. match_entry takes its pattern as a template argument,
// fills an EntryFields and returns how many fields it assigned before stopping. count_from_text is
// the lenient reader, which gives a number for any text in its table. A last test compares
// scan_real with std::from_chars on many generated texts.
constexpr float inf = std::numeric_limits<float>::infinity();

// When ok is false, value and used are placeholders that the test does not look at. Leading blanks
// count as taken, so "  7" uses 3 characters.
struct RealCase {
    const char* text;
    bool ok;
    float value;
    std::size_t used;  // characters taken
};

// Out-of-range values still succeed: too large gives infinity, too small gives zero. The size is
// judged on the whole number, not on the exponent alone: "0.0001e50" is 1e46 and overflows, while
// "0.000001e-40" is 1e-46, less than half the smallest float, and becomes 0. An incomplete
// exponent is given back, so "1e+" takes just the "1".
TEST(EntryPatterns, RealGrammar) {
    const RealCase cases[] = {
        {"-21.4560", true, -21.456f, 8},
        {"  7", true, 7.0f, 3},
        {"+3", true, 3.0f, 2},
        {".5", true, 0.5f, 2},
        {"5.", true, 5.0f, 2},
        {"1.5E2", true, 150.0f, 5},
        {"-6.50232e-08", true, -6.50232e-08f, 12},
        {"1e", true, 1.0f, 1},  // an exponent needs digits
        {"1e+", true, 1.0f, 1},
        {"1.#INF", true, 1.0f, 2},  // reads as its leading number
        {"-1.#IND", true, -1.0f, 3},
        {"0x10", true, 0.0f, 1},  // no hexadecimal floats
        {"1e39", true, inf, 4},
        {"-1e39", true, -inf, 5},
        {"3.4028236e38", true, inf, 12},
        {"0.0001e50", true, inf, 9},
        {"1e-45", true, std::numeric_limits<float>::denorm_min(), 5},
        {"1e-50", true, 0.0f, 5},
        {"0.000001e-40", true, 0.0f, 12},
        {"inf", false, 0, 0},
        {"nan", false, 0, 0},
        {"-nan(ind)", false, 0, 0},
        {"-", false, 0, 0},
        {".", false, 0, 0},
        {"", false, 0, 0},
        {"e5", false, 0, 0},
    };
    for (const auto& c : cases) {
        const char* p = c.text;
        float out = -99;
        EXPECT_EQ(scan_real(p, c.text + std::strlen(c.text), out), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(out, c.value) << c.text;
        // -0.0f == 0.0f holds, so comparing the values alone would miss a lost minus sign.
        EXPECT_EQ(std::signbit(out), std::signbit(c.value)) << c.text;
        EXPECT_EQ(static_cast<std::size_t>(p - c.text), c.used) << c.text;
    }
}

TEST(EntryPatterns, MinusZeroAndTinyNegativesKeepTheirSign) {
    for (const char* text : {"-0.0000", "-0", "-1e-50", "-.0"}) {
        const char* p = text;
        // Starts at a nonzero, positive value, so a scan that reports success without storing
        // anything fails both checks below.
        float out = 1;
        ASSERT_TRUE(scan_real(p, text + std::strlen(text), out)) << text;
        EXPECT_EQ(out, 0.0f) << text;
        EXPECT_TRUE(std::signbit(out)) << text;
    }
}

// The first text is exactly 1 + 2^-24. The second adds 1e-26, far below the 2^-52 step between
// doubles near 1, so a double would hold the same tie for both and round both to 1.
TEST(EntryPatterns, RealIsTheNearestFloatOfTheDecimalText) {
    // Halfway between 1 and the next float (1 + 2^-23) rounds to even (1);
    // a hair above it rounds up.  A conversion through double could not see
    // the difference in the second case.
    struct {
        const char* text;
        float value;
    } cases[] = {{"1.00000005960464477539062500", 1.0f}, {"1.00000005960464477539062501", std::nextafter(1.0f, 2.0f)}};
    for (const auto& c : cases) {
        const char* p = c.text;
        float out = 0;
        ASSERT_TRUE(scan_real(p, c.text + std::strlen(c.text), out));
        EXPECT_EQ(out, c.value) << c.text;
    }
}

// Unlike a real, an integer out of range is a failure, not a clamped value. The minimum has no
// positive counterpart in 32 bits, so -2147483648 must pass while 2147483648 fails.
TEST(EntryPatterns, IntegerGrammarAndRange) {
    struct {
        const char* text;
        bool ok;
        std::int32_t value;
    } cases[] = {
        {"2147483647", true, 2147483647},
        {"-2147483648", true, std::numeric_limits<std::int32_t>::min()},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999999", false, 0},
        // Leading zeros are digits like any other: only the value counts.
        {"00000000000000000001", true, 1},
        {"-000000000000000000002147483648", true, std::numeric_limits<std::int32_t>::min()},
        {"000000000000000000002147483648", false, 0},
        {"0000000000000000000000000000000", true, 0},
        {"00000000012345678901", false, 0},
        {"+5", true, 5},
        {" \t007", true, 7},
        {"12abc", true, 12},
        {"-", false, 0},
        {"x1", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        const char* p = c.text;
        const char* const end = c.text + std::strlen(c.text);
        std::int32_t out = -99;
        EXPECT_EQ(scan_integer(p, end, out), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(out, c.value) << c.text;
            // strspn counts the leading run of blanks, signs and digits, which equals the scanned
            // length only while no case has a blank or sign after its number. A text like "5 6"
            // would need its own expected length.
            EXPECT_EQ(p, c.text + std::strspn(c.text, " \t+-0123456789")) << c.text;  // past all its digits
        }
    }
}

TEST(EntryPatterns, MatchCountsTheFieldsAssignedBeforeTheFirstFailure) {
    using Matcher = int (*)(std::string_view, EntryFields&);
    const Matcher vertex = match_entry<"%d %f %f %f">;
    const Matcher face = match_entry<"%d: A: %d B: %d C: %d AB: %d BC: %d CA: %d">;
    const Matcher tvert = match_entry<"%d %f %f">;
    const Matcher tface = match_entry<"%d %d %d %d">;
    const Matcher two_reals = match_entry<"%f %f">;
    const Matcher int_real = match_entry<"%d %f">;
    // The count includes the leading number. In "0: A: 1 B: 2 C: 0 *MESH_SMOOTHING 0" the four
    // values 0, 1, 2 and 0 are stored, then "AB:" meets "*" and matching stops at 4. "1.#INF 2 3"
    // gives 1: the first real takes "1." and the second finds "#".
    struct {
        const char* value;
        Matcher match;
        int assigned;
    } cases[] = {
        {"0 -21.4560 -20.0000 0.0000", vertex, 4},
        {"3:    A:    4 B:    5 C:    6 AB:    1 BC:    1 CA:    0\t *MESH_SMOOTHING 1", face, 7},
        {"0: A: 1 B: 2 C: 0 *MESH_SMOOTHING 0", face, 4},
        {"3 : A: 4 B: 5 C: 6 AB: 1 BC: 1 CA: 0", face, 1},  // the colon must follow directly
        {"0 A: 0 B: 1 C: 2", face, 1},                      // no colon at all
        {"0:A:1B:2C:3AB:4BC:5CA:6", face, 7},               // a blank matches an empty run
        {"2 0.2500 0.7500 0.0000", tvert, 3},
        {"3 2 0 1", tface, 4},
        {"1.#INF 2 3", two_reals, 1},
        {"", vertex, 0},
        {"    ", int_real, 0},
        {"5 1 2", vertex, 3},
        {"5 1 2 2147483648", tface, 3},
    };
    for (const auto& c : cases) {
        // New for each case, so no value is carried over from the match before.
        EntryFields f;
        EXPECT_EQ(c.match(c.value, f), c.assigned) << c.value;
    }
}

// Integers and reals go to separate arrays, each filled from index 0. In "%d %f %f" the first real
// is the second field of the pattern but lands in reals[0].
TEST(EntryPatterns, MatchFillsFieldsInPatternOrder) {
    EntryFields f;
    ASSERT_EQ(match_entry<"%d: A: %d B: %d C: %d AB: %d BC: %d CA: %d">("3: A: 4 B: 5 C: 6 AB: 1 BC: 0 CA: 1", f), 7);
    EXPECT_EQ(f.ints[0], 3);
    EXPECT_EQ(f.ints[1], 4);
    EXPECT_EQ(f.ints[3], 6);
    EXPECT_EQ(f.ints[5], 0);
    EXPECT_EQ(f.ints[6], 1);

    EntryFields g;
    // The trailing 9 has no field in the pattern and does not affect the count; a tab and a double
    // blank both match the single blank.
    ASSERT_EQ(match_entry<"%d %f %f">("7\t0.25  -0.5 9", g), 3);
    EXPECT_EQ(g.ints[0], 7);
    EXPECT_EQ(g.reals[0], 0.25f);
    EXPECT_EQ(g.reals[1], -0.5f);
    EXPECT_EQ(g.reals[2], 0.0f);  // not part of the pattern
}

// Where scan_integer fails, this still gives a number: 0 when the text does not start with one,
// and the nearest 32-bit limit on overflow. "99999999999" is refused there but gives 2147483647
// here.
TEST(EntryPatterns, CountTextReadsLikeAtoiAndSaturates) {
    struct {
        const char* text;
        std::int32_t count;
    } cases[] = {
        {"8", 8},
        {"  12", 12},
        {"+7", 7},
        {"3.9", 3},
        {"abc", 0},
        {"", 0},
        {"12  ", 12},
        {"-5", -5},
        {"\t\v9", 9},
        {"99999999999", 2147483647},
        {"-99999999999", std::numeric_limits<std::int32_t>::min()},
    };
    for (const auto& c : cases) EXPECT_EQ(count_from_text(c.text), c.count) << c.text;
}

}  // namespace

namespace {

// The short-text fast path must agree with a full decimal conversion on the
// texts exporters write: up to nine digits around a point, with exponents.
TEST(EntryPatterns, RealConversionAgreesWithFromCharsOnTypicalTexts) {
    // The fixed seed gives the same texts on every run, so a mismatch can be reproduced.
    std::mt19937 rng(7);
    char text[64];
    for (int i = 0; i < 200000; ++i) {
        const auto digits = static_cast<unsigned>(1 + rng() % 9);
        // May equal digits, in which case the loop never reaches it and no point is written. With
        // 3 digits, 0 gives ".427", 1 gives "4.27" and 3 gives "427".
        const auto point = static_cast<unsigned>(rng() % (digits + 1));
        std::string s;
        for (unsigned d = 0; d < digits; ++d) {
            if (d == point) s += '.';
            s += static_cast<char>('0' + rng() % 10);
        }
        if (rng() % 4 == 0) {
            s += 'e';
            // The exponent runs from -12 to 12. With at most nine digits, nonzero values stay
            // between 1e-21 and 1e21, well inside a float's range, so from_chars never reports out
            // of range, which would leave reference unset.
            s += std::to_string(static_cast<int>(rng() % 25) - 12);
        }
        std::snprintf(text, sizeof text, "%s", s.c_str());
        const char* p = text;
        float mine = 0, reference = 0;
        ASSERT_TRUE(scan_real(p, text + s.size(), mine)) << text;
        // from_chars skips no blanks and takes no leading plus sign, so the texts begin with a
        // digit or the point.
        std::from_chars(text, text + s.size(), reference);
        ASSERT_EQ(mine, reference) << text;
    }
}

}  // namespace
