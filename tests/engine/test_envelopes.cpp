#include <gtest/gtest.h>

#include "engine/envelopes.h"
#include "engine/numeric.h"
#include "engine/voice_table.h"
#include "support/zone_fixture.h"

namespace veltrane {
namespace {

using test::EngineFixture;

// One voice, held or releasing, on an engine fixture; times in seconds at 44100 Hz.
struct EnvelopeTest : ::testing::Test {
    EngineFixture fx;
    VoiceTable voices;

    void SetUp() override {
        voices.count = 1;
        voices.held[0] = 1;
        voices.velocity[0] = 1.0f;
        voices.startTime[0] = 1000;
    }
    void at(double seconds) { fx.ctx.sampleClock = 1000 + static_cast<uint32_t>(seconds * 44100.0 + 0.5); }
    void set(int index, float value) { fx.params[index] = value; }
    float amp() { return ampEnvelope(fx.ctx, voices, 0); }
    float filter() { return filterEnvelope(fx.ctx, voices, 0); }
};

// Level of an envelope at a quoted time.
constexpr float kLevel = 1e-3f;

TEST(EnvelopeMappingTest, EnvelopeTimesMatchTheQuotedFigures) {
    struct Row {
        float v, seconds;
    };
    const Row rows[] = {{0.0f, 0.0f}, {0.25f, 0.15f}, {0.5f, 0.6f}, {0.75f, 1.8f}, {1.0f, 3.0f}};
    for (const Row& r : rows) EXPECT_NEAR(envelopeTime(r.v), r.seconds, 1e-5f) << "v = " << r.v;
}

TEST(EnvelopeMappingTest, ReleaseTimesMatchTheQuotedFigures) {
    struct Row {
        float v, seconds, tolerance;  // tolerance: half the last quoted digit
    };
    const Row rows[] = {{0.0f, 0.05f, 1e-6f},
                        {0.25f, 0.0563f, 5e-5f},
                        {0.5f, 0.507f, 5e-4f},
                        {0.75f, 4.11f, 5e-3f},
                        {1.0f, 32.92f, 5e-3f}};
    for (const Row& r : rows) EXPECT_NEAR(releaseSeconds(r.v), r.seconds, r.tolerance) << "v = " << r.v;
}

TEST(EnvelopeMappingTest, CutoffBaseMatchesTheQuotedFigures) {
    EXPECT_NEAR(cutoffBase(0.0f), 0.015349f, 6e-7f);
    EXPECT_NEAR(cutoffBase(0.5f), 0.124502f, 6e-7f);
    EXPECT_NEAR(cutoffBase(1.0f), 0.997727f, 6e-7f);
}

TEST(EnvelopeMappingTest, ReleaseLengthInSamples) {
    EngineFixture fx;
    fx.params[kRelease] = 0.5f;
    EXPECT_EQ(releaseLength(fx.ctx), 22337u);  // trunc(44100 * 33 * 0.015349)
    fx.params[kRelease] = 0.0f;
    EXPECT_EQ(releaseLength(fx.ctx), 2205u);  // the 0.05 s floor
    EngineFixture fx48(48000.0f);
    fx48.params[kRelease] = 0.5f;
    EXPECT_NEAR(releaseLength(fx48.ctx), 33.0 * 0.015349 * 48000.0, 1.0);
}

TEST_F(EnvelopeTest, AttackDecaySustainShape) {
    set(kAttack, 0.5f);  // 0.6 s
    set(kDecay, 0.25f);  // 0.15 s
    set(kSustain, 0.4f);
    struct Row {
        double t;
        float level;
    };
    const Row rows[] = {{0.0, 0.0f}, {0.15, 0.25f}, {0.3, 0.5f}, {0.6, 1.0f}, {0.675, 0.7f}, {0.75, 0.4f}, {5.0, 0.4f}};
    for (const Row& r : rows) {
        at(r.t);
        EXPECT_NEAR(amp(), r.level, kLevel) << "t = " << r.t;
    }
}

TEST_F(EnvelopeTest, ZeroAttackAndDecaySitAtSustainFromTheStart) {
    set(kSustain, 0.3f);
    at(0.0);
    EXPECT_FLOAT_EQ(amp(), 0.3f);
}

TEST_F(EnvelopeTest, FullAttackRisesLinearlyForThreeSeconds) {
    set(kAttack, 1.0f);
    for (double t : {0.75, 1.5, 2.25, 2.999}) {
        at(t);
        EXPECT_NEAR(amp(), t / 3.0, kLevel) << "t = " << t;
    }
    at(3.0);
    EXPECT_NEAR(amp(), 1.0f, kLevel);
}

TEST_F(EnvelopeTest, NoteScheduledLaterInTheBlockWaitsAtTheStart) {
    set(kAttack, 0.5f);
    fx.ctx.sampleClock = 900;  // 100 frames before startTime
    EXPECT_EQ(amp(), 0.0f);
    set(kAttack, 0.0f);
    set(kDecay, 0.5f);
    EXPECT_FLOAT_EQ(amp(), 1.0f);  // top of the decay, not some point of it
}

TEST_F(EnvelopeTest, ReleaseDuringAttackFallsLinearlyFromThePartialLevel) {
    set(kAttack, 1.0f);
    set(kRelease, 0.5f);  // 0.50652 s
    at(1.5);
    voices.releaseVoice(fx.ctx, 0);
    EXPECT_NEAR(voices.ampAtRelease[0], 0.5f, kLevel);
    const double r = 33.0 * responseTable[2047];
    at(1.5 + r / 2.0);
    EXPECT_NEAR(amp(), 0.25f, kLevel);
    at(1.5 + r * 0.9);
    EXPECT_NEAR(amp(), 0.05f, kLevel);
    at(1.5 + r + 0.001);
    EXPECT_EQ(amp(), 0.0f);
}

TEST_F(EnvelopeTest, DeadVoiceHasNoLevel) {
    voices.held[0] = 0;
    at(0.1);
    EXPECT_EQ(amp(), 0.0f);
    EXPECT_EQ(filter(), 0.0f);
}

TEST_F(EnvelopeTest, FilterStartsAtVelocityShareAndReachesTheAmount) {
    set(kCutoff, 0.0f);   // base 0.015349
    set(kFAttack, 0.5f);  // 0.6 s
    set(kFSustain, 1.0f);
    set(kFAmount, 0.6f);
    set(kFVelo, 0.5f);
    voices.velocity[0] = 0.8f;
    const float base = 0.015349f;
    at(0.0);
    EXPECT_NEAR(filter(), base + 0.5f * 0.8f * (1.0f - base), 1e-5f);
    at(0.6);
    EXPECT_NEAR(filter(), base + 0.6f * (1.0f - base), 1e-5f);
}

TEST_F(EnvelopeTest, ZeroDepthFilterStaysAtBase) {
    set(kCutoff, 0.5f);
    set(kFAmount, 0.0f);
    set(kFVelo, 0.0f);
    for (double t : {0.0, 0.3, 4.0}) {
        at(t);
        EXPECT_NEAR(filter(), 0.124502f, 1e-6f) << "t = " << t;
    }
}

TEST_F(EnvelopeTest, ResonanceHoldsTheOpenBaseAtPointNineNine) {
    set(kCutoff, 1.0f);
    set(kFAmount, 0.0f);
    at(0.1);
    set(kReso, 0.0f);
    EXPECT_NEAR(filter(), 0.997727f, 1e-6f);
    set(kReso, 0.02f);
    EXPECT_FLOAT_EQ(filter(), 0.99f);
}

TEST_F(EnvelopeTest, FilterReleaseClosesWhenItEndsEvenDuringTheAmplitudeRelease) {
    set(kCutoff, 0.0f);
    set(kFAmount, 1.0f);   // held at 1
    set(kRelease, 1.0f);   // 32.9 s
    set(kFRelease, 0.5f);  // 0.50652 s
    at(1.0);
    voices.releaseVoice(fx.ctx, 0);
    EXPECT_NEAR(voices.filterAtRelease[0], 1.0f, 1e-6f);
    const double fr = 33.0 * responseTable[2047];
    const float base = 0.015349f;
    at(1.0 + fr / 2.0);
    EXPECT_NEAR(filter(), base + (1.0f - base) * 0.5f, kLevel);
    at(1.0 + fr + 0.001);
    EXPECT_EQ(filter(), 0.0f);
    EXPECT_GT(amp(), 0.9f);
}

}  // namespace
}  // namespace veltrane
