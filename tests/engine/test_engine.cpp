#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "support/signal_measure.h"
#include "support/zone_fixture.h"

namespace veltrane {
namespace {

// The whole chain on one note: the stages in their order, as the block driver runs them.
class EngineChainTest : public ::testing::Test {
protected:
    EngineChainTest() {
        params.fill(0.0f);
        params[kSustain] = 1.0f;
        params[kCutoff] = 1.0f;
        params[kCoarse] = 0.5f;
        params[kFine] = 0.5f;
        params[kVol] = 0.75f;
        params[kDelMix1] = 0.0f;
        params[kDelMix2] = 0.0f;
        ctx.liveParams = params.data();
        ctx.programParams.store(params.data());
        test::SineZone sine;
        sine.looped = true;
        zones.addSine(sine);
        ctx.zones = &zones.table();
        engine = std::make_unique<Engine>(ctx);
    }

    // Renders `frames` frames in 440-frame slices, advancing the clock as the driver does.
    std::vector<float> render(uint32_t frames) {
        std::vector<float> left(frames, 0.0f), right(frames, 0.0f);
        for (uint32_t first = 0; first < frames; first += 440) {
            uint32_t count = std::min<uint32_t>(440, frames - first);
            ctx.sliceIndex = ctx.sampleClock / 440;
            engine->renderVoices(left.data(), right.data(), first, count);
            engine->renderEnsemble(left.data(), right.data(), first, count);
            engine->renderEffects(left.data(), right.data(), first, count);
            engine->removeDcOffset(left.data(), right.data(), first, count);
            engine->renderDelays(left.data(), right.data(), first, count);
            engine->applyVolume(left.data(), right.data(), first, count);
            ctx.sampleClock += count;
        }
        return left;
    }

    std::array<float, kProgramParamCount> params{};
    EngineContext ctx;
    test::ZoneFixture zones;
    std::unique_ptr<Engine> engine;
};

TEST_F(EngineChainTest, ANoteSoundsAtItsPitchThroughTheWholeChain) {
    engine->voices.noteOn(60, 100, 0, 12);
    std::vector<float> out = render(44000);
    std::span<const float> tail(out.data() + 22000, 22000);
    EXPECT_GT(test::rms(tail), 0.05);
    EXPECT_NEAR(test::zeroCrossingFrequency(tail, 44100.0), 441.0, 2.0);
}

TEST_F(EngineChainTest, ResetKeepsAHeldNoteSounding) {
    engine->voices.noteOn(60, 100, 0, 12);
    render(8800);
    engine->resetEngine();
    std::vector<float> out = render(8800);
    EXPECT_EQ(engine->voices.voices.count, 1u);
    EXPECT_GT(test::rms(std::span<const float>(out.data() + 4400, 4400)), 0.05);
}

TEST_F(EngineChainTest, EveryEffectTypeStaysFiniteOnAPlayedNote) {
    params[kEffMix] = 1.0f;
    params[kEffDepth] = 0.7f;
    params[kEffRate] = 0.5f;
    params[kEffFeed] = 0.9f;
    params[kEnsMix] = 0.5f;
    params[kDelMix1] = 0.5f;
    params[kDelFeed1] = 0.9f;
    for (int t = 0; t < 133; ++t) {
        params[kEffType] = static_cast<float>(t);
        engine->resetEngine();
        engine->voices.noteOn(48 + t % 24, 100, 0, 12);
        std::vector<float> out = render(2200);
        bool finite = std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v); });
        EXPECT_TRUE(finite) << "effect type " << t;
        engine->voices.allNotesOff();
    }
}

}  // namespace
}  // namespace veltrane

namespace veltrane {
namespace {

// Values from a damaged patch or chunk must not lodge in a recursive state: the
// note stays finite, and a reset brings a poisoned feedback back.
TEST_F(EngineChainTest, NonFiniteParametersNeverReachTheAudio) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const int indices[] = {kVelo,    kCutoff, kReso,    kFAmount, kFVelo,  kEnsMix, kEffBase, kEffDepth,
                           kEffFeed, kEffMix, kDelMix1, kDelMix2, kCoarse, kFine,   kVol};
    for (float bad : {nan, inf, -inf}) {
        for (int index : indices) {
            const float kept = params[index];
            params[kEffType] = 0.0f;
            params[kEffShape] = 7.0f;  // rf feedback smooths through feedbackGain
            params[index] = bad;
            engine->voices.noteOn(60, 100, 0, 12);
            std::vector<float> out = render(1320);
            EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v); }))
                << "parameter " << index << " = " << bad;
            engine->voices.allNotesOff();
            params[index] = kept;
        }
    }
    ctx.feedbackGain = nan;
    engine->resetEngine();
    EXPECT_TRUE(std::isfinite(ctx.feedbackGain));
}

// What the host sent stays stored; the engine reads a continuous parameter
// within 0..1, so a huge finite value cannot lodge anywhere either.
TEST_F(EngineChainTest, ParametersAreReadWithinTheirRange) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float sent;
        float read;
    };
    const Case cases[] = {{-1e30f, 0.0f},
                          {1e30f, 1.0f},
                          {std::numeric_limits<float>::max(), 1.0f},
                          {-std::numeric_limits<float>::max(), 0.0f},
                          {inf, 1.0f},
                          {-inf, 0.0f},
                          {std::numeric_limits<float>::quiet_NaN(), 0.0f},
                          {-0.5f, 0.0f},
                          {1.5f, 1.0f},
                          {1e-40f, 1e-40f},
                          {0.25f, 0.25f}};
    for (const Case& c : cases) {
        for (int index = 0; index < kProgramParamCount; ++index) {
            params[index] = c.sent;
            const bool whole = index == kMultisample || index == kEffType || index == kEffShape;
            const float read = ctx.param(index);
            const float fromProgram = ctx.programParam(index);
            if (whole) {
                EXPECT_TRUE(std::isnan(c.sent) ? std::isnan(read) : read == c.sent) << index << " = " << c.sent;
            } else {
                EXPECT_EQ(read, c.read) << index << " = " << c.sent;
                EXPECT_EQ(fromProgram, c.read) << index << " = " << c.sent;
            }
            EXPECT_TRUE(std::isnan(c.sent) ? std::isnan(params[index]) : params[index] == c.sent);
            params[index] = 0.0f;
        }
    }
}

// A reset (every program selection and chunk restore) leaves no smoother that
// is not finite: the next note sounds as it would on a fresh engine.
TEST_F(EngineChainTest, AResetLeavesNoSmootherThatIsNotFinite) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    params[kLfoDepth] = 0.2f;
    params[kLfoRate] = 0.5f;
    engine->voices.noteOn(67, 100, 0, 12);
    const std::vector<float> before = render(4400);
    const double pitch = test::zeroCrossingFrequency(std::span<const float>(before).subspan(2200), 44100.0);

    for (float bad : {nan, inf, -inf}) {
        SCOPED_TRACE(bad);
        engine->voices.allNotesOff();
        render(440);
        engine->voices.bendSmoothed = bad;
        engine->vibrato.smoothed = bad;
        for (auto* smoothers : {&engine->voices.voices.ampSmoothed, &engine->voices.voices.cutoffSmoothed,
                                &engine->voices.voices.previousRatio})
            smoothers->fill(bad);
        ctx.feedbackGain = bad;
        engine->resetEngine();

        engine->voices.noteOn(67, 100, 0, 12);
        const std::vector<float> out = render(4400);
        ASSERT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v); }));
        EXPECT_NEAR(test::zeroCrossingFrequency(std::span<const float>(out).subspan(2200), 44100.0), pitch,
                    pitch * 0.01);
        EXPECT_NEAR(test::rms(std::span<const float>(out).subspan(2200)),
                    test::rms(std::span<const float>(before).subspan(2200)), 0.05 * test::rms(before));
    }
}

}  // namespace
}  // namespace veltrane
