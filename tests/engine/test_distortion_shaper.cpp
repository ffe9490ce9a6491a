/*
 * Checks the distortion arithmetic on its own, then the same arithmetic as heard in a rendered
 * voice. Type values go through effectTypeIndex and usesDistortion, and single samples through
 * DistortionShaper::shape. The DistortionAmountTest cases set effect parameters on an engine
 * context and read the dry and amount values that distortionForSlice derives from them. The
 * DistortionReaderTest cases play a sine zone and compare whole renders, so they also cover which
 * reader the voice picks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>

#include "engine/distortion_shaper.h"
#include "support/signal_measure.h"
#include "support/zone_fixture.h"

namespace veltrane {
namespace {

using test::SineZone;
using test::VoiceRig;

TEST(EffectTypeIndexTest, ReadsWholeNumbersAndRejectsNonsense) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        float value;
        int index;
    };
    // The results fit adding 0.1 and truncating toward zero: 76.95 becomes 77.05 and gives 77,
    // 76.85 becomes 76.95 and gives 76. A finite negative value can yield an index other than -1,
    // as -3.0 yields -2, so callers must check the range.
    const Row rows[] = {{0.0f, 0},     {76.0f, 76}, {76.95f, 77},  {76.85f, 76},
                        {132.0f, 132}, {-0.5f, 0},  {-3.0f, -2},   {std::numeric_limits<float>::quiet_NaN(), -1},
                        {inf, -1},     {-inf, -1},  {1.0e30f, -1}, {-1.0e30f, -1}};
    for (const Row& r : rows) EXPECT_EQ(effectTypeIndex(r.value), r.index) << "EffType " << r.value;
    EXPECT_FALSE(usesDistortion(76));
    EXPECT_TRUE(usesDistortion(77));
    EXPECT_TRUE(usesDistortion(132));
    EXPECT_FALSE(usesDistortion(-1));
}

TEST(DistortionShaperTest, AddsASignComponentWeightedByTheAmount) {
    struct Row {
        float dry, amount, in, out;
    };
    // The rows follow dry * in + amount * 0.1 * sign; the last is 0.5 * 0.2 + 0.5 * 0.1 = 0.15.
    const Row rows[] = {
        {1.0f, 0.0f, 0.3f, 0.3f},                                 // clean
        {1.0f, 1.0f, 0.3f, 0.4f},                                 // clean plus the full sign component
        {1.0f, 1.0f, -0.3f, -0.4f},   {0.0f, 1.0f, 0.3f, 0.1f},   // the pure sign wave
        {0.0f, 1.0f, -0.001f, -0.1f}, {0.0f, 1.0f, 0.0f, -0.1f},  // zero counts as negative
        {0.5f, 0.5f, 0.2f, 0.15f},
    };
    for (const Row& r : rows) {
        const DistortionShaper s{r.dry, r.amount};
        EXPECT_FLOAT_EQ(s.shape(r.in), r.out) << r.dry << " " << r.amount << " " << r.in;
    }
}

struct DistortionAmountTest : ::testing::Test {
    test::EngineFixture fx;
    void SetUp() override {
        fx.params[kEffShape] = 4.0f;  // ramp down: 1 at phase 0
        fx.params[kEffRate] = 0.0f;
    }
};

TEST_F(DistortionAmountTest, FirstTwoChainsModulateTheAmountTheOthersUseEffMix) {
    fx.params[kEffMix] = 0.5f;
    fx.params[kEffDepth] = 0.5f;
    struct Row {
        int type;
        float amount;
    };
    // Types 77 and 78 add modulator * EffDepth * (1 - EffMix) to EffMix, here 0.5 + 0.25 = 0.75;
    // dry is 1 - EffMix for every row.
    const Row rows[] = {{77, 0.5f + 1.0f * 0.5f * 0.5f}, {78, 0.75f}, {79, 0.5f}, {100, 0.5f}, {132, 0.5f}};
    for (const Row& r : rows) {
        const DistortionShaper s = distortionForSlice(fx.ctx, r.type);
        EXPECT_FLOAT_EQ(s.amount, r.amount) << r.type;
        EXPECT_FLOAT_EQ(s.dry, 0.5f) << r.type;
    }
}

TEST_F(DistortionAmountTest, ModulatorRunsAtTwiceTheEffectRate) {
    fx.params[kEffShape] = 3.0f;  // ramp up, 409 steps per slice at rate 1
    fx.params[kEffRate] = 1.0f;   // responseCurve 0.997727
    // Mix 0 with depth 1 makes the amount equal to the modulator's value, so the ramp position can
    // be read from it directly.
    fx.params[kEffMix] = 0.0f;
    fx.params[kEffDepth] = 1.0f;
    fx.ctx.sliceIndex = 1;
    // trunc(1 * 409 * 0.997727 * 2) = 816, not the 408 of the plain rate.
    EXPECT_FLOAT_EQ(distortionForSlice(fx.ctx, 77).amount, 816.0f / 4096.0f);
}

// The voices through their distortion readers, against the clean reader.
struct DistortionReaderTest : ::testing::Test {
    std::vector<float> render(float effType, float mix, float depth, float amplitude = 0.5f) {
        VoiceRig rig;
        SineZone sine;
        sine.amplitude = amplitude;
        rig.fx.zones.addSine(sine);
        rig.fx.params[kEffType] = effType;
        rig.fx.params[kEffMix] = mix;
        rig.fx.params[kEffDepth] = depth;
        rig.fx.params[kEffShape] = 4.0f;  // modulator value 1 at rate 0
        rig.engine.noteOn(60, 127, 0, 256);
        rig.render(12000);
        return rig.left;
    }
    // The result is a view into s, so the vector must outlive it and hold at least 2000 samples. A
    // 12000 frame render leaves 10000, which is 100 whole cycles of 441 Hz.
    static std::span<const float> settled(const std::vector<float>& s) {
        return std::span<const float>(s).subspan(2000);
    }
};

TEST_F(DistortionReaderTest, ChainBelowSeventySevenReadsClean) {
    EXPECT_EQ(render(76.0f, 1.0f, 1.0f), render(0.0f, 0.0f, 0.0f));
}

TEST_F(DistortionReaderTest, DistortionWithNoMixPlaysCleanPlusTheModulatedSignComponent) {
    const auto clean = render(0.0f, 0.0f, 0.0f);
    const auto dist = render(77.0f, 0.0f, 1.0f);  // "78. Distortion"
    std::vector<float> added(clean.size());
    for (size_t i = 0; i < clean.size(); ++i) added[i] = dist[i] - clean[i];
    // The +-0.1 square through the filter's gain of 0.5, on top of the clean voice.
    EXPECT_NEAR(test::rms(settled(added)), 0.05, 0.005);
    EXPECT_NEAR(test::zeroCrossingFrequency(settled(added), 44100.0), 441.0, 1.0);
}

TEST_F(DistortionReaderTest, LaterChainsWithNoMixPlayBitForBitClean) {
    // EffMix 0 gives dry 1 and amount 0; the full depth must have no effect, unlike for type 77.
    EXPECT_EQ(render(79.0f, 0.0f, 1.0f), render(0.0f, 0.0f, 0.0f));  // "80. Dist+Resonator"
}

TEST_F(DistortionReaderTest, FullMixLeavesOnlyTheSignWaveWhateverTheSampleLevel) {
    // Full mix sets dry to 0, so a tenfold drop in sample amplitude may change only the sign's
    // timing, not the level.
    const auto loud = render(79.0f, 1.0f, 0.0f, 0.5f);
    const auto quiet = render(79.0f, 1.0f, 0.0f, 0.05f);
    EXPECT_NEAR(test::rms(settled(loud)), 0.05, 0.005);
    EXPECT_NEAR(test::rms(settled(quiet)) / test::rms(settled(loud)), 1.0, 0.01);
    EXPECT_NEAR(test::zeroCrossingFrequency(settled(loud), 44100.0), 441.0, 1.0);
}

}  // namespace
}  // namespace veltrane
