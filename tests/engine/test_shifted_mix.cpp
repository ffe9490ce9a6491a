// The loop the pitch shifter and the sub oscillator share, driven through both:
// the guard it hands on, the state it carries between calls, its channels and
// the smoothing of the modulator.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/modulation.h"
#include "engine/pitch_shifter.h"
#include "engine/shifter_line.h"
#include "engine/sub_oscillator.h"
#include "support/zone_fixture.h"

namespace veltrane {
namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<float> sine(double freq, size_t frames) {
    std::vector<float> s(frames);
    for (size_t i = 0; i < frames; ++i) s[i] = static_cast<float>(0.5 * std::sin(2.0 * kPi * freq * i / 44100.0));
    return s;
}

// Both effects on an engine context of their own, the effect modulator's
// shape and rate set so that its value moves; which 0 runs the pitch shifter,
// 1 the sub oscillator (its own mix and depth).
struct Rig {
    test::EngineFixture fx;
    PitchShifter pitch{fx.ctx};
    SubOscillator sub{fx.ctx};
    EffectParams p{0.2f, 0.8f, 0.0f, 0.7f};

    Rig() {
        fx.params[kEffRate] = 0.6f;
        fx.params[kEffShape] = 2.0f;
    }
    void run(int which, std::vector<float>& l, std::vector<float>& r, uint32_t start, uint32_t count) {
        if (which == 0)
            pitch.process(l.data(), r.data(), start, count, p);
        else
            sub.process(l.data(), r.data(), start, count, p, false);
    }
};

class ShiftedMixTest : public ::testing::TestWithParam<int> {};  // 0 the pitch shifter, 1 the sub oscillator

TEST_P(ShiftedMixTest, TheGuardFlipsOnEveryFrameAndIsHandedOn) {
    for (uint32_t count : {1u, 2u, 441u}) {
        Rig rig;
        std::vector<float> l = sine(440.0, count), r = sine(300.0, count);
        rig.run(GetParam(), l, r, 0, count);
        EXPECT_EQ(rig.fx.ctx.denormalGuard, count % 2 ? -kDenormalGuardStart : kDenormalGuardStart) << count;
    }
}

// The block driver may hand a slice over in parts; the smoothed modulator and
// the lines go on where they stopped.
TEST_P(ShiftedMixTest, ASliceInTwoCallsSoundsAsInOne) {
    Rig whole, parts;
    std::vector<float> l1 = sine(440.0, 441), r1 = sine(300.0, 441);
    std::vector<float> l2 = l1, r2 = r1;
    for (int slice = 0; slice < 20; ++slice) {
        whole.fx.ctx.sliceIndex = parts.fx.ctx.sliceIndex = static_cast<uint32_t>(slice);
        whole.run(GetParam(), l1, r1, 0, 441);
        parts.run(GetParam(), l2, r2, 0, 100);
        parts.run(GetParam(), l2, r2, 100, 341);
    }
    EXPECT_EQ(l1, l2);
    EXPECT_EQ(r1, r2);
}

TEST_P(ShiftedMixTest, EachChannelHasALineOfItsOwn) {
    Rig rig;
    std::vector<float> l = sine(440.0, 44100), r(44100, 0.0f);
    for (uint32_t first = 0; first < l.size(); first += 441) {
        rig.fx.ctx.sliceIndex = first / 441;
        rig.run(GetParam(), l, r, first, 441);
    }
    float loudest = 0.0f;
    for (float v : r) loudest = std::fmax(loudest, std::fabs(v));
    EXPECT_LT(loudest, 1e-6f) << "a silent right channel hears nothing of the left";
}

INSTANTIATE_TEST_SUITE_P(BothEffects, ShiftedMixTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == 0 ? "PitchShifter" : "SubOscillator");
                         });

// The sub oscillator at EffMix 0 and EffDepth 1 mixes in the smoothed modulator
// value itself, which moves 5 % of the way to the modulator's value on each
// frame. Its share is read back from a shifter line run beside it on the same
// input: out = (1 - share) x + share line(x).
TEST(ShiftedMixSmoothing, TheSubOscillatorsShareFollowsTheModulatorByFivePercentAFrame) {
    Rig rig;
    rig.p = {0.0f, 1.0f, 0.0f, 0.0f};
    const float value = effectLfo(rig.fx.ctx, 1.0f).value;
    ASSERT_GT(value, 0.05f) << "a modulator value that shows";
    std::vector<float> l = sine(440.0, 400), r = sine(440.0, 400);
    const std::vector<float> dry = l;
    ShifterLine line;
    std::vector<float> shifted(dry.size());
    float g = kDenormalGuardStart;
    for (size_t i = 0; i < dry.size(); ++i) {
        shifted[i] = line.process(dry[i], 0.5f, floorToInt(line.readPos), g);
        g = -g;
    }
    rig.run(1, l, r, 0, static_cast<uint32_t>(l.size()));
    int checked = 0;
    for (size_t i = 0; i < dry.size(); ++i) {
        const double apart = static_cast<double>(shifted[i]) - dry[i];
        if (std::fabs(apart) < 0.05) continue;  // the share is not readable where the two nearly meet
        const double share = (static_cast<double>(l[i]) - dry[i]) / apart;
        const double expected = value * (1.0 - std::pow(0.95, static_cast<double>(i + 1)));
        EXPECT_NEAR(share, expected, 1e-4) << "frame " << i;
        ++checked;
    }
    EXPECT_GT(checked, 100);
}

}  // namespace
}  // namespace veltrane
