#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/resonator.h"
#include "support/zone_fixture.h"
#include "support/tolerances.h"

namespace veltrane {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Amplitude of the tone at freq in x, by projection; exact when x spans whole
// cycles (integer Hz over one second).
double toneAmplitude(const std::vector<float>& x, size_t from, size_t n, double freq, double rate) {
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < n; ++i) {
        double ph = 2.0 * kPi * freq * static_cast<double>(i) / rate;
        re += x[from + i] * std::cos(ph);
        im += x[from + i] * std::sin(ph);
    }
    return 2.0 * std::hypot(re, im) / static_cast<double>(n);
}

struct ResonatorTest : ::testing::Test {
    test::EngineFixture fx;
    Resonator resonator{fx.ctx};
    EffectParams p;

    void SetUp() override {
        fx.params[kEffRate] = 0.0f;
        fx.params[kEffShape] = 2.0f;  // square: the faster sweep smoothing
    }

    // Runs the block in place in slices, as the effect stage does.
    void run(std::vector<float>& l, std::vector<float>& r) {
        const uint32_t slice = fx.sliceLength();
        for (uint32_t first = 0; first < l.size();) {
            uint32_t n = std::min<uint32_t>(slice, static_cast<uint32_t>(l.size()) - first);
            fx.ctx.sliceIndex = fx.ctx.sampleClock / slice;
            resonator.process(l.data(), r.data(), first, n, p);
            fx.ctx.sampleClock += n;
            first += n;
        }
    }

    // Gain of the block for a steady sine at freq (integer Hz), after a second to settle.
    double gainAt(double freq) {
        const size_t n = 88200;
        std::vector<float> l(n), r(n);
        for (size_t i = 0; i < n; ++i) l[i] = r[i] = static_cast<float>(0.5 * std::sin(2.0 * kPi * freq * i / 44100.0));
        run(l, r);
        return toneAmplitude(l, 44100, 44100, freq, 44100.0) / 0.5;
    }

    // Group delay at DC, as the centroid of the impulse response (settled first).
    double dcDelay() {
        std::vector<float> warm(200 * fx.sliceLength(), 0.0f), warmR = warm;
        run(warm, warmR);
        std::vector<float> l(16384, 0.0f), r(16384, 0.0f);
        l[0] = 1.0f;
        run(l, r);
        double sum = 0.0, moment = 0.0;
        for (size_t i = 0; i < l.size(); ++i) {
            sum += l[i];
            moment += static_cast<double>(i) * l[i];
        }
        return moment / sum;
    }
};

TEST_F(ResonatorTest, WithoutFeedbackTheWetChainIsFlat) {
    p = {0.0f, 0.0f, 0.0f, 1.0f};
    for (double f : {50.0, 300.0, 1000.0, 2229.0, 5000.0, 11025.0, 18000.0}) {
        resonator.reset();
        EXPECT_NEAR(gainAt(f), 1.0, test::kToneLevelTolerance) << f << " Hz";
    }
}

TEST_F(ResonatorTest, FeedbackRaisesPeaksAndNotches) {
    p = {0.0f, 0.0f, 1.0f, 1.0f};
    double lo = 1e9, hi = 0.0;
    for (double f = 100.0; f < 8000.0; f += 97.0) {
        resonator.reset();
        double g = gainAt(f);
        lo = std::min(lo, g);
        hi = std::max(hi, g);
    }
    // Loop gain 0.79794: peaks near 1 / (1 - 0.8), notches near 1 / (1 + 0.8).
    EXPECT_GT(hi / lo, 4.0);
    EXPECT_FLOAT_EQ(fx.ctx.feedbackGain, 0.79794f);
}

// The all-pass coefficient goes to EffBase-controlled targets between -0.95 and
// -0.3; six stages of (a + z^-1) / (1 + a z^-1) delay DC by 6 (1 - a) / (1 + a).
TEST_F(ResonatorTest, SweepTargetSetsTheCoefficient) {
    struct Case {
        float base, depth;
        double coefficient;
    };
    const Case cases[] = {
        {0.0f, 0.0f, -0.95},  {1.0f, 0.0f, -0.3}, {1.0f, 1.0f, -0.3},
        {0.5f, 0.0f, -0.625}, {2.0f, 0.0f, -0.3},  // past the top of the range: held at -0.3
        {-1.0f, 0.0f, -0.95},                      // below: held at -0.95
    };
    for (const Case& c : cases) {
        resonator.reset();
        p = {c.base, c.depth, 0.0f, 1.0f};
        double expected = 6.0 * (1.0 - c.coefficient) / (1.0 + c.coefficient);
        EXPECT_NEAR(dcDelay(), expected, expected * 1e-3) << "EffBase " << c.base;
    }
}

}  // namespace
}  // namespace veltrane
