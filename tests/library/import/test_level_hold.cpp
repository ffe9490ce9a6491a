#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "library/import/level_hold.h"

namespace veltrane::import {
namespace {

constexpr double kRate = 44100.0;
constexpr std::size_t kWindow = 4410;

// A 220 Hz tone whose level follows `envelope(seconds)`.
template <class Envelope>
std::vector<float> tone(double seconds, Envelope envelope) {
    std::vector<float> frames(static_cast<std::size_t>(seconds * kRate));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        frames[i] = static_cast<float>(envelope(t) * std::sin(2.0 * std::numbers::pi * 220.0 * t));
    }
    return frames;
}

// Level in dB of 100 ms windows from `from` to `to`.
std::vector<double> levels(const std::vector<float>& f, std::size_t from, std::size_t to) {
    std::vector<double> out;
    for (std::size_t s = from; s + kWindow <= to; s += kWindow) {
        double sum = 0.0;
        for (std::size_t i = s; i < s + kWindow; ++i) sum += static_cast<double>(f[i]) * f[i];
        out.push_back(10.0 * std::log10(sum / kWindow));
    }
    return out;
}

double range(const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end());
}

// A bowed note: a 100 ms attack, then a 0.5 Hz swell of +-4 dB through its
// 2 s loop, which a loop repeats as a throb.
double swelling(double t) {
    return std::min(1.0, t / 0.1) * 0.5 * std::pow(10.0, 0.2 * std::sin(std::numbers::pi * t));
}

TEST(LevelHold, ASwellingSustainHoldsTheLoopsLevelAndJoinsSeamlessly) {
    std::vector<float> f = tone(3.5, swelling);
    const auto loopStart = static_cast<uint32_t>(1.0 * kRate), loopEnd = static_cast<uint32_t>(3.0 * kRate);
    const std::vector<float> before = f;
    ASSERT_GT(range(levels(before, kWindow * 2, loopEnd)), 6.0);
    ASSERT_TRUE(holdSustainedLevel(f, loopStart, loopEnd));

    EXPECT_LT(range(levels(f, kWindow * 2, loopEnd)), 1.0) << "from the end of the attack to the loop's end";
    // The gain is the same on both sides of the join, as at the loop's end and start.
    const double gainAtEnd = f[loopEnd - 100] / before[loopEnd - 100];
    const double gainAtStart = f[loopStart + 100] / before[loopStart + 100];
    EXPECT_NEAR(gainAtEnd, gainAtStart, 0.02 * gainAtStart);
    // The attack keeps its shape: one gain over its first frames.
    EXPECT_NEAR(f[200] / before[200], f[1000] / before[1000], 1e-3);
}

TEST(LevelHold, SamplesThatDecayIntoTheirLoopOrLoopBrieflyAreLeftAsTheyAre) {
    const struct {
        const char* what;
        double (*envelope)(double);
        double loopStart, loopEnd;  // seconds
    } cases[] = {
        {"a piano-like decay, its loop 20 dB down", [](double t) { return std::exp(-t * 2.3); }, 1.0, 1.5},
        {"a loop shorter than two windows", swelling, 1.0, 1.15},
        {"silence", [](double) { return 0.0; }, 0.5, 1.5},
    };
    for (const auto& c : cases) {
        std::vector<float> f = tone(2.0, c.envelope);
        const std::vector<float> before = f;
        EXPECT_FALSE(
            holdSustainedLevel(f, static_cast<uint32_t>(c.loopStart * kRate), static_cast<uint32_t>(c.loopEnd * kRate)))
            << c.what;
        EXPECT_EQ(f, before) << c.what;
    }
}

}  // namespace
}  // namespace veltrane::import
