/*
 * Checks the two numeric helpers, the response curve with its table and the fast floor. The table
 * is compared first with quoted figures and then with its generating rule, and the curve tests
 * take their expected values from that table, so a table error should be looked for first. The
 * floor tests cover the fast fixed-point range, its rounding margin, the edges where it ends and
 * inputs that do not fit an int.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/numeric.h"

namespace veltrane {
namespace {

// Figures quoted to six decimals.
constexpr float kSixDecimals = 6e-7f;

// The rule is (2^(12 i / 4096) - 1) / 4096. Entry 1024 is (2^3 - 1) / 4096 = 0.001709 and entry
// 2048 is 63 / 4096 = 0.015381.
TEST(ResponseTableTest, EntriesMatchTheQuotedFigures) {
    struct Row {
        int index;
        float value;
    };
    const Row rows[] = {{0, 0.0f},         {2, 0.000001f},    {100, 0.000055f}, {1024, 0.001709f},
                        {2048, 0.015381f}, {3072, 0.124756f}, {4095, 0.997727f}};
    for (const Row& r : rows) EXPECT_NEAR(responseTable[r.index], r.value, kSixDecimals) << "entry " << r.index;
}

TEST(ResponseTableTest, EveryEntryIsItsRuleRoundedToSixDecimals) {
    for (int i = 0; i < 4096; ++i) {
        double exact = (std::pow(2.0, 12.0 * i / 4096.0) - 1.0) / 4096.0;
        // The nearest float to a whole number of millionths, within half a
        // millionth of the rule.
        const double millionths = std::round(static_cast<double>(responseTable[i]) * 1e6);
        ASSERT_FLOAT_EQ(responseTable[i], static_cast<float>(millionths * 1e-6)) << "entry " << i;
        ASSERT_LE(std::fabs(millionths * 1e-6 - exact), 0.5e-6 + 1e-12) << "entry " << i;
    }
    // Equal neighbours are allowed: near entry 0 the rule grows by about 0.5e-6 per entry, less
    // than one millionth, so rounding makes some of them coincide.
    for (int i = 1; i < 4096; ++i) ASSERT_GE(responseTable[i], responseTable[i - 1]) << "entry " << i;
}

// The last entry is 0.997727, so the curve jumps to 1 just beyond an input of 1. The sign is
// applied after the lookup, which makes the negative rows mirror the positive ones.
TEST(ResponseCurveTest, TruncatesIntoTheTableAndSaturatesBeyondOne) {
    struct Row {
        float x;
        float expected;
    };
    const Row rows[] = {
        {0.0f, 0.0f},
        {0.5f, responseTable[2047]},  // trunc(0.5 * 4095) = 2047, not 2048
        {0.75f, responseTable[3071]},
        {1.0f, 0.997727f},
        {1.0001f, 1.0f},
        {-0.5f, -responseTable[2047]},
        {-1.0f, -0.997727f},
        {-1.0001f, -1.0f},
        {std::numeric_limits<float>::infinity(), 1.0f},
        {-std::numeric_limits<float>::infinity(), -1.0f},
    };
    for (const Row& r : rows) EXPECT_FLOAT_EQ(responseCurve(r.x), r.expected) << "x = " << r.x;
}

TEST(ResponseCurveTest, IsOddSymmetric) {
    for (float x = 0.0f; x <= 1.0f; x += 0.0137f) EXPECT_EQ(responseCurve(-x), -responseCurve(x)) << x;
}

TEST(ResponseCurveTest, NanReadsAsTheCentre) {
    EXPECT_EQ(responseCurve(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

// A plain cast truncates toward zero and would turn -0.25 into 0 instead of -1. The rows beyond
// 32768 lie outside what a signed 16.16 number can hold.
TEST(FloorToIntTest, RoundsTowardMinusInfinity) {
    struct Row {
        float x;
        int expected;
    };
    const Row rows[] = {
        {0.0f, 0},
        {0.25f, 0},
        {1.0f, 1},
        {1.5f, 1},
        {-0.25f, -1},
        {-1.0f, -1},
        {-1.5f, -2},
        {32767.0f, 32767},
        {32767.5f, 32767},
        {-32768.0f, -32768},
        {-32767.5f, -32768},
        {40000.75f, 40000},
        {-40000.25f, -40001},
        {1.0e6f, 1000000},
        {-1.0e6f, -1000000},
        {65535.5f, 65535},
        {-65536.5f, -65537},
    };
    for (const Row& r : rows) EXPECT_EQ(floorToInt(r.x), r.expected) << "x = " << r.x;
}

TEST(FloorToIntTest, FastPathRoundsToSixteenFractionBits) {
    // Within 2^-17 below a whole number the 16.16 rounding reaches that number.
    EXPECT_EQ(floorToInt(3.0f - 1.0e-6f), 3);
    // 1e-4 is about 6.6 units of 2^-16, too far from 3 to be rounded up, while 1e-6 is under a
    // tenth of a unit.
    EXPECT_EQ(floorToInt(3.0f - 1.0e-4f), 2);
    EXPECT_EQ(floorToInt(-3.0f - 1.0e-6f), -3);
}

// Going to 33000 on both sides crosses the limits at 32768, so both paths and the switch between
// them are compared with std::floor.
TEST(FloorToIntTest, MatchesFloorAcrossTheFastRangeEdges) {
    // Eighths are exact floats, far from the rounding margin below a whole number.
    for (int i = -33000 * 8; i <= 33000 * 8; ++i) {
        const float x = static_cast<float>(i) / 8.0f;
        ASSERT_EQ(floorToInt(x), static_cast<int>(std::floor(x))) << "x = " << x;
    }
}

// Casting NaN or an out-of-range float to int is undefined in C++, so these inputs need handling
// of their own. Huge values are only required to land near the matching end of the int range.
TEST(FloorToIntTest, NonFiniteAndHugeValuesStayDefined) {
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(floorToInt(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_GT(floorToInt(inf), 2000000000);
    EXPECT_LT(floorToInt(-inf), -2000000000);
    EXPECT_GT(floorToInt(3.0e38f), 2000000000);
    EXPECT_LT(floorToInt(-3.0e38f), -2000000000);
    EXPECT_EQ(floorToInt(1.0e9f), 1000000000);
}

}  // namespace
}  // namespace veltrane
