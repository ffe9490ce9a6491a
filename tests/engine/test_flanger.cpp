#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/flanger.h"
#include "support/zone_fixture.h"

namespace veltrane {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct FlangerTest : ::testing::Test {
    test::EngineFixture fx;
    Flanger flanger{fx.ctx};
    EffectParams p;

    void SetUp() override {
        fx.params[kEffRate] = 0.0f;   // the modulator rests on its shape's entry 0
        fx.params[kEffShape] = 2.0f;  // square: entry 0 is 0.99
    }

    void run(std::vector<float>& l, std::vector<float>& r) {
        const uint32_t slice = fx.sliceLength();
        for (uint32_t first = 0; first < l.size();) {
            uint32_t n = std::min<uint32_t>(slice, static_cast<uint32_t>(l.size()) - first);
            fx.ctx.sliceIndex = fx.ctx.sampleClock / slice;
            flanger.process(l.data(), r.data(), first, n, p);
            fx.ctx.sampleClock += n;
            first += n;
        }
    }

    // Delay of the wet tap in frames: centroid of the impulse response past the
    // dry frame, after the modulation smoother has settled.
    double wetDelay() {
        std::vector<float> warm(44100, 0.0f), warmR = warm;
        run(warm, warmR);
        std::vector<float> l(400, 0.0f), r(400, 0.0f);
        l[0] = 1.0f;
        run(l, r);
        EXPECT_FLOAT_EQ(l[0], 0.5f);  // half of the dry frame
        double sum = 0.0, moment = 0.0;
        for (size_t i = 1; i < l.size(); ++i) {
            sum += l[i];
            moment += static_cast<double>(i) * l[i];
        }
        EXPECT_NEAR(sum, 0.5 * 0.75 * p.mix, 1e-6);  // one echo of wet level 0.75 EffMix, halved
        return moment / sum;
    }
};

// The tap stands at floor((base + depth (1 - base) w) 306), w the settled
// modulation base + 0.99 depth (1 - base); the delay is (311 - tap) / 2 frames.
TEST_F(FlangerTest, DelayFollowsTheTapFromTwoAndAHalfTo155AndAHalfFrames) {
    struct Case {
        float base, depth;
        double delay;
    };
    const Case cases[] = {
        {1.0f, 0.0f, 2.5},   {1.0f, 0.7f, 2.5}, {1.0f, 1.0f, 2.5},  // EffBase 1: the shortest, whatever EffDepth
        {0.0f, 0.0f, 155.5},                                        // the longest
        {0.5f, 0.0f, 79.0},                                         // tap 153
        {0.0f, 1.0f, 4.5},                                          // tap floor(0.99 * 306) = 302
        {0.2f, 0.5f, 88.5},                                         // tap floor(0.4384 * 306) = 134
    };
    for (const Case& c : cases) {
        flanger.reset();
        p = {c.base, c.depth, 0.0f, 1.0f};
        double d = wetDelay();
        EXPECT_NEAR(d, c.delay, 1e-3) << "EffBase " << c.base << " EffDepth " << c.depth;
        EXPECT_GE(d, 2.5 - 1e-3);
        EXPECT_LE(d, 155.5 + 1e-3);
    }
}

// Output = 0.5 (dry + 0.75 EffMix tap): with the tap 2.5 frames late a 50 Hz
// tone keeps its phase, so the level is 0.5 + 0.375 EffMix.
TEST_F(FlangerTest, OutputIsHalfOfDryPlusWet) {
    for (float mix : {0.0f, 0.02f, 1.0f}) {
        flanger.reset();
        p = {1.0f, 0.0f, 0.0f, mix};
        std::vector<float> l(88200), r(88200);
        for (size_t i = 0; i < l.size(); ++i)
            l[i] = r[i] = static_cast<float>(std::sin(2.0 * kPi * 50.0 * i / 44100.0));
        run(l, r);
        double re = 0.0, im = 0.0;
        for (size_t i = 44100; i < l.size(); ++i) {
            re += r[i] * std::cos(2.0 * kPi * 50.0 * i / 44100.0);
            im += r[i] * std::sin(2.0 * kPi * 50.0 * i / 44100.0);
        }
        double level = 2.0 * std::hypot(re, im) / 44100.0;
        EXPECT_NEAR(level, 0.5 + 0.375 * mix, 2e-4) << "EffMix " << mix;
    }
}

TEST_F(FlangerTest, FeedbackReturnsTheSumIntoTheLine) {
    p = {0.0f, 0.0f, 1.0f, 1.0f};  // the longest delay, 155.5 frames
    std::vector<float> l(20000, 0.0f), r(20000, 0.0f);
    l[0] = 1.0f;
    run(l, r);
    EXPECT_FLOAT_EQ(fx.ctx.feedbackGain, 0.995f);
    // Without feedback the impulse ends after the first echo at 155.5 frames;
    // with it a second pass follows about 156 frames later, and the train decays.
    double second = 0.0;
    for (size_t i = 300; i < 330; ++i) second += std::fabs(l[i]);
    EXPECT_GT(second, 0.05);
    for (float v : l) ASSERT_TRUE(std::isfinite(v));
    EXPECT_LT(std::fabs(l.back()), 1e-6f);
}

// Parameters outside 0..1, or not numbers, move the tap anywhere; it must still
// read inside the lines (checked under AddressSanitizer) and settle once sane.
TEST_F(FlangerTest, TapFromAnyParameterStaysInsideTheLine) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float v : {nan, inf, -inf, 1e9f, -1e9f, 7.5f, -3.0f}) {
        p = {v, v, 0.0f, 1.0f};
        std::vector<float> l(2000, 0.25f), r(2000, -0.25f);
        run(l, r);
    }
    flanger.reset();
    p = {0.5f, 0.0f, 0.0f, 1.0f};
    EXPECT_NEAR(wetDelay(), 79.0, 1e-3);
}

}  // namespace
}  // namespace veltrane
