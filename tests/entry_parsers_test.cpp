// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <charconv>
#include <limits>
#include <random>
#include <string>

#include "ase/entry_parsers.hpp"

namespace {

using namespace facetor::ase;

constexpr float inf = std::numeric_limits<float>::infinity();

struct RealCase {
    const char* text;
    bool ok;
    float value;
    std::size_t used;  // characters taken
};

TEST(EntryParsers, RealGrammar) {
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
        const std::string text = c.text;
        const char* p = text.data();
        float out = -99;
        EXPECT_EQ(scan_real(p, out), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(out, c.value) << c.text;
        EXPECT_EQ(std::signbit(out), std::signbit(c.value)) << c.text;
        EXPECT_EQ(static_cast<std::size_t>(p - text.data()), c.used) << c.text;
    }
}

TEST(EntryParsers, MinusZeroAndTinyNegativesKeepTheirSign) {
    for (const char* text : {"-0.0000", "-0", "-1e-50", "-.0"}) {
        const std::string value = text;
        const char* p = value.data();
        float out = 1;
        ASSERT_TRUE(scan_real(p, out)) << text;
        EXPECT_EQ(out, 0.0f) << text;
        EXPECT_TRUE(std::signbit(out)) << text;
    }
}

TEST(EntryParsers, RealIsTheNearestFloatOfTheDecimalText) {
    // Halfway between 1 and the next float (1 + 2^-23) rounds to even (1);
    // a hair above it rounds up.  A conversion through double could not see
    // the difference in the second case.
    struct {
        const char* text;
        float value;
    } cases[] = {{"1.00000005960464477539062500", 1.0f}, {"1.00000005960464477539062501", std::nextafter(1.0f, 2.0f)}};
    for (const auto& c : cases) {
        const std::string text = c.text;
        const char* p = text.data();
        float out = 0;
        ASSERT_TRUE(scan_real(p, out));
        EXPECT_EQ(out, c.value) << c.text;
    }
}

TEST(EntryParsers, IntegerGrammarAndRange) {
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
        // Digit runs of several lengths, and bytes just beside '0'..'9'.
        {"1234567", true, 1234567},
        {"12345678", true, 12345678},
        {"123456789", true, 123456789},
        {"87654321:", true, 87654321},
        {"5/", true, 5},
        {"123\xff\xff", true, 123},
        {"9\xfa"
         "5",
         true, 9},
        {"-0", true, 0},
        {"-", false, 0},
        {"x1", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        const std::string text = c.text;
        const char* p = text.data();
        std::int32_t out = -99;
        EXPECT_EQ(scan_integer(p, out), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(out, c.value) << c.text;
            EXPECT_EQ(p, text.data() + std::strspn(c.text, " \t+-0123456789")) << c.text;  // past all its digits
        }
    }
}

// Each parser through one signature: the fields it assigned, and where.
template <class Entry, EntryMatch (*Parse)(const char*, Entry&)>
EntryMatch parse_any(const char* value) {
    Entry e;
    return Parse(value, e);
}

TEST(EntryParsers, MatchCountsTheFieldsAssignedBeforeTheFirstFailure) {
    using Parser = EntryMatch (*)(const char*);
    const Parser vertex = parse_any<VertexEntry, parse_vertex>;
    const Parser face = parse_any<FaceEntry, parse_face>;
    const Parser tvert = parse_any<TextureVertexEntry, parse_texture_vertex>;
    const Parser tface = parse_any<TextureFaceEntry, parse_texture_face>;
    using R = StopReason;
    struct {
        const char* value;
        Parser parse;
        int assigned;
        std::uint32_t stop;  // where matching ended
        StopReason reason;   // and why
    } cases[] = {
        {"0 -21.4560 -20.0000 0.0000", vertex, 4, 26, R::none},
        {"3:    A:    4 B:    5 C:    6 AB:    1 BC:    1 CA:    0\t *MESH_SMOOTHING 1", face, 7, 56, R::none},
        {"0: A: 1 B: 2 C: 0 *MESH_SMOOTHING 0", face, 4, 18, R::unexpected_text},  // stops at the "*", past the blank
        {"0: A: 1 B: 2 C: 0", face, 4, 17, R::missing_field},                      // no corner pairs
        {"3 : A: 4 B: 5 C: 6 AB: 1 BC: 1 CA: 0", face, 1, 1, R::blank_before_colon},  // the colon must follow directly
        {"0 A: 0 B: 1 C: 2", face, 1, 1, R::no_colon},                                // no colon at all
        {"0", face, 1, 1, R::no_colon},
        {"0: A 0 B: 1 C: 2", face, 1, 4, R::no_colon},  // a colon of the pattern further on
        {"0: B: 1", face, 1, 3, R::unexpected_text},    // the letter after the blanks is wrong
        {"0: A:", face, 1, 5, R::missing_field},
        {"0:A:1B:2C:3AB:4BC:5CA:6", face, 7, 23, R::none},              // a blank matches an empty run
        {"0:\r\n\t\v\fA: 1 B: 2 C: 3", face, 4, 21, R::missing_field},  // every white space byte is a blank
        {"2 0.2500 0.7500 0.0000", tvert, 3, 15, R::none},
        {"3 2 0 1", tface, 4, 7, R::none},
        {"3 2 x 1", tface, 2, 3, R::unexpected_text},  // a failed conversion leaves the blanks before it
        {"", vertex, 0, 0, R::missing_field},
        {"    ", tface, 0, 0, R::missing_field},
        {"5 1 2", vertex, 3, 5, R::missing_field},
        {"5 1 2 2147483648", tface, 3, 5, R::number_beyond_32_bits},
        {"5 1 2 -2147483649", tface, 3, 5, R::number_beyond_32_bits},
        {"5 1 2 -2147483648", tface, 4, 17, R::none},
        {"4294967297 0 0 0", vertex, 0, 0, R::number_beyond_32_bits},
        {"1 2 - 3", vertex, 2, 3, R::unexpected_text},     // a sign alone is no number
        {"1.#INF 2 3", vertex, 1, 1, R::unexpected_text},  // "%d" reads the 1, and ".#" holds no digit for "%f"
    };
    for (const auto& c : cases) {
        const EntryMatch m = c.parse(c.value);
        EXPECT_EQ(m.assigned, c.assigned) << c.value;
        EXPECT_EQ(m.stop, c.stop) << c.value;
        EXPECT_EQ(m.reason, c.reason) << c.value << ": " << reason_word(m.reason);
    }
}

TEST(EntryParsers, FieldsAreNamedAndUnassignedOnesKeepTheirValues) {
    FaceEntry f;
    ASSERT_EQ(parse_face("3: A: 4 B: 5 C: 6 AB: 1 BC: 0 CA: 1", f).assigned, 7);
    EXPECT_EQ((std::array{f.number, f.a, f.b, f.c, f.ab, f.bc, f.ca}), (std::array{3, 4, 5, 6, 1, 0, 1}));

    FaceEntry short_face;  // an exporter that leaves out the corner pairs
    short_face.ab = short_face.bc = short_face.ca = 9;
    ASSERT_EQ(parse_face("3: A: 4 B: 5 C: 6", short_face).assigned, 4);
    EXPECT_EQ(short_face.ab, 9);
    EXPECT_EQ(short_face.ca, 9);

    TextureVertexEntry t;
    ASSERT_EQ(parse_texture_vertex("7\t0.25  -0.5 9", t).assigned, 3);
    EXPECT_EQ(t.number, 7);
    EXPECT_EQ(t.s, 0.25f);
    EXPECT_EQ(t.t, -0.5f);

    VertexEntry v;
    ASSERT_EQ(parse_vertex("-4 1e2 .5 -0", v).assigned, 4);
    EXPECT_EQ(v.number, -4);
    EXPECT_EQ(v.x, 100.0f);
    EXPECT_EQ(v.y, 0.5f);
    EXPECT_TRUE(std::signbit(v.z));

    TextureFaceEntry tf;
    ASSERT_EQ(parse_texture_face("+1 -2 003 4", tf).assigned, 4);
    EXPECT_EQ(tf.t1, -2);
    EXPECT_EQ(tf.t2, 3);
    EXPECT_EQ(tf.t3, 4);
}

TEST(EntryParsers, CountTextReadsLikeAtoiAndSaturates) {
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
// texts exporters write, and read them to their end: up to twenty digits
// around a point, with exponents.
TEST(EntryParsers, RealConversionAgreesWithFromCharsOnTypicalTexts) {
    std::mt19937 rng(7);
    char text[64] = {};
    for (int i = 0; i < 200000; ++i) {
        const auto digits = static_cast<unsigned>(1 + rng() % 20);
        const auto point = static_cast<unsigned>(rng() % (digits + 1));
        std::string s;
        for (unsigned d = 0; d < digits; ++d) {
            if (d == point) s += '.';
            s += static_cast<char>('0' + rng() % 10);
        }
        if (rng() % 4 == 0) {
            s += 'e';
            s += std::to_string(static_cast<int>(rng() % 25) - 12);
        }
        std::snprintf(text, sizeof text, "%s", s.c_str());
        const char* p = text;
        float mine = 0, reference = 0;
        ASSERT_TRUE(scan_real(p, mine)) << text;
        ASSERT_EQ(p, text + s.size()) << text;
        std::from_chars(text, text + s.size(), reference);
        ASSERT_EQ(mine, reference) << text;
    }
}

}  // namespace
