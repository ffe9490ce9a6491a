/*
 * Checks the last steps on the output, the DC blocker and the volume gain, by running short
 * buffers through them in place. The blocker carries history between calls and flips the context's
 * denormal guard once per frame, so its tests cover slicing, reset and guard parity. Volume keeps
 * no state and depends just on its parameter, so its tests cover the gain curve and the slice
 * bounds.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/dc_blocker.h"
#include "engine/numeric.h"
#include "engine/volume.h"

namespace veltrane {
namespace {

constexpr float kSixDecimals = 6e-7f;
constexpr float kFourDecimals = 1e-4f;

// The context points at this array, so a test changes a parameter by writing to params. The array
// starts at zero, which for the volume means silence.
struct OutputStageTest : ::testing::Test {
    std::array<float, kProgramParamCount> params{};
    EngineContext ctx;

    OutputStageTest() { ctx.liveParams = params.data(); }
};

// ---------------------------------------------------------------------------
// DC blocker

TEST_F(OutputStageTest, StepResponseDecaysByThePole) {
    // A step of 1 comes out as 1, k, k^2, ...: k = 1 - 2 pi 80 / rate.
    struct Row {
        float rate, k;
    };
    const Row rows[] = {{44100.0f, 0.988602f}, {48000.0f, 0.989528f}, {96000.0f, 0.994764f}};
    for (const Row& r : rows) {
        // The rate is set before the blocker is built, and each rate gets its own blocker with an
        // empty history. At 44100 the pole is 1 - 502.65 / 44100 = 0.988602.
        ctx.sampleRate = r.rate;
        DcBlocker dc{ctx};
        EXPECT_NEAR(dc.pole(), r.k, kSixDecimals) << r.rate;
        std::vector<float> l(200, 1.0f), rr(200, -0.5f);
        dc.removeDcOffset(l.data(), rr.data(), 0, 200);
        EXPECT_NEAR(l[0], 1.0f, kSixDecimals);
        EXPECT_NEAR(rr[0], -0.5f, kSixDecimals);
        // The ratio of neighbouring frames is the pole whatever the height or sign of the step, so
        // one figure serves both channels. By frame 49 the output is still above half its start,
        // large enough for a precise ratio.
        for (size_t i = 1; i < 50; ++i) {
            EXPECT_NEAR(l[i] / l[i - 1], r.k, kSixDecimals) << r.rate << " frame " << i;
            EXPECT_NEAR(rr[i] / rr[i - 1], r.k, kSixDecimals) << r.rate << " frame " << i;
        }
    }
}

TEST_F(OutputStageTest, ConstantOffsetDecaysWithATwoMillisecondTimeConstant) {
    DcBlocker dc{ctx};
    std::vector<float> l(1000, 0.3f), r(1000, 0.3f);
    dc.removeDcOffset(l.data(), r.data(), 0, 1000);
    size_t n = 0;
    while (n < l.size() && l[n] > 0.3f / std::exp(1.0f)) ++n;
    // The loop stops at the first frame at or below 1/e of the step. With k = 0.988602 that is
    // frame 88, or about 2.0 ms.
    const double ms = 1000.0 * n / 44100.0;
    EXPECT_GT(ms, 1.8);
    EXPECT_LT(ms, 2.2);
    EXPECT_LT(std::fabs(l.back()), 1e-5f);  // ~11 time constants on
}

TEST_F(OutputStageTest, StateCarriesAcrossSlices) {
    std::vector<float> l(1000), r(1000);
    for (size_t i = 0; i < l.size(); ++i) {
        l[i] = 0.2f + 0.5f * std::sin(0.05f * i);
        r[i] = -0.4f + 0.3f * std::sin(0.011f * i);
    }
    std::vector<float> l1 = l, r1 = r, l2 = l, r2 = r;
    ctx.denormalGuard = kDenormalGuardStart;
    DcBlocker whole{ctx};
    whole.removeDcOffset(l1.data(), r1.data(), 0, 1000);
    // The guard goes back to the same start before the second run. The blocker flips it per frame,
    // so another starting sign could change low bits and fail the bytewise comparison.
    ctx.denormalGuard = kDenormalGuardStart;
    DcBlocker sliced{ctx};
    // Slices of 440, 440 and 120 frames; the last is cut short to end at frame 1000.
    for (uint32_t first = 0; first < 1000; first += 440)
        sliced.removeDcOffset(l2.data(), r2.data(), first, std::min<uint32_t>(440, 1000 - first));
    EXPECT_EQ(std::memcmp(l1.data(), l2.data(), l1.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(r1.data(), r2.data(), r1.size() * sizeof(float)), 0);
}

TEST_F(OutputStageTest, ResetForgetsThePreviousFrames) {
    DcBlocker dc{ctx};
    std::vector<float> l(100, 0.7f), r(100, 0.7f);
    dc.removeDcOffset(l.data(), r.data(), 0, 100);
    dc.reset();
    // The new frame repeats the old level on the left and inverts it on the right. With the
    // history kept, the left would see no step and the right one of -1.4, so both channels reveal
    // a reset that did not happen.
    std::vector<float> l2(1, 0.7f), r2(1, -0.7f);
    dc.removeDcOffset(l2.data(), r2.data(), 0, 1);
    EXPECT_NEAR(l2[0], 0.7f, kSixDecimals);  // a fresh step again
    EXPECT_NEAR(r2[0], -0.7f, kSixDecimals);
}

TEST_F(OutputStageTest, DcBlockerRendersOnlyTheSliceAndFlipsTheGuardPerFrame) {
    DcBlocker dc{ctx};
    std::vector<float> l(64, 0.25f), r(64, -0.25f);
    const float guard = ctx.guard();
    // Frames 16 to 48 are processed. The odd count matters: after an even number of flips the
    // guard would be back at its old sign, and the last check could not show that it moved.
    dc.removeDcOffset(l.data(), r.data(), 16, 33);
    for (size_t i = 0; i < 64; ++i) {
        if (i >= 16 && i < 49) continue;
        EXPECT_EQ(l[i], 0.25f) << i;
        EXPECT_EQ(r[i], -0.25f) << i;
    }
    EXPECT_NEAR(l[16], 0.25f, kSixDecimals);
    EXPECT_EQ(ctx.guard(), -guard);  // 33 flips
}

// ---------------------------------------------------------------------------
// Volume

TEST_F(OutputStageTest, VolumeGains) {
    // Up to 0.5 the gain equals Vol. Above that the figures follow 0.5 + 5.5 * responseCurve(2 Vol
    // - 1): at 1.0 this is 0.5 + 5.5 * 0.997727 = 5.9875, and at 0.75 the curve adds only 0.0844.
    struct Row {
        float vol, gain;
    };
    const Row rows[] = {
        {0.0f, 0.0f},
        {0.25f, 0.25f},
        {0.5f, 0.5f},
        {0.6f, 0.5057f},
        {0.75f, 0.5844f},
        // 1.539 belongs to an exact 0.9: the float 0.9 gives the argument
        // 0.79999995, which reads responseTable one entry lower (3275, not 3276).
        {0.9f, 1.5369f},
        {0.90002f, 1.5390f},
        {1.0f, 5.9875f},  // about +15.5 dB
    };
    for (const Row& row : rows) {
        params[kVol] = row.vol;
        EXPECT_NEAR(Volume::gainFor(row.vol), row.gain, kFourDecimals) << "Vol " << row.vol;
        Volume volume{ctx};
        std::vector<float> l(8, 1.0f), r(8, -1.0f);  // full scale: nothing limits the result
        volume.applyVolume(l.data(), r.data(), 0, 8);
        for (size_t i = 0; i < 8; ++i) {
            EXPECT_NEAR(l[i], row.gain, kFourDecimals) << "Vol " << row.vol;
            EXPECT_NEAR(r[i], -row.gain, kFourDecimals) << "Vol " << row.vol;
        }
    }
}

// A gain of 0.25 on samples of 1 is exact in float, so equality can be tested directly. The 33
// frames are again an odd count, so a guard flipped per frame would end with the other sign.
TEST_F(OutputStageTest, VolumeTouchesOnlyTheSlice) {
    params[kVol] = 0.25f;
    Volume volume{ctx};
    std::vector<float> l(64, 1.0f), r(64, 1.0f);
    const float guard = ctx.guard();
    volume.applyVolume(l.data(), r.data(), 16, 33);
    for (size_t i = 0; i < 64; ++i) {
        const float expected = (i >= 16 && i < 49) ? 0.25f : 1.0f;
        EXPECT_EQ(l[i], expected) << i;
        EXPECT_EQ(r[i], expected) << i;
    }
    EXPECT_EQ(ctx.guard(), guard);  // no state, no guard
}

}  // namespace
}  // namespace veltrane
