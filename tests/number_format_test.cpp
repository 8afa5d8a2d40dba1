// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "text/number_format.hpp"

namespace {

using namespace facetor::text;

std::string fixed6(float v) {
    char buf[max_fixed6_chars];
    return std::string(buf, format_fixed6(buf, v));
}

std::string decimal(std::int32_t v) {
    char buf[max_int_chars];
    return std::string(buf, format_int(buf, v));
}

float from_bits(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

struct FloatCase {
    float value;
    const char* text;
};

TEST(NumberFormat, FloatsRenderTheirExactValueWithSixDecimals) {
    const FloatCase cases[] = {
        {0.0f, "0.000000"},
        {-0.0f, "0.000000"},         // a zero never shows its sign
        {-0.0000001f, "-0.000000"},  // any other negative keeps it
        {0.1f, "0.100000"},
        {0.9999999f, "1.000000"},      // 0.99999988079... rounds up
        {123456.7f, "123456.703125"},  // the float's digits, not the text's
        {-0.25f, "-0.250000"},
        {1.5f, "1.500000"},
        {-21.456f, "-21.455999"},
        {0.0078125f, "0.007812"},  // exactly halfway: ties go to even
        {0.0234375f, "0.023438"},  // exactly halfway, the other way
        {16777216.0f, "16777216.000000"},
        {std::numeric_limits<float>::max(), "340282346638528859811704183484516925440.000000"},
        {-std::numeric_limits<float>::max(), "-340282346638528859811704183484516925440.000000"},
        {std::numeric_limits<float>::denorm_min(), "0.000000"},
        {-std::numeric_limits<float>::denorm_min(), "-0.000000"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(fixed6(c.value), c.text) << "bits " << std::hexfloat << c.value;
}

TEST(NumberFormat, NanIsWrittenAsNanWithItsSign) {
    EXPECT_EQ(fixed6(from_bits(0x7fc00000u)), "nan");
    EXPECT_EQ(fixed6(from_bits(0xffc00000u)), "-nan");
}

TEST(NumberFormat, LongestFloatFitsTheAdvertisedBound) {
    EXPECT_LE(fixed6(-std::numeric_limits<float>::max()).size(), max_fixed6_chars);
}

TEST(NumberFormat, IntegersAtNaturalWidth) {
    EXPECT_EQ(decimal(0), "0");
    EXPECT_EQ(decimal(-1), "-1");
    EXPECT_EQ(decimal(42), "42");
    EXPECT_EQ(decimal(std::numeric_limits<std::int32_t>::max()), "2147483647");
    EXPECT_EQ(decimal(std::numeric_limits<std::int32_t>::min()), "-2147483648");
}

}  // namespace

namespace {

// The memo must give format_fixed6's bytes whatever it holds: values that
// share a slot and evict each other, values met again after eviction, zeros
// of both signs (+0 is what every slot starts with), renderings too long to
// keep, infinities and NaNs.
TEST(NumberFormat, MemoWritesWhatTheFormatterWrites) {
    std::vector<float> values = {0.0f,          -0.0f,
                                 0.5f,          -0.5f,
                                 1e20f,         -3.4e38f,
                                 123456789.0f,  std::numeric_limits<float>::infinity(),
                                 std::nanf(""), std::numeric_limits<float>::denorm_min()};
    std::mt19937 rng(11);
    for (int i = 0; i < 20000; ++i) values.push_back(static_cast<float>(rng() % 4096) / 4096.0f);  // texture-like
    for (int i = 0; i < 20000; ++i) values.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(rng())));
    static facetor::text::Fixed6Memo memo;  // 192 KiB
    int long_renderings = 0;
    for (int round = 0; round < 3; ++round) {  // later rounds meet values after their slots changed
        for (float v : values) {
            char expected[facetor::text::max_fixed6_chars], got[facetor::text::max_fixed6_chars];
            const std::string want(expected, facetor::text::format_fixed6(expected, v));
            const std::string have(got, memo.format(got, v));
            ASSERT_EQ(have, want) << std::bit_cast<std::uint32_t>(v);
            long_renderings += want.size() > 16;
        }
        std::shuffle(values.begin(), values.end(), rng);
    }
    EXPECT_GT(long_renderings, 0);  // the case that is never kept was met
}

}  // namespace

namespace {

// What the C library's printf("%f") writes for a float, with the one
// difference the converter has on purpose: a zero never shows its sign.
std::string printf_fixed6(float v) {
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "%f", static_cast<double>(v == 0.0f ? 0.0f : v));
    return std::string(buf, static_cast<std::size_t>(n));
}

// The sampled form of the exhaustive check (tests/exhaustive_fixed6.cpp),
// small enough for every run of the suite: the floats where a rendering
// is most easily off by one in the sixth decimal.
//  - Around every boundary of the six-decimal grid from 0 to 2 (and a
//    sample of them up to 16, above which a float's step is at least 2^-20
//    and the boundaries thin out): the float nearest to each midpoint
//    (k + 1/2) * 10^-6 and its two neighbours, on both sides of zero.
//  - The neighbours of every power of ten that a float can hold.
//  - Random bit patterns.
TEST(NumberFormat, FloatsAgreeWithPrintfWhereRoundingIsClosest) {
    std::vector<float> values;
    auto around = [&values](float f) {
        const float below = std::nextafter(f, -std::numeric_limits<float>::infinity());
        const float above = std::nextafter(f, std::numeric_limits<float>::infinity());
        for (float v : {below, f, above}) {
            values.push_back(v);
            values.push_back(-v);
        }
    };
    for (std::uint32_t k = 0; k < 2000000; ++k) around(static_cast<float>((k + 0.5) * 1e-6));
    std::mt19937 rng(20261224);
    for (int i = 0; i < 100000; ++i)
        around(static_cast<float>((2000000.5 + static_cast<double>(rng() % 14000000)) * 1e-6));
    for (int p = -45; p <= 38; ++p) {
        float f = static_cast<float>(std::pow(10.0, p));
        for (int step = 0; step < 3; ++step) f = std::nextafter(f, 0.0f);
        for (int step = 0; step < 7; ++step, f = std::nextafter(f, std::numeric_limits<float>::infinity())) around(f);
    }
    for (int i = 0; i < 300000; ++i) {
        const float v = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
        if (std::isfinite(v)) values.push_back(v);
    }
    std::size_t mismatches = 0;
    for (float v : values) {
        const std::string want = printf_fixed6(v);
        const std::string have = fixed6(v);
        if (have != want && ++mismatches <= 10)
            ADD_FAILURE() << "bits 0x" << std::hex << std::bit_cast<std::uint32_t>(v) << ": " << have << " != printf's "
                          << want;
    }
    EXPECT_EQ(mismatches, 0u) << "of " << values.size() << " floats";
    EXPECT_GT(values.size(), 12000000u);  // the sample is what it claims to be
}

}  // namespace
