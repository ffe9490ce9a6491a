/*
 * Checks modulation from the random generator up to feedback gain and pitch. Generator draws go
 * into the shape tables, effectLfo reads a table at a phase worked out from the slice index, and
 * applyRfFeedback takes the resulting LfoValue. The fixture wires one context to the tables and to
 * a plain parameter array, so a test sets a slice index and a few parameters and calls the
 * function directly. The effect phase needs no run-up, but feedback gain and vibrato are smoothed
 * from call to call, so their tests set the starting gain or begin with a new Vibrato.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "engine/modulation.h"
#include "engine/numeric.h"

namespace veltrane {
namespace {

// Figures quoted to six decimals.
constexpr float kSixDecimals = 6e-7f;
// Far below the 6e-7 tolerance, so a near-comparison with this value would also accept an exact
// zero; NoTableHoldsAnExactZero closes that gap.
constexpr float kGuard = 1e-20f;

// The context holds pointers into this object's own tables and parameters, which therefore have to
// live as long as it does. Parameters start at zero, and gtest builds a new fixture per test, so
// no setting leaks between tests.
struct ModulationTest : ::testing::Test {
    ParkMiller noise{1};
    ShapeTables shapes;
    std::array<float, kProgramParamCount> params{};
    EngineContext ctx;

    // The tables are built from a generator freshly seeded with 1. Drawing from it beforehand
    // would shift the noise table and break the figures expected in FirstNoiseEntries and in the
    // rate-zero rows.
    ModulationTest() {
        buildShapeTables(shapes, noise);
        ctx.shapes = &shapes;
        ctx.liveParams = params.data();
    }
};

// ---------------------------------------------------------------------------
// Park-Miller

TEST(ParkMillerTest, FirstDrawsFromSeedOneAreHalfTheStates) {
    // The state advances as s * 16807 mod 2147483647 and the draw is that state halved with
    // truncation, so the first draw is 16807 / 2 = 8403.
    ParkMiller pm(1);
    EXPECT_EQ(pm.next(), 16807u / 2);
    EXPECT_EQ(pm.next(), 282475249u / 2);
    EXPECT_EQ(pm.next(), 1622650073u / 2);
}

// The reference sequence uses a plain 64-bit modulo. Seeds 65535 and 65536 straddle the 16-bit
// boundary, and 2147483646 is the largest state below the modulus.
TEST(ParkMillerTest, DivisionFreeFoldMatchesTheModularProduct) {
    // Seeds at both ends of the generator's range exercise both folds.
    for (uint32_t seed : {1u, 2u, 65535u, 65536u, 1043618065u, 2147483646u}) {
        ParkMiller pm(seed);
        uint64_t s = seed;
        for (int i = 0; i < 20000; ++i) {
            // Needs 64 bits: a state near 2^31 times 16807 is about 3.6e13. The reference keeps
            // the full state and halves only the compared value, because a halved state would lose
            // its low bit and start another sequence.
            s = s * 16807u % 2147483647u;
            ASSERT_EQ(pm.next(), static_cast<uint32_t>(s / 2)) << "seed " << seed << " draw " << i;
        }
    }
}

// One long run from seed 1 pins the sequence to a known state, so an error shared by the generator
// and the reference loop above would still show up here.
TEST(ParkMillerTest, TenThousandthStateIsTheMinimalStandardCheckValue) {
    ParkMiller pm(1);
    uint32_t r = 0;
    for (int i = 0; i < 10000; ++i) r = pm.next();
    EXPECT_EQ(r, 1043618065u / 2);
}

// ---------------------------------------------------------------------------
// Shape tables

TEST_F(ModulationTest, FirstNoiseEntries) {
    // The figures equal the low 16 bits of successive draws divided by 65535. The first draw,
    // 8403, gives 0.128222; the second, 141237624, has low bits 7544 and gives 0.115114.
    const float expected[] = {0.128222f, 0.115114f, 0.837598f, 0.523766f};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(shapes[kNoise][i], expected[i], kSixDecimals) << "entry " << i;
}

// Samples are taken at the ends and on both sides of each jump, where an off-by-one would show.
// The half sine is sin(pi i / 4096), so entry 1024 is sin(pi / 4). Steps change every 256 entries:
// they drop by 0.11 from 0.99, reach 0.11 at block 8, then climb back to 0.88 in block 15.
TEST_F(ModulationTest, ShapeTableEntries) {
    struct Row {
        int table, index;
        float value;
    };
    const Row rows[] = {
        {kHalfSine, 0, kGuard},
        {kHalfSine, 1024, 0.707107f},
        {kHalfSine, 2048, 1.0f},
        {kHalfSine, 4095, 0.000767f},
        {kSquare, 0, 0.99f},
        {kSquare, 2047, 0.99f},
        {kSquare, 2048, kGuard},
        {kSquare, 4095, kGuard},
        {kRampUp, 0, kGuard},
        {kRampUp, 2048, 0.5f},
        {kRampUp, 4095, 4095.0f / 4096.0f},
        {kRampDown, 0, 1.0f},
        {kRampDown, 2048, 0.5f},
        {kRampDown, 4095, 1.0f / 4096.0f},
        // Block k rises from k/16 for 128 entries, then jumps down and falls.
        {kUpDown, 0, kGuard},
        {kUpDown, 127, 127.0f / 4096.0f},
        {kUpDown, 128, 1.0f - 128.0f / 4096.0f},
        {kUpDown, 255, 1.0f - 255.0f / 4096.0f},
        {kUpDown, 256, 1.0f / 16.0f},
        {kUpDown, 3968, 1.0f - 3968.0f / 4096.0f},
        {kSteps, 0, 0.99f},
        {kSteps, 255, 0.99f},
        {kSteps, 256, 0.88f},
        {kSteps, 8 * 256, 0.11f},
        {kSteps, 9 * 256, 0.22f},
        {kSteps, 4095, 0.88f},
    };
    for (const Row& r : rows)
        EXPECT_NEAR(shapes[r.table][r.index], r.value, kSixDecimals) << "table " << r.table << " entry " << r.index;
}

// Entries that would be zero hold the tiny guard value instead. The last check is an exact
// comparison, since the tolerance used for the other entries cannot tell 1e-20 from 0.
TEST_F(ModulationTest, NoTableHoldsAnExactZero) {
    for (int t = 0; t < kShapeTableCount; ++t)
        for (int i = 0; i < kShapeTableSize; ++i) ASSERT_NE(shapes[t][i], 0.0f) << "table " << t << " entry " << i;
    EXPECT_EQ(shapes[kSquare][3000], kDenormalGuardStart);
}

// ---------------------------------------------------------------------------
// Effect shapes and effectLfo

TEST(EffectShapeNamesTest, RowsStandAtTheirIndex) {
    // The printed number is the index plus one, and the second row lists the RF form of the name
    // seven places earlier. The RF tests rely on the same offset of 7.
    const char* const expected[kEffectShapeCount] = {
        "1. Sine",   "2. Rand",   "3. Sqre",   "4. Up",   "5. Down",   "6. UpDn",   "7. Step",
        "8. SineRF", "9. RandRF", "10.SqreRF", "11.UpRF", "12.DownRF", "13.UpDnRF", "14.StepRF",
    };
    for (int i = 0; i < kEffectShapeCount; ++i) EXPECT_STREQ(kEffectShapeNames[i], expected[i]) << "index " << i;
}

// A zero rate cancels the slice index, even at 0xFFFFFFFF, so the phase stays at 0 and the value
// is the table's first entry. Rows 7 to 13 repeat the values of 0 to 6 and differ in the rfMode
// flag.
TEST_F(ModulationTest, EveryShapeReadsItsEntryZeroAtRateZero) {
    struct Row {
        float shape;
        float value;
        bool rf;
    };
    const Row rows[] = {
        {0, kGuard, false},   {1, 0.128222f, false}, {2, 0.99f, false},     {3, kGuard, false},
        {4, 1.0f, false},     {5, kGuard, false},    {6, 0.99f, false},     {7, kGuard, true},
        {8, 0.128222f, true}, {9, 0.99f, true},      {10, kGuard, true},    {11, 1.0f, true},
        {12, kGuard, true},   {13, 0.99f, true},     {6.95f, kGuard, true},  // a rounding step below 7 still reads as 7
    };
    params[kEffRate] = 0.0f;
    for (uint32_t slice : {0u, 1u, 12345u, 0xFFFFFFFFu}) {
        ctx.sliceIndex = slice;
        for (const Row& r : rows) {
            params[kEffShape] = r.shape;
            LfoValue v = effectLfo(ctx, 2.0f);
            EXPECT_EQ(v.phase, 0) << "shape " << r.shape;
            EXPECT_NEAR(v.value, r.value, kSixDecimals) << "shape " << r.shape;
            EXPECT_EQ(v.rfMode, r.rf) << "shape " << r.shape;
        }
    }
}

// Shape n + 7 must match shape n exactly in phase and value, so only the flag may differ. Stepping
// the slice by 7 visits many phases at a moderate rate.
TEST_F(ModulationTest, RfShapesShareTheirPlainShapesWave) {
    params[kEffRate] = 0.3f;
    for (int n = 0; n < 7; ++n) {
        for (uint32_t slice = 0; slice < 200; slice += 7) {
            ctx.sliceIndex = slice;
            params[kEffShape] = static_cast<float>(n);
            LfoValue plain = effectLfo(ctx, 1.0f);
            params[kEffShape] = static_cast<float>(n + 7);
            LfoValue rf = effectLfo(ctx, 1.0f);
            ASSERT_EQ(plain.phase, rf.phase) << "shape " << n << " slice " << slice;
            ASSERT_EQ(plain.value, rf.value) << "shape " << n << " slice " << slice;
            ASSERT_FALSE(plain.rfMode);
            ASSERT_TRUE(rf.rfMode);
        }
    }
}

// The phase is trunc(slice * K * rateScale * responseCurve(rate)) modulo 4096. With rateScale 2
// and slice 5 the product is 5 * 2 * 409 * 0.997727 = 4080.7, hence 4080. At slice 101 with K =
// 40.9 it is 4121.5, which wraps to 25.
TEST_F(ModulationTest, PhaseStepsBySliceTimesRateConstant) {
    // responseCurve(1) = 0.997727; K is 4096 for the sine, 409 for square and
    // ramps, 40.9 for noise and steps.
    struct Row {
        float shape, scale;
        uint32_t slice;
        int phase;
    };
    const Row rows[] = {
        {0, 1, 1, 4086},   // trunc(4096 * 0.997727)
        {7, 1, 1, 4086},   // SineRF steps like the sine
        {2, 1, 10, 4080},  // trunc(10 * 409 * 0.997727)
        {3, 1, 10, 4080},  {4, 1, 10, 4080},   {5, 1, 10, 4080},
        {3, 2, 5, 4080},    // rateScale 2 halves the cycle
        {1, 1, 100, 4080},  // trunc(100 * 40.9 * 0.997727)
        {6, 1, 100, 4080}, {13, 1, 100, 4080}, {1, 1, 101, 4121 - 4096},
    };
    params[kEffRate] = 1.0f;
    for (const Row& r : rows) {
        params[kEffShape] = r.shape;
        ctx.sliceIndex = r.slice;
        LfoValue v = effectLfo(ctx, r.scale);
        EXPECT_EQ(v.phase, r.phase) << "shape " << r.shape << " slice " << r.slice;
        // Modulo 7 folds the RF shapes 7 and 13 onto tables 0 and 6. Exact equality holds because
        // the value is the table entry at the phase, without interpolation.
        EXPECT_EQ(v.value, shapes[static_cast<int>(r.shape) % 7][r.phase]);
    }
}

// One slice advances the sine by 4096 * 0.997727 = 4086.7 entries. Truncating both phases makes
// the observed difference either 4086 or 4087.
TEST_F(ModulationTest, PhaseKeepsCyclingLateInTheClock) {
    // 32-bit products would overflow here and freeze or scramble the phase.
    params[kEffRate] = 1.0f;
    params[kEffShape] = 0.0f;
    for (uint32_t slice = 0xFFFFF000u; slice < 0xFFFFF100u; ++slice) {
        ctx.sliceIndex = slice;
        int a = effectLfo(ctx, 1.0f).phase;
        ctx.sliceIndex = slice + 1;
        int b = effectLfo(ctx, 1.0f).phase;
        ASSERT_GE(a, 0);
        ASSERT_LT(a, kShapeTableSize);
        // Adding the table size before the modulo keeps the difference positive when the phase has
        // wrapped between the two slices.
        int step = (b - a + kShapeTableSize) % kShapeTableSize;
        ASSERT_TRUE(step == 4086 || step == 4087) << "slice " << slice << " step " << step;
    }
}

TEST_F(ModulationTest, UnreadableShapeOrRateFallsBackToTheSine) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    ctx.sliceIndex = 777;
    for (float shape : {nan, inf, -inf, 1e30f, -1e30f, -3.0f, 40.0f}) {
        for (float rate : {nan, inf, -inf, 5.0f, -1.0f, 0.5f}) {
            params[kEffShape] = shape;
            params[kEffRate] = rate;
            LfoValue v = effectLfo(ctx, 2.0f);
            ASSERT_GE(v.phase, 0) << shape << " " << rate;
            ASSERT_LT(v.phase, kShapeTableSize) << shape << " " << rate;
            ASSERT_EQ(v.value, shapes[kHalfSine][v.phase]) << shape << " " << rate;
        }
    }
}

// ---------------------------------------------------------------------------
// rfMode feedback

TEST_F(ModulationTest, FeedbackGainWithoutRfModeIsTheFeedback) {
    // Phase 1500 would pull toward the complement in rfMode. With the flag off the result is
    // exactly 0.8, so neither the phase nor the earlier gain of 0.3 may count.
    ctx.feedbackGain = 0.3f;
    applyRfFeedback(ctx, 0.8f, LfoValue{0.5f, 1500, false});
    EXPECT_EQ(ctx.feedbackGain, 0.8f);
}

// The quarters of the cycle alternate between F and 1 - F as target, and each call moves the gain
// half the way there. The rows sit on both sides of the quarter boundaries; at 1024, 2048 and 3072
// exactly, the gain is left as it was.
TEST_F(ModulationTest, RfModeSwingsHalfwayTowardFOrItsComplement) {
    const float F = 0.9f, start = 0.3f;
    const float towardF = 0.5f * F + 0.5f * start;               // 0.6
    const float towardOther = 0.5f * (1.0f - F) + 0.5f * start;  // 0.2
    struct Row {
        int phase;
        float gain;
    };
    const Row rows[] = {
        {0, towardF},    {1023, towardF}, {1024, start}, {1025, towardOther}, {2047, towardOther}, {2048, start},
        {2049, towardF}, {3071, towardF}, {3072, start}, {3073, towardOther}, {4095, towardOther},
    };
    for (const Row& r : rows) {
        // The gain is both input and output of the smoothing, so it has to be put back before each
        // row or the rows would build on one another.
        ctx.feedbackGain = start;
        applyRfFeedback(ctx, F, LfoValue{0.5f, r.phase, true});
        EXPECT_NEAR(ctx.feedbackGain, r.gain, 1e-6f) << "phase " << r.phase;
    }
}

// Each call halves the distance to the target, so after 30 calls about 1e-9 of it is left. Phase
// 100 aims at 0.7; phase 1500 lies in the second quarter and aims at 1 - 0.7 = 0.3.
TEST_F(ModulationTest, RfModeConvergesOnTheTargetOverSlices) {
    ctx.feedbackGain = 0.0f;
    for (int i = 0; i < 30; ++i) applyRfFeedback(ctx, 0.7f, LfoValue{0.5f, 100, true});
    EXPECT_NEAR(ctx.feedbackGain, 0.7f, 1e-6f);
    for (int i = 0; i < 30; ++i) applyRfFeedback(ctx, 0.7f, LfoValue{0.5f, 1500, true});
    EXPECT_NEAR(ctx.feedbackGain, 0.3f, 1e-6f);
}

// ---------------------------------------------------------------------------
// Vibrato

// Semitones after enough slices for the smoother to settle at a constant phase.
float settledVibrato(Vibrato& vib, const EngineContext& ctx) {
    // Each call keeps 0.7 of the smoother's old value, and 0.7^100 is about 3e-16, so the starting
    // state no longer matters.
    float v = 0.0f;
    for (int i = 0; i < 100; ++i) v = vib.step(ctx);
    return v;
}

// Settled semitones are 2 * (depth + wheel) * raw. Depth and wheel add without a cap at 1: both at
// 1 give 2 * 2 * -0.5 = -2. A new Vibrato per row keeps one row's smoothing out of the next.
TEST_F(ModulationTest, VibratoAtRateZeroIsASteadyOffset) {
    // Rate 0 holds the phase at 0, where raw = 1e-20 - 0.5.
    struct Row {
        float depth, wheel, semitones;
    };
    const Row rows[] = {
        {1.0f, 0.0f, -1.0f}, {0.0f, 1.0f, -1.0f},  // the wheel alone still gives vibrato
        {1.0f, 1.0f, -2.0f}, {0.5f, 0.0f, -0.5f}, {0.0f, 0.0f, 0.0f},
    };
    params[kLfoRate] = 0.0f;
    for (const Row& r : rows) {
        params[kLfoDepth] = r.depth;
        ctx.modWheel = r.wheel;
        ctx.sliceIndex = 999;
        Vibrato vib;
        EXPECT_NEAR(settledVibrato(vib, ctx), r.semitones, 1e-5f) << r.depth << " " << r.wheel;
    }
}

// From an empty smoother the first call reaches 0.3 of the target and the second 0.7 * 0.3 + 0.3 =
// 0.51, giving -0.3 and then -0.51 semitones.
TEST_F(ModulationTest, VibratoSmootherTakesThreeTenthsPerCall) {
    params[kLfoRate] = 0.0f;
    params[kLfoDepth] = 1.0f;
    Vibrato vib;
    EXPECT_NEAR(vib.step(ctx), 2.0f * 0.3f * -0.5f, 1e-6f);
    EXPECT_NEAR(vib.step(ctx), 2.0f * (0.7f * 0.3f + 0.3f) * -0.5f, 1e-6f);
}

TEST_F(ModulationTest, VibratoAtFullRateCyclesEveryTenSlices) {
    params[kLfoRate] = 1.0f;
    params[kLfoDepth] = 1.0f;
    params[kEffShape] = 5.0f;  // the pitch modulator ignores EffShape
    Vibrato vib;
    std::array<float, 60> seq{};
    for (uint32_t s = 0; s < seq.size(); ++s) {
        ctx.sliceIndex = s;
        seq[s] = vib.step(ctx);
    }
    float lo = seq[30], hi = seq[30];
    // The first 30 slices are skipped to let the smoother's start fade to 0.7^30, about 2e-5.
    // Comparing slices 30 to 49 with those ten later is why the sequence has 60 entries.
    for (size_t s = 30; s < 50; ++s) {
        EXPECT_NEAR(seq[s + 10], seq[s], 1e-5f) << "slice " << s;
        lo = std::min(lo, seq[s]);
        hi = std::max(hi, seq[s]);
    }
    EXPECT_GT(hi - lo, 0.5f);  // a real swing, not a constant
    EXPECT_LT(hi, 1.0f);
    EXPECT_GT(lo, -1.0f);
}

}  // namespace
}  // namespace veltrane
