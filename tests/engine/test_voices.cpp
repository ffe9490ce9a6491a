#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>
#include <limits>
#include <span>

#include "engine/envelopes.h"
#include "engine/voices.h"
#include "support/signal_measure.h"
#include "support/tolerances.h"
#include "support/zone_fixture.h"

namespace veltrane {
namespace {

using test::SineZone;
using test::VoiceRig;

// Pitch by zero crossings, relative.
constexpr double kSampleHz = 441.0;  // the fixture's sine, 100 frames per cycle at 44100 Hz

// Frames skipped before a measurement: the smoothers and the filter settle.
constexpr uint32_t kSettle = 2000;

double measuredHz(const VoiceRig& rig, const std::vector<float>& channel) {
    std::span<const float> s(channel);
    return test::zeroCrossingFrequency(s.subspan(kSettle), rig.fx.ctx.sampleRate);
}

std::span<const float> tail(const std::vector<float>& channel, size_t from) {
    return std::span<const float>(channel).subspan(from);
}

struct VoicesTest : ::testing::Test {
    VoiceRig rig;
    VoiceTable& voices = rig.engine.voices;

    int addZone(SineZone sine = {}) { return rig.fx.zones.addSine(sine); }
    void noteOn(int note, int velocity = 127) { rig.engine.noteOn(note, velocity, 0, 256); }
};

// ---------------------------------------------------------------------------
// Pitch

TEST(SemitonesToRatioTest, OctavesAndSemitonesAt44100) {
    for (float s : {0.0f, 1.0f, 7.0f, 11.5f, 12.0f, 12.5f, 24.0f, 30.25f, -0.5f, -12.0f, -13.0f, -40.0f, 100.0f}) {
        const double expected = std::exp2(s / 12.0);
        EXPECT_NEAR(semitonesToRatio(s, 44100.0f) / expected, 1.0, 1e-6) << "s = " << s;
    }
}

TEST(SemitonesToRatioTest, ScalesByTheRecordingRateOverTheEngineRate) {
    for (float rate : {22050.0f, 48000.0f, 96000.0f}) {
        EXPECT_NEAR(semitonesToRatio(0.0f, rate), 44100.0 / rate, 1e-6) << rate;
        EXPECT_NEAR(semitonesToRatio(12.0f, rate), 88200.0 / rate, 1e-6) << rate;
    }
}

TEST(SemitonesToRatioTest, NonFiniteAndHugeArgumentsEndWithAFiniteRatio) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FLOAT_EQ(semitonesToRatio(nan, 44100.0f), 1.0f);
    const float top = semitonesToRatio(kSemitoneLimit, 44100.0f);
    const float bottom = semitonesToRatio(-kSemitoneLimit, 44100.0f);
    EXPECT_FLOAT_EQ(top, std::exp2(kSemitoneLimit / 12.0f));
    for (float s : {inf, 1.0e30f, 3.0e38f, 1.0e7f}) EXPECT_EQ(semitonesToRatio(s, 44100.0f), top) << s;
    for (float s : {-inf, -1.0e30f, -3.0e38f}) EXPECT_EQ(semitonesToRatio(s, 44100.0f), bottom) << s;
    EXPECT_GT(bottom, 0.0f);
}

TEST_F(VoicesTest, Note60PlaysTheSampleAtItsRecordedPitchAtAnyRate) {
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        SCOPED_TRACE(rate);
        VoiceRig r(rate);
        r.fx.zones.addSine({});
        r.engine.noteOn(60, 127, 0, 256);
        EXPECT_NEAR(r.engine.voicePitchRatio(0, r.fx.zones.zone(0)), 44100.0 / rate, 1e-6);
        r.render(20000);
        EXPECT_NEAR(measuredHz(r, r.left) / kSampleHz, 1.0, test::kVoicePitchTolerance);
    }
}

TEST_F(VoicesTest, TuningMovesThePitchBySemitones) {
    struct Row {
        int note;
        float coarse, fine, keyOffset, tuneOffset;
        double semitones;
    };
    const Row rows[] = {
        {72, 0.5f, 0.5f, 0.0f, 0.0f, 12.0},  // an octave up doubles the pitch
        {48, 0.5f, 0.5f, 0.0f, 0.0f, -12.0}, {67, 0.5f, 0.5f, 0.0f, 0.0f, 7.0},
        {60, 1.0f, 0.5f, 0.0f, 0.0f, 12.0},                                      // Coarse spans +-12
        {60, 0.0f, 0.5f, 0.0f, 0.0f, -12.0}, {60, 0.5f, 1.0f, 0.0f, 0.0f, 0.5},  // Fine spans +-0.5
        {60, 0.5f, 0.0f, 0.0f, 0.0f, -0.5},  {60, 0.5f, 0.5f, 5.0f, 0.0f, 5.0},
        {60, 0.5f, 0.5f, 0.0f, -3.0f, -3.0}, {115, 0.5f, 0.5f, 0.0f, 0.0f, 55.0},  // key 127
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.note);
        VoiceRig rig2;
        SineZone sine;
        sine.frequency = 110.25;   // 400 frames a cycle, so key 127 stays below Nyquist
        sine.playLength = 200000;  // long enough at key 127's ratio of 24
        sine.keyOffset = r.keyOffset;
        sine.tuneOffset = r.tuneOffset;
        rig2.fx.zones.addSine(sine);
        rig2.fx.params[kCoarse] = r.coarse;
        rig2.fx.params[kFine] = r.fine;
        rig2.engine.noteOn(r.note, 127, 0, 256);
        rig2.render(kSettle + 4000);
        EXPECT_NEAR(measuredHz(rig2, rig2.left) / (110.25 * std::exp2(r.semitones / 12.0)), 1.0,
                    test::kVoicePitchTolerance);
    }
}

TEST_F(VoicesTest, FullBendGlidesToTwoSemitonesUp) {
    SineZone sine;
    sine.looped = true;
    addZone(sine);
    noteOn(60);
    rig.fx.ctx.pitchBend = 1.0f;
    rig.render(440);
    EXPECT_NEAR(rig.engine.bendSmoothed, 0.1f, 1e-6f);  // one step of the smoother per voice per slice
    rig.render(440 * 20);
    EXPECT_NEAR(rig.engine.bendSmoothed, 1.0f - std::pow(0.9f, 21.0f), 1e-4f);
    // Once the smoother has settled the ratio stops changing, and with it the
    // truncating rescale of the position at every slice.
    rig.render(440 * 200);
    rig.render(kSettle + 10000);
    EXPECT_NEAR(measuredHz(rig, rig.left) / (kSampleHz * std::exp2(2.0 / 12.0)), 1.0, test::kVoicePitchTolerance);
}

// A held note whose pitch stays put keeps its ratio from slice to slice; any
// change of what the ratio is made of must still reach it.
TEST_F(VoicesTest, AHeldNotesRatioFollowsEveryChangeOfItsPitchAndTheRate) {
    struct Row {
        const char* what;
        std::function<void(VoiceRig&)> change;
        float semitones;
        float rate;
    };
    const Row rows[] = {
        {"nothing", [](VoiceRig&) {}, 0.0f, 44100.0f},
        {"Coarse", [](VoiceRig& r) { r.fx.params[kCoarse] = 0.25f; }, -6.0f, 44100.0f},
        {"the zone's key offset", [](VoiceRig& r) { r.fx.zones.zone(0).keyOffset = 7.0f; }, 7.0f, 44100.0f},
        {"the sample rate", [](VoiceRig& r) { r.fx.ctx.sampleRate = 48000.0f; }, 0.0f, 48000.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        VoiceRig r;
        SineZone sine;
        sine.looped = true;
        r.fx.zones.addSine(sine);
        r.engine.noteOn(60, 127, 0, 256);
        r.render(441 * 10);
        ASSERT_EQ(r.engine.voices.previousRatio[0], semitonesToRatio(0.0f, 44100.0f));
        row.change(r);
        r.render(441);
        EXPECT_EQ(r.engine.voices.previousRatio[0], semitonesToRatio(row.semitones, row.rate));
    }
}

TEST_F(VoicesTest, PitchChangeKeepsTheReadPointContinuous) {
    SineZone sine;
    sine.playLength = 200000;
    addZone(sine);
    noteOn(60);
    rig.render(4400);
    const double readPoint = voices.position[0] * voices.previousRatio[0];
    rig.fx.params[kCoarse] = 0.75f;  // +6 semitones
    rig.render(440);
    const float ratio = voices.previousRatio[0];
    EXPECT_NEAR(ratio, std::exp2(0.5), 1e-5);
    EXPECT_NEAR((voices.position[0] - 440) * ratio, readPoint, ratio);
}

// ---------------------------------------------------------------------------
// Sample ends

TEST_F(VoicesTest, OneShotVoiceStopsWhereTheNextFrameReachesTheEnd) {
    SineZone sine;
    sine.playLength = 1000;
    sine.frequency = 110.25;
    addZone(sine);
    noteOn(60);  // ratio 1: frame i reads sample frame i
    rig.render(3000);
    EXPECT_NE(rig.left[998], 0.0f);
    for (size_t i = 999; i < rig.left.size(); ++i) ASSERT_EQ(rig.left[i], 0.0f) << "frame " << i;
    EXPECT_EQ(voices.count, 1u);  // silent, but held until its release ends
    rig.engine.noteOff(60);
    rig.renderUntilSilent(44100);
    EXPECT_EQ(voices.count, 0u);
}

TEST_F(VoicesTest, LoopedVoiceWrapsAndKeepsItsPitch) {
    SineZone sine;
    sine.playLength = 1000;  // ten whole cycles
    sine.looped = true;
    addZone(sine);
    noteOn(60);
    rig.render(20000);
    const auto late = tail(rig.left, 10000);
    EXPECT_GT(test::rms(late), 0.1);
    EXPECT_NEAR(test::zeroCrossingFrequency(late, 44100.0) / kSampleHz, 1.0, test::kVoicePitchTolerance);
    // No click at the seam: no step larger than a sine of this level makes.
    float largest = 0.0f;
    for (size_t i = kSettle; i + 1 < rig.left.size(); ++i)
        largest = std::max(largest, std::fabs(rig.left[i + 1] - rig.left[i]));
    EXPECT_LT(largest, 2.0f * 3.14159f * 0.25f / 100.0f * 1.2f);
}

TEST_F(VoicesTest, InnerLoopPlaysTheAttackOnceThenWrapsToTheLoopStart) {
    SineZone sine;
    sine.playLength = 3000;
    sine.looped = true;
    sine.loopStart = 300;
    sine.loopEnd = 1000;  // seven whole cycles
    addZone(sine);
    noteOn(60);  // ratio 1: the read point is the output frame until the wrap
    rig.render(2500);
    // 1000 frames to the loop end, then 1500 more inside the 700-frame loop.
    EXPECT_EQ(voices.position[0], 300 + 1500 % 700);
    EXPECT_NEAR(measuredHz(rig, rig.left) / kSampleHz, 1.0, test::kVoicePitchTolerance);
}

TEST_F(VoicesTest, SustainLoopLoopsWhileHeldThenPlaysOnToTheEnd) {
    SineZone sine;
    sine.playLength = 3000;
    sine.looped = true;
    sine.loopStart = 300;
    sine.loopEnd = 1000;
    sine.loopSustain = true;
    addZone(sine);
    rig.fx.params[kRelease] = 0.9f;  // the release outlasts the sample
    noteOn(60);
    rig.render(4410);
    EXPECT_GT(test::rms(tail(rig.left, 3500)), 0.05);  // held: still looping past the sample's length
    const int32_t readPoint = voices.position[0];
    ASSERT_LT(readPoint, 1000);
    rig.engine.noteOff(60);
    rig.render(4410);
    // From the read point on, once through the rest of the sample, then nothing.
    const std::size_t end = static_cast<std::size_t>(2999 - readPoint);
    EXPECT_NE(rig.left[end - 10], 0.0f);
    for (std::size_t i = end + 1; i < rig.left.size(); ++i) ASSERT_EQ(rig.left[i], 0.0f) << "frame " << i;
    EXPECT_EQ(voices.count, 1u);  // the release goes on, silently
}

TEST_F(VoicesTest, OneShotVoiceHeldForHoursStaysPastItsEnd) {
    addZone();
    noteOn(60);
    rig.render(440);
    // Some 13.5 hours of frames: the position must not wrap round to the sample.
    voices.position[0] = 0x7FFFFF00;
    rig.render(4400);
    EXPECT_EQ(test::peak(rig.left), 0.0f);
    EXPECT_GT(voices.position[0], 0);
    // A pitch drop rescales the position up; it stays past the end too.
    rig.fx.params[kCoarse] = 0.0f;
    rig.render(4400);
    EXPECT_EQ(test::peak(rig.left), 0.0f);
    EXPECT_GT(voices.position[0], 0);
}

TEST_F(VoicesTest, TinyLoopAtTheHighestPitchStaysInsideItsData) {
    // Every frame wraps many times over; the sample holds 4 + 3 frames.
    SineZone sine;
    sine.playLength = 4;
    sine.looped = true;
    sine.keyOffset = 150.0f;
    addZone(sine);
    noteOn(127);
    rig.render(4400);
    for (float s : rig.left) ASSERT_TRUE(std::isfinite(s));
}

// ---------------------------------------------------------------------------
// Voice life

TEST_F(VoicesTest, ReleaseOfPointFiveEndsTheVoiceAfter0507Seconds) {
    addZone();
    rig.fx.params[kRelease] = 0.5f;
    noteOn(60);
    rig.render(4400);
    const uint32_t releasedAt = rig.fx.ctx.sampleClock;
    rig.engine.noteOff(60);
    uint32_t frames = 0;
    while (voices.count > 0 && frames < 44100) {
        rig.render(440);
        frames += 440;
    }
    // Ends in the slice whose end reaches the release length.
    const uint32_t length = releaseLength(rig.fx.ctx);
    EXPECT_EQ(length, 22337u);
    EXPECT_GE(frames, length);
    EXPECT_LT(frames, length + 440);
    EXPECT_NEAR(frames / 44100.0, 0.507, 0.01);
    EXPECT_EQ(rig.fx.ctx.sampleClock - releasedAt, frames);
}

TEST_F(VoicesTest, ReleaseAcrossTheClockWrapEndsOnTime) {
    addZone();
    noteOn(60);
    // The release would end 10 frames before the clock wraps; the slice that
    // reaches it ends past the wrap.
    const uint32_t length = releaseLength(rig.fx.ctx);
    rig.fx.ctx.sampleClock = 0xFFFFFFFFu - 9u - length;
    rig.engine.noteOff(60);
    uint32_t frames = 0;
    while (voices.count > 0 && frames < 10 * length) {
        rig.render(440);
        frames += 440;
    }
    EXPECT_GE(frames, length);
    EXPECT_LT(frames, length + 440);
}

TEST_F(VoicesTest, ZeroAttackAndDecaySoundAtSustainFromTheFirstSlice) {
    addZone();
    rig.fx.params[kSustain] = 0.5f;
    noteOn(60);
    rig.render(440);
    // The smoother has gone 1 - 0.99^440 of the way to the sustain level.
    EXPECT_NEAR(voices.ampSmoothed[0], 0.5f * (1.0f - std::pow(0.99f, 440.0f)), 1e-4f);
}

TEST_F(VoicesTest, StolenVoiceFadesOnceMoreAndIsGone) {
    SineZone sine;
    sine.gainRight = 0.0f;
    sine.lowKey = sine.highKey = 72;  // note 60 only
    addZone(sine);
    sine = {};
    sine.gainLeft = 0.0f;
    addZone(sine);
    rig.fx.params[kRelease] = 1.0f;  // a 33 s release, so only the kill can end it
    rig.engine.noteOn(60, 127, 0, 2);
    rig.render(4400);
    // A note on the right zone only steals the oldest voice (the left one).
    rig.engine.noteOn(62, 127, 0, 2);
    ASSERT_EQ(voices.count, 3u);
    rig.render(440);
    EXPECT_EQ(voices.count, 2u);
    const double start = test::rms(std::span<const float>(rig.left).first(40));
    const double end = test::rms(tail(rig.left, 400));
    EXPECT_GT(start, 0.05);       // the stolen voice was rendered once more...
    EXPECT_LT(end, 0.1 * start);  // ...gliding toward 0
    rig.render(440);
    EXPECT_LT(test::peak(rig.left), 1e-3f);  // the remaining voices play on the right only
}

TEST_F(VoicesTest, LayersPlayEachThroughItsOwnGains) {
    SineZone left;
    left.gainRight = 0.0f;
    addZone(left);
    SineZone right;
    right.frequency = 882.0;
    right.gainLeft = 0.0f;
    addZone(right);
    SineZone silent;
    silent.highKey = 10;
    addZone(silent);
    noteOn(60);
    EXPECT_EQ(voices.count, 2u);
    rig.render(20000);
    EXPECT_NEAR(measuredHz(rig, rig.left) / kSampleHz, 1.0, test::kVoicePitchTolerance);
    EXPECT_NEAR(measuredHz(rig, rig.right) / 882.0, 1.0, test::kVoicePitchTolerance);
}

TEST_F(VoicesTest, VelocitySensitivityScalesTheLevel) {
    addZone();
    rig.fx.params[kVelo] = 1.0f;
    noteOn(60, 127);
    rig.render(10000);
    const double loud = test::rms(tail(rig.left, kSettle));
    VoiceRig soft;
    soft.fx.zones.addSine({});
    soft.fx.params[kVelo] = 1.0f;
    soft.engine.noteOn(60, 64, 0, 256);
    soft.render(10000);
    EXPECT_NEAR(test::rms(tail(soft.left, kSettle)) / loud, 64.0 / 127.0, 1e-3);
    soft.fx.params[kVelo] = 0.0f;  // insensitive: full level whatever the velocity
    soft.render(10000);
    EXPECT_NEAR(test::rms(tail(soft.left, kSettle)) / loud, 1.0, 1e-3);
}

TEST_F(VoicesTest, VoiceWithoutPlayableDataAgesAndEndsSilently) {
    rig.fx.zones.addEmpty();
    SineZone empty;
    empty.playLength = 0;
    addZone(empty);
    noteOn(60);
    ASSERT_EQ(voices.count, 2u);
    rig.render(4400);
    EXPECT_EQ(test::peak(rig.left), 0.0f);
    EXPECT_EQ(voices.count, 2u);
    rig.engine.noteOff(60);
    rig.renderUntilSilent(44100);
    EXPECT_EQ(voices.count, 0u);
}

TEST_F(VoicesTest, VoiceWhoseZoneNoLongerFitsStaysSilent) {
    addZone();
    noteOn(60);
    rig.render(4400);
    // The set changed under the voice: the range no longer holds its key...
    rig.fx.zones.zone(0).lowKey = 100;
    rig.render(4400);
    EXPECT_LT(test::peak(rig.left), 1e-6f);
    EXPECT_EQ(voices.count, 1u);
    // ...or the zone is gone altogether, its stale entry still in the table.
    rig.fx.zones.zone(0).lowKey = 0;
    rig.fx.zones.table().count = 0;
    rig.render(4400);
    EXPECT_LT(test::peak(rig.left), 1e-6f);
}

TEST_F(VoicesTest, ResetDuringAHeldNoteLeavesItSounding) {
    addZone();
    noteOn(60);
    rig.render(4400);
    const double before = test::rms(tail(rig.left, kSettle));
    rig.engine.resetVoices();
    EXPECT_EQ(voices.filterStateOf(0), (std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f}));
    rig.render(4400);
    EXPECT_NEAR(test::rms(tail(rig.left, kSettle)) / before, 1.0, 1e-2);
}

// ---------------------------------------------------------------------------
// The stage

TEST_F(VoicesTest, AddsIntoItsFramesOnly) {
    addZone();
    noteOn(60);
    std::vector<float> left(1000, 0.25f), right(1000, 0.25f);
    rig.engine.renderVoices(left.data(), right.data(), 300, 440);
    for (size_t i = 0; i < 1000; ++i) {
        const bool inside = i >= 300 && i < 740;
        if (!inside) {
            ASSERT_EQ(left[i], 0.25f) << i;
        }
    }
    EXPECT_NE(left[600], 0.25f);
    std::vector<float> quiet(440, 0.25f), quietRight(440, 0.25f);
    VoiceRig empty;
    empty.engine.renderVoices(quiet.data(), quietRight.data(), 0, 440);
    for (float s : quiet) ASSERT_EQ(s, 0.25f);
}

TEST_F(VoicesTest, DenormalGuardFlipsOncePerRenderedVoiceFrame) {
    addZone();
    SineZone shortZone;
    shortZone.playLength = 100;  // renders frames 0..98, then stops
    addZone(shortZone);
    noteOn(60);
    const float start = rig.fx.ctx.denormalGuard;
    rig.render(440);  // 440 frames of one voice and 99 of the other: odd
    EXPECT_EQ(rig.fx.ctx.denormalGuard, -start);
    rig.render(440);  // 440 frames of the first voice only: even
    EXPECT_EQ(rig.fx.ctx.denormalGuard, -start);
    rig.render(1);
    EXPECT_EQ(rig.fx.ctx.denormalGuard, start);
}

TEST_F(VoicesTest, NonsenseTuningRendersFiniteAndEnds) {
    SineZone looped;
    looped.looped = true;
    looped.playLength = 1000;
    addZone(looped);
    addZone();
    for (float coarse : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN(), 1.0e30f}) {
        SCOPED_TRACE(coarse);
        rig.fx.params[kCoarse] = coarse;
        noteOn(60);
        rig.render(4400);
        for (float s : rig.left) ASSERT_TRUE(std::isfinite(s));
        rig.engine.allNotesOff();
        rig.render(440);
    }
}

TEST_F(VoicesTest, OpenFilterStaysFiniteBelowFortyKilohertz) {
    // Below 40 kHz the open filter's target passes 1. At this rate the
    // smoothed coefficient would land on exactly 1 after about 1200 frames,
    // where the resonance gain is infinite and the voice turns NaN.
    const float landsOnOne = 40000.0f / 1.00000441f;
    for (float rate : {landsOnOne, 22050.0f, 32000.0f}) {
        for (float reso : {0.0f, 0.3f}) {
            SCOPED_TRACE(rate);
            SCOPED_TRACE(reso);
            VoiceRig r(rate);
            r.fx.zones.addSine({});
            r.fx.params[kReso] = reso;
            r.engine.noteOn(60, 127, 0, 256);
            r.render(static_cast<uint32_t>(rate));
            for (float s : r.left) ASSERT_TRUE(std::isfinite(s));
            EXPECT_LT(test::peak(r.left), 1.0f);
        }
    }
}

}  // namespace
}  // namespace veltrane

namespace veltrane {
namespace {

// Renders `frames` frames in slices of `slice` frames, as the block driver
// would with that slice length.
std::vector<float> renderInSlices(VoiceRig& rig, uint32_t frames, uint32_t slice) {
    std::vector<float> left(frames, 0.0f), right(frames, 0.0f);
    for (uint32_t first = 0; first < frames; first += slice) {
        const uint32_t n = std::min(slice, frames - first);
        rig.engine.renderVoices(left.data(), right.data(), first, n);
        rig.fx.ctx.sampleClock += n;
    }
    return left;
}

// With constant envelopes a voice's frames depend only on how long it has
// sounded: a voice that starts on frame s of a slice gives, from s on, exactly
// the frames of a voice that starts with a slice, and nothing before.
TEST(SampleAccurateStart, AVoiceSoundsFromItsFrameAsIfItsSliceBeganThere) {
    struct Case {
        uint32_t slice;
        int32_t start;  // frames after the clock the note-on comes at
    };
    const Case cases[] = {{440, 0},    {440, 1}, {440, 217}, {440, 439}, {440, 440},
                          {440, 1000}, {64, 63}, {1, 5},     {441, 3000}};
    for (const Case& c : cases) {
        SCOPED_TRACE("slice " + std::to_string(c.slice) + ", start " + std::to_string(c.start));
        VoiceRig late, reference;
        for (VoiceRig* rig : {&late, &reference}) {
            rig->engine.setVoiceStage(VoiceStage::scalar);
            rig->fx.zones.addSine({.playLength = 1000, .looped = true});
        }
        late.engine.noteOn(60, 100, c.start, 256);
        reference.engine.noteOn(60, 100, 0, 256);
        const uint32_t frames = static_cast<uint32_t>(c.start) + 2000;
        const auto out = renderInSlices(late, frames, c.slice);
        // The reference's slices begin on the late voice's start frame.
        const auto ref = renderInSlices(reference, 2000, c.slice);
        for (int32_t i = 0; i < c.start; ++i) ASSERT_EQ(out[i], 0.0f) << "frame " << i;
        for (uint32_t i = 0; i < 2000; ++i) ASSERT_EQ(out[c.start + i], ref[i]) << "frame " << c.start + i;
    }
}

// A note-off or a pedal lift on frame r of a slice gives the frames of one sent
// with a slice that begins on frame r.
TEST(SampleAccurateStart, AReleaseBeginsOnItsEventsFrame) {
    struct Case {
        bool pedal;
        uint32_t frame;
    };
    const Case cases[] = {{false, 1}, {false, 150}, {false, 439}, {true, 1}, {true, 222}};
    for (const Case& c : cases) {
        const uint32_t r = c.frame;
        SCOPED_TRACE(std::string(c.pedal ? "pedal lifted" : "note-off") + " at " + std::to_string(r));
        auto release = [&c](VoiceRig& rig, int32_t frame) {
            if (c.pedal)
                rig.engine.releaseAllNotes(frame);
            else
                rig.engine.noteOff(60, frame);
        };
        VoiceRig framed, bounded;
        for (VoiceRig* rig : {&framed, &bounded}) {
            rig->engine.setVoiceStage(VoiceStage::scalar);
            rig->fx.zones.addSine({.playLength = 1000, .looped = true});
            rig->fx.params[kAttack] = 0.1f;  // 30 ms: the level still rises at the note-off
            rig->engine.noteOn(60, 100, 0, 256);
        }
        std::vector<float> a = renderInSlices(framed, 880, 440);
        release(framed, static_cast<int32_t>(r));
        const auto framedOut = renderInSlices(framed, 440, 440);
        a = renderInSlices(bounded, 880, 440);
        auto boundedOut = renderInSlices(bounded, r, r);
        release(bounded, 0);
        const auto rest = renderInSlices(bounded, 440 - r, 440);
        boundedOut.insert(boundedOut.end(), rest.begin(), rest.end());
        for (uint32_t i = 0; i < 440; ++i) ASSERT_EQ(framedOut[i], boundedOut[i]) << "frame " << i;
        EXPECT_EQ(framed.engine.voices.releaseTime[0], 880 + r);
    }
}

}  // namespace
}  // namespace veltrane
