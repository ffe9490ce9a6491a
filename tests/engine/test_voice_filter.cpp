#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "engine/voice_filter.h"
#include "support/signal_measure.h"

namespace veltrane {
namespace {

constexpr double kRate = 44100.0;

// Steady-state gain of the filter, held at coefficient c, for a sine of
// frequency hz: output RMS over input RMS after the start has died away.
double sineGain(float c, float reso, double hz) {
    VoiceFilter f;
    f.cutoff = c;
    std::vector<float> in, out;
    float g = 1e-20f;
    for (int i = 0; i < 20000; ++i) {
        const float x = static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / kRate));
        const float k = f.advance(c, reso);
        const float y = f.step(x, k, g);
        g = -g;
        if (i >= 10000) {
            in.push_back(x);
            out.push_back(y);
        }
    }
    return test::rms(out) / test::rms(in);
}

TEST(VoiceFilterTest, PassesHalfOfASteadyInput) {
    // The second section takes half of the first one's output.
    VoiceFilter f;
    float y = 0.0f;
    for (int i = 0; i < 5000; ++i) y = f.step(1.0f, f.advance(0.3f, 0.0f), 0.0f);
    EXPECT_NEAR(y, 0.5f, 1e-4f);
}

TEST(VoiceFilterTest, IsALowPassThatOpensWithTheCoefficient) {
    const double low = sineGain(0.1f, 0.0f, 100.0);
    const double high = sineGain(0.1f, 0.0f, 8000.0);
    EXPECT_NEAR(low, 0.5, 0.02);
    EXPECT_LT(high, 0.01 * low);
    EXPECT_GT(sineGain(0.6f, 0.0f, 8000.0), 10.0 * high);
}

TEST(VoiceFilterTest, ResonanceRaisesThePeakNearTheCutoff) {
    double flat = 0.0, resonant = 0.0;
    for (double hz = 100.0; hz < 6000.0; hz *= 1.05) {
        flat = std::max(flat, sineGain(0.1f, 0.0f, hz));
        resonant = std::max(resonant, sineGain(0.1f, 0.8f, hz));
    }
    EXPECT_NEAR(flat, 0.5, 0.02);  // no peak without resonance
    EXPECT_GT(resonant, 2.0 * flat);
}

TEST(VoiceFilterTest, ResonanceGainFollowsTheSmoothedCoefficient) {
    VoiceFilter f;
    f.cutoff = 0.5f;
    // c moves to 0.5 * 0.99 + 0.8 * 0.01 = 0.503 before K is formed.
    const float k = f.advance(0.8f, 1.0f);
    EXPECT_FLOAT_EQ(f.cutoff, 0.503f);
    EXPECT_NEAR(k, 0.83f * (1.0f / (1.0f - 0.503f) + 1.0f), 1e-5f);
}

TEST(VoiceFilterTest, SmoothersReachSixtyThreePercentInOneHundredFrames) {
    float amp = 0.0f, cutoff = 0.0f;
    for (int i = 0; i < 100; ++i) {
        amp = smoothAmplitude(amp, 1.0f, 0.0f);
        cutoff = smoothCutoff(cutoff, 1.0f);
    }
    EXPECT_NEAR(amp, 0.634f, 0.001f);
    EXPECT_NEAR(cutoff, 0.634f, 0.001f);
}

}  // namespace
}  // namespace veltrane
