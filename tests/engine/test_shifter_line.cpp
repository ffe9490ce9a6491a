#include <gtest/gtest.h>

#include <climits>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/numeric.h"
#include "engine/shifter_line.h"
#include "support/signal_measure.h"
#include "support/tolerances.h"

namespace veltrane {
namespace {

constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;
constexpr float kGuard = 1e-20f;

std::vector<float> sine(double freq, size_t frames) {
    std::vector<float> s(frames);
    for (size_t i = 0; i < frames; ++i) s[i] = static_cast<float>(0.5 * std::sin(2.0 * kPi * freq * i / kRate));
    return s;
}

// Runs a line the way its callers do, the guard flipping per frame.
std::vector<float> shift(ShifterLine& sl, const std::vector<float>& in, float speed) {
    std::vector<float> out(in.size());
    float g = kGuard;
    for (size_t i = 0; i < in.size(); ++i) {
        out[i] = sl.process(in[i], speed, floorToInt(sl.readPos), g);
        g = -g;
    }
    return out;
}

TEST(CrossfadeWindowTest, EntriesAreTruncatedSine) {
    struct Row {
        int index;
        int16_t value;
    };
    const Row rows[] = {
        {0, 0}, {1, 50}, {512, 23169}, {1024, 32767}, {2048, 0}, {2049, -50}, {3072, -32767}, {4095, -50},
    };
    for (const Row& r : rows) EXPECT_EQ(crossfadeWindow[r.index], r.value) << "entry " << r.index;
    for (int i = 1; i <= 1024; ++i) ASSERT_GE(crossfadeWindow[i], crossfadeWindow[i - 1]) << "entry " << i;
}

TEST(ShifterLineTest, SpeedOneIsAPureDelayOfTheTapInUse) {
    // From a fresh line the read point sits on the write point, so tap b, half a
    // line behind, plays alone (2047 frames late). Started half a line away, tap a
    // plays alone instead (2048 frames late).
    struct Row {
        float startReadPos;
        size_t delay;
        float tolerance;  // the window's peak is 32767/32767 only at exactly 2048
    };
    const Row rows[] = {{0.0f, 2047, 1e-6f}, {2047.0f, 2048, 1e-4f}};
    const std::vector<float> in = sine(441.0, 12000);
    for (const Row& r : rows) {
        ShifterLine sl;
        sl.readPos = r.startReadPos;
        const std::vector<float> out = shift(sl, in, 1.0f);
        for (size_t n = 4096; n < in.size(); ++n)
            ASSERT_NEAR(out[n], in[n - r.delay], r.tolerance) << "start " << r.startReadPos << " frame " << n;
    }
}

TEST(ShifterLineTest, SpeedScalesTheMeasuredPitch) {
    struct Row {
        float speed;
        double inFreq;
    };
    // 0.5 is an octave down, 2 an octave up.
    const Row rows[] = {{0.5f, 441.0}, {2.0f, 441.0}, {0.75f, 600.0}, {1.025f, 441.0}};
    for (const Row& r : rows) {
        ShifterLine sl;
        const std::vector<float> out = shift(sl, sine(r.inFreq, 8192 + 32768), r.speed);
        const double expected = r.inFreq * r.speed;
        const double measured = test::medianPitch({out.data() + 8192, 32768}, kRate);
        EXPECT_NEAR(measured / expected, 1.0, test::kShiftedPitchTolerance)
            << "speed " << r.speed << ": " << measured << " Hz";
    }
}

TEST(ShifterLineTest, OctaveDownKeepsTheLevel) {
    ShifterLine sl;
    const std::vector<float> out = shift(sl, sine(441.0, 8192 + 32768), 0.5f);
    double sum = 0.0;
    for (size_t n = 8192; n < out.size(); ++n) sum += double(out[n]) * out[n];
    const double rms = std::sqrt(sum / 32768.0);
    // The input's RMS is 0.5 / sqrt 2; the crossfade may dip but never mutes.
    EXPECT_GT(rms, 0.15);
    EXPECT_LT(rms, 0.5);
}

TEST(ShifterLineTest, CrossfadeWeighsTheTapsByCircularDistance) {
    // Tap a reads 1 and tap b 0, so the output is tap a's weight: the window at
    // half the circular distance between the write point and the caller's tap.
    struct Row {
        int32_t writeIndex;
        int previousIndex;
        int window;
    };
    const Row rows[] = {
        {0, 0, 0},      {0, 2048, 1024}, {3000, 1000, 1000}, {100, 101, 0},  // 4095 apart is 1 apart
        {10, 4000, 53}, {4000, 10, 53},  {2100, 50, 1023},   {50, 2100, 1023},
    };
    for (const Row& r : rows) {
        ShifterLine sl;
        sl.line[1000] = sl.line[1001] = 1.0f;
        sl.readPos = 1000.0f;
        sl.writeIndex = r.writeIndex;
        const float y = sl.process(0.0f, 0.0f, r.previousIndex, 0.0f);
        EXPECT_FLOAT_EQ(y, crossfadeWindow[r.window] / 32767.0f) << r.writeIndex << " " << r.previousIndex;
    }
}

TEST(ShifterLineTest, PositionsStayInsideTheLineWhateverTheCaller) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        float speed;
        int previousIndex;
    };
    const Row rows[] = {
        {1e6f, 0},    {1e30f, 0},    {inf, 0},        {-inf, 0},       {nan, 0},        {-3.0f, 0},
        {4096.0f, 0}, {0.5f, -5000}, {0.5f, 1 << 30}, {0.5f, INT_MIN}, {1.0f, INT_MAX},
    };
    const std::vector<float> in = sine(441.0, 500);
    for (const Row& r : rows) {
        ShifterLine sl;
        float g = kGuard;
        for (float x : in) {
            float y = sl.process(x, r.speed, r.previousIndex, g);
            g = -g;
            ASSERT_TRUE(std::isfinite(y)) << "speed " << r.speed << " index " << r.previousIndex;
            ASSERT_GE(sl.readPos, 0.0f) << "speed " << r.speed;
            ASSERT_LT(sl.readPos, 4096.0f) << "speed " << r.speed;
            ASSERT_GE(sl.writeIndex, 0);
            ASSERT_LT(sl.writeIndex, 4096);
        }
    }
}

TEST(ShifterLineTest, ReadPositionWrapsAtTheLineEnd) {
    ShifterLine sl;
    sl.readPos = 4095.5f;
    sl.process(0.0f, 0.5f, 4095, kGuard);
    EXPECT_EQ(sl.readPos, 1e-20f);  // 4096 - 4096 = 0 sits on the floor
    sl.process(0.0f, 0.75f, 0, kGuard);
    EXPECT_NEAR(sl.readPos, 0.75f, 1e-6f);
    sl.writeIndex = 4095;
    sl.process(0.0f, 1.0f, 0, kGuard);
    EXPECT_EQ(sl.writeIndex, 0);
}

TEST(ShifterLineTest, ResetClearsLineAndPositions) {
    ShifterLine sl;
    shift(sl, sine(441.0, 5000), 0.7f);
    sl.reset();
    EXPECT_EQ(sl.readPos, 0.0f);
    EXPECT_EQ(sl.writeIndex, 0);
    for (float v : sl.line) ASSERT_EQ(v, 0.0f);
    const std::vector<float> out = shift(sl, std::vector<float>(5000, 0.0f), 0.7f);
    for (float v : out) ASSERT_LT(std::fabs(v), 1e-18f);
}

}  // namespace
}  // namespace veltrane
