// The vector voice stages against the scalar reference: the same notes through
// both, slice by slice. Each voice's arithmetic is the same in both, so every
// voice's state and the denormal guard must match bit for bit; only the sum of
// the voices into the output pair is formed in another order.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/voices.h"
#include "support/zone_fixture.h"

namespace veltrane {
namespace {

using test::SineZone;
using test::VoiceRig;

// Two sums of the same n terms, each no larger than 1, formed in two orders
// differ by at most 2 (n - 1) rounding errors of a partial sum no larger than n.
double sumOrderTolerance(uint32_t voices) {
    const double n = voices;
    return 2.0 * (n > 1.0 ? n - 1.0 : 0.0) * n * std::ldexp(1.0, -24);
}

uint32_t bits(float x) { return std::bit_cast<uint32_t>(x); }

// What happens before slice `slice` is rendered, done to both rigs alike.
using Events = std::function<void(VoiceRig& rig, int slice)>;

struct Scenario {
    std::string name;
    float sampleRate = 44100.0f;
    std::vector<SineZone> zones;
    std::function<void(test::EngineFixture&)> params = [](test::EngineFixture&) {};
    Events events;
    std::vector<uint32_t> slices;  // frames per slice; several slices may share an output buffer
};

// Looped zones lean left and one-shot zones right, so that a sum that takes a
// lane's left contribution for its right one shows.
SineZone loopedZone(uint32_t length, uint32_t lowKey = 0, uint32_t highKey = 127) {
    SineZone z;
    z.looped = true;
    z.playLength = length;
    z.lowKey = lowKey;
    z.highKey = highKey;
    z.gainLeft = 0.8f;
    z.gainRight = 0.35f;
    return z;
}

SineZone oneShotZone(uint32_t length, uint32_t lowKey = 0, uint32_t highKey = 127) {
    SineZone z = loopedZone(length, lowKey, highKey);
    z.looped = false;
    z.gainLeft = 0.3f;
    z.gainRight = 0.9f;
    return z;
}

SineZone innerLoopZone(uint32_t length, uint32_t loopStart, uint32_t loopEnd, bool sustain, uint32_t lowKey,
                       uint32_t highKey) {
    SineZone z = loopedZone(length, lowKey, highKey);
    z.loopStart = loopStart;
    z.loopEnd = loopEnd;
    z.loopSustain = sustain;
    return z;
}

std::vector<uint32_t> wholeSlices(int n, uint32_t length = 441) { return std::vector<uint32_t>(n, length); }

// Notes first..first+count-1 with `step` between them, all at once.
void chord(VoiceRig& rig, int first, int count, int step = 1, int velocity = 100, uint32_t maxVoices = 256,
           int32_t frame = 0) {
    for (int i = 0; i < count; ++i) rig.engine.noteOn(first + i * step, velocity, frame, maxVoices);
}

// A set swapped in under held notes: the same zone layout, other data and tuning.
test::ZoneFixture& swappedSet() {
    static test::ZoneFixture set = [] {
        test::ZoneFixture z;
        SineZone low = loopedZone(900, 0, 60);
        low.frequency = 300.0;
        low.keyOffset = -2.0f;
        z.addSine(low);
        SineZone high = oneShotZone(30000, 61, 127);
        high.gainRight = 0.5f;
        high.tuneOffset = 0.25f;
        z.addSine(high);
        return z;
    }();
    return set;
}

std::vector<Scenario> scenarios() {
    std::vector<Scenario> s;

    s.push_back({.name = "OneShotEndsInsideSlices",
                 .zones = {oneShotZone(1200), oneShotZone(3001)},
                 .events =
                     [](VoiceRig& rig, int slice) {
                         if (slice == 0) chord(rig, 50, 9, 3);
                     },
                 .slices = wholeSlices(14)});

    s.push_back({.name = "ShortLoopsWrapOftenAndTogether",
                 .zones = {loopedZone(150), loopedZone(101, 0, 80)},
                 .events =
                     [](VoiceRig& rig, int slice) {
                         if (slice == 0) chord(rig, 40, 23, 2);
                     },
                 .slices = wholeSlices(8)});

    // Loops shorter than one step of the read point wrap at every frame; at the
    // top pitch the read point leaves the range the lanes take.
    s.push_back({.name = "TinyLoopsAtTheTopPitch",
                 .zones = {loopedZone(1), loopedZone(3), loopedZone(7)},
                 .params = [](test::EngineFixture& fx) { fx.params[kCoarse] = 1.0f; },
                 .events =
                     [](VoiceRig& rig, int slice) {
                         if (slice == 0) chord(rig, 100, 6, 3);
                         if (slice == 2) rig.fx.params[kCoarse] = 0.5f;
                     },
                 .slices = wholeSlices(5)});

    s.push_back({.name = "LoopedAndOneShotInOneBatch",
                 .zones = {loopedZone(700, 0, 63), oneShotZone(2500, 64, 127)},
                 .events =
                     [](VoiceRig& rig, int slice) {
                         if (slice == 0) chord(rig, 40, 37, 1, 90);  // not a multiple of any lane width
                         if (slice == 3) chord(rig, 45, 5, 7, 30);
                     },
                 .slices = wholeSlices(10)});

    for (float type : {77.0f, 80.0f}) {
        s.push_back({.name = type == 77.0f ? "ModulatedDistortion" : "Distortion",
                     .zones = {loopedZone(900, 0, 70), oneShotZone(4000, 71, 127)},
                     .params =
                         [type](test::EngineFixture& fx) {
                             fx.params[kEffType] = type;
                             fx.params[kEffMix] = 0.4f;
                             fx.params[kEffDepth] = 0.7f;
                             fx.params[kEffRate] = 0.6f;
                             fx.params[kReso] = 0.6f;
                         },
                     .events =
                         [](VoiceRig& rig, int slice) {
                             if (slice % 3 == 0) chord(rig, 55 + slice, 6, 4);
                         },
                     .slices = wholeSlices(12)});
    }

    s.push_back({.name = "ReleasesAndFilterRelease",
                 .zones = {loopedZone(5000)},
                 .params =
                     [](test::EngineFixture& fx) {
                         fx.params[kAttack] = 0.2f;
                         fx.params[kDecay] = 0.3f;
                         fx.params[kSustain] = 0.6f;
                         fx.params[kRelease] = 0.45f;
                         fx.params[kFRelease] = 0.3f;  // shorter: the filter closes first
                         fx.params[kCutoff] = 0.2f;
                         fx.params[kFAmount] = 0.8f;
                         fx.params[kFAttack] = 0.1f;
                     },
                 .events =
                     [](VoiceRig& rig, int slice) {
                         if (slice == 0) chord(rig, 48, 20);
                         if (slice >= 5 && slice < 25) rig.engine.noteOff(48 + (slice - 5));
                         if (slice == 30) rig.engine.releaseAllNotes();
                     },
                 .slices = wholeSlices(70)});

    // Voices that start and end on frames inside a slice are read by the
    // scalar reader for that slice and join the lanes afterwards. Frames are
    // counted from the start of the slice the events come before.
    s.push_back({.name = "StartsAndReleasesOnTheirFrames",
                 .zones = {loopedZone(700), oneShotZone(9000)},
                 .params =
                     [](test::EngineFixture& fx) {
                         fx.params[kAttack] = 0.05f;
                         fx.params[kSustain] = 0.7f;
                         fx.params[kDecay] = 0.2f;
                         fx.params[kRelease] = 0.3f;
                         fx.params[kReso] = 0.4f;
                     },
                 .events =
                     [](VoiceRig& rig, int slice) {
                         if (slice == 0) {
                             chord(rig, 40, 5, 2, 100, 256, 0);
                             chord(rig, 52, 3, 2, 90, 256, 1);
                             chord(rig, 60, 4, 3, 80, 256, 200);          // mid-slice
                             chord(rig, 75, 2, 2, 70, 256, 440);          // the slice's last frame
                             chord(rig, 80, 3, 1, 60, 256, 441 + 97);     // the next slice
                             chord(rig, 90, 2, 5, 50, 256, 5 * 441 + 3);  // beyond the block of five slices
                         }
                         if (slice == 2) {
                             rig.engine.noteOff(40, 17);
                             rig.engine.noteOff(52, 0);
                             rig.engine.noteOff(63, 440);
                             chord(rig, 100, 2, 1, 100, 256, 100);  // on and off inside one slice
                             rig.engine.noteOff(100, 300);
                             rig.engine.noteOff(66, 441 + 250);  // a release in the next slice
                         }
                         if (slice == 6) rig.engine.releaseAllNotes(123);  // the pedal lifted mid-slice
                     },
                 .slices = wholeSlices(12)});

    s.push_back({.name = "StealsBeyondTheVoiceLimit",
                 .zones = {loopedZone(2000), oneShotZone(30000)},
                 .params = [](test::EngineFixture& fx) { fx.params[kRelease] = 0.5f; },
                 .events =
                     [](VoiceRig& rig, int slice) {
                         if (slice < 12) chord(rig, 40 + 3 * slice, 2, 12, 110, 9);
                     },
                 .slices = wholeSlices(16)});

    s.push_back({.name = "PitchBendAndVibrato",
                 .zones = {loopedZone(3000), oneShotZone(60000)},
                 .params =
                     [](test::EngineFixture& fx) {
                         fx.params[kLfoRate] = 0.8f;
                         fx.params[kLfoDepth] = 0.6f;
                     },
                 .events =
                     [](VoiceRig& rig, int slice) {
                         if (slice == 0) chord(rig, 36, 18, 4);
                         rig.fx.ctx.pitchBend = std::sin(0.7f * static_cast<float>(slice));
                         rig.fx.ctx.modWheel = 0.5f;
                         if (slice == 6) rig.fx.params[kCoarse] = 0.2f;
                     },
                 .slices = wholeSlices(14)});

    // A voice parked far beyond what the lanes take is read by the scalar
    // reader in the middle of the batch, and the guard passes through it.
    s.push_back({.name = "ParkedVoiceAmongLanes",
                 .zones = {loopedZone(1000), oneShotZone(40000)},
                 .events =
                     [](VoiceRig& rig, int slice) {
                         if (slice == 0) chord(rig, 45, 11, 2);
                         if (slice == 1) rig.engine.voices.position[5] = 0x3FFFFF00;
                         if (slice == 2) rig.engine.voices.position[16] = 0x3FFFFF00;
                     },
                 .slices = {441, 441, 441, 7, 441}});

    // Uneven slices, offsets into a shared buffer, single frames.
    s.push_back({.name = "ShortAndUnevenSlices",
                 .zones = {loopedZone(333), oneShotZone(1500)},
                 .events =
                     [](VoiceRig& rig, int slice) {
                         if (slice == 0) chord(rig, 50, 19, 2);
                     },
                 .slices = {440, 1, 7, 2, 300, 13, 440, 1, 1, 129, 440}});

    s.push_back({.name = "ResonanceAtFortyEightKilohertz",
                 .sampleRate = 48000.0f,
                 .zones = {loopedZone(1000), oneShotZone(9000)},
                 .params =
                     [](test::EngineFixture& fx) {
                         fx.params[kReso] = 0.95f;
                         fx.params[kCutoff] = 0.3f;
                         fx.params[kVelo] = 0.8f;
                         fx.params[kFVelo] = 0.7f;
                     },
                 .events =
                     [](VoiceRig& rig, int slice) {
                         if (slice == 0) chord(rig, 30, 24, 3, 60);
                     },
                 .slices = wholeSlices(10, 480)});

    // A rate one step above 44100 Hz puts the ratio one step below 1, so early
    // read points fall a hair below whole frames, where floorToInt rounds up.
    s.push_back({.name = "ReadPointsJustBelowWholeFrames",
                 .sampleRate = 44100.00390625f,
                 .zones = {loopedZone(90), oneShotZone(120)},
                 .events =
                     [](VoiceRig& rig, int slice) {
                         if (slice == 0) chord(rig, 60, 1);
                     },
                 .slices = {64, 64, 64, 64, 200}});

    // Below 40 kHz the coefficient target meets its ceiling.
    s.push_back({.name = "OpenFilterAt22050",
                 .sampleRate = 22050.0f,
                 .zones = {loopedZone(800)},
                 .params = [](test::EngineFixture& fx) { fx.params[kReso] = 0.3f; },
                 .events =
                     [](VoiceRig& rig, int slice) {
                         if (slice == 0) chord(rig, 60, 10);
                     },
                 .slices = wholeSlices(8, 220)});

    // Voices whose zone has no data, or no longer fits, render nothing and
    // flip no guard, between voices that do.
    s.push_back({.name = "SilentVoicesBetweenSoundingOnes",
                 .zones = {loopedZone(1000, 0, 127)},
                 .events =
                     [](VoiceRig& rig, int slice) {
                         if (slice == 0) {
                             rig.fx.zones.addEmpty(0, 127);
                             chord(rig, 50, 6, 2);
                         }
                         if (slice == 2) rig.fx.zones.zone(0).highVelocity = 50;  // the set changed under the voices
                         if (slice == 3) chord(rig, 51, 4, 2, 40);
                     },
                 .slices = wholeSlices(6)});

    // Loops inside the sample wrap to their start, not to frame 0; a sustain
    // loop's released voices play on to the end, so lanes end as one-shots.
    s.push_back({.name = "InnerAndSustainLoops",
                 .zones = {innerLoopZone(3000, 700, 1300, false, 0, 63), innerLoopZone(2600, 400, 451, true, 64, 127)},
                 .events =
                     [](VoiceRig& rig, int slice) {
                         if (slice == 0) chord(rig, 40, 37, 1, 90);
                         if (slice == 4)
                             for (int note = 40; note < 77; note += 2) rig.engine.noteOff(note);
                     },
                 .slices = wholeSlices(16)});

    s.push_back({.name = "VibratoAndBendMoveEveryPitchInShortSlices",
                 .zones = {loopedZone(1500), oneShotZone(20000)},
                 .params =
                     [](test::EngineFixture& fx) {
                         fx.params[kLfoRate] = 0.3f;
                         fx.params[kLfoDepth] = 0.4f;
                     },
                 .events =
                     [](VoiceRig& rig, int slice) {
                         if (slice == 0) chord(rig, 40, 20, 2);
                         if (slice == 5) rig.fx.ctx.pitchBend = 0.7f;
                         if (slice == 12) rig.fx.ctx.pitchBend = 0.0f;
                         if (slice == 15) rig.fx.params[kLfoDepth] = 0.0f;  // the pitch comes to rest
                     },
                 .slices = {64, 64, 32, 32, 64, 441, 64,  64, 32, 64, 441, 64,
                            64, 64, 32, 64, 64, 64,  441, 64, 64, 64, 32,  64}});

    // Held notes whose envelopes sustain and whose pitch rests keep their
    // setup between slices; each change mid-note must end what they kept: the
    // targets' parameters, the bend, the vibrato at rest and moving, the tuning.
    s.push_back({.name = "KeptSetupsEndWhenAnythingChangesMidNote",
                 .zones = {loopedZone(1500), oneShotZone(400000)},
                 .params =
                     [](test::EngineFixture& fx) {
                         fx.params[kAttack] = 0.05f;  // sustains after some slices, the filter later
                         fx.params[kFAttack] = 0.08f;
                         fx.params[kFSustain] = 0.6f;
                         fx.params[kLfoRate] = 0.3f;
                     },
                 .events =
                     [](VoiceRig& rig, int slice) {
                         auto& params = rig.fx.params;
                         auto& ctx = rig.fx.ctx;
                         switch (slice) {
                             case 0: chord(rig, 40, 16, 2); break;
                             case 6: params[kSustain] = 0.7f; break;
                             case 10:  // the vibrato comes to rest a step below the pitch
                                 params[kLfoDepth] = 0.5f;
                                 params[kLfoRate] = 0.0f;
                                 break;
                             case 14: ctx.modWheel = 0.3f; break;
                             case 16: params[kCoarse] = 0.7f; break;
                             case 18:
                                 params[kCutoff] = 0.4f;
                                 params[kFVelo] = 0.3f;
                                 params[kVelo] = 0.5f;
                                 break;
                             case 20: params[kLfoRate] = 0.3f; break;                  // moving
                             case 22: params[kLfoDepth] = ctx.modWheel = 0.0f; break;  // its smoother moves unheard
                             case 25: chord(rig, 41, 4, 2, 70); break;                 // new notes among kept ones
                             case 27: rig.engine.noteOff(44, 20); break;
                             case 29: ctx.pitchBend = 0.5f; break;
                             case 31: ctx.pitchBend = 0.0f; break;  // the smoother comes to rest some 30 slices on
                             case 61: rig.engine.noteOff(48, 64 + 32 + 10); break;  // two slices on, inside the third
                             case 66: params[kLfoDepth] = 0.3f; break;              // heard again: where has it got to?
                             default: break;
                         }
                     },
                 .slices =
                     [] {
                         std::vector<uint32_t> slices;
                         for (int i = 0; i < 70; ++i)
                             slices.push_back(std::array<uint32_t, 5>{441, 64, 32, 441, 64}[i % 5]);
                         return slices;
                     }()});

    // The zones change under held notes that keep them, in place and by a swap
    // of the whole table: every voice takes its zone afresh.
    s.push_back({.name = "KeptZonesFollowEveryChangeOfTheSet",
                 .zones = {loopedZone(1500, 0, 60), oneShotZone(60000, 61, 127)},
                 .events =
                     [](VoiceRig& rig, int slice) {
                         if (slice == 0) chord(rig, 40, 14, 3);
                         if (slice == 3) {
                             rig.fx.zones.zone(0).gainLeft = 0.2f;
                             rig.fx.zones.zone(1).keyOffset = 3.0f;
                         }
                         if (slice == 5) rig.fx.ctx.zones = &swappedSet().table();
                         if (slice == 7) rig.fx.zones.zone(1).highVelocity = 40;  // no longer holds them
                         if (slice == 8) rig.fx.ctx.zones = &rig.fx.zones.table();
                         if (slice == 11) rig.fx.zones.zone(1).highVelocity = 127;
                     },
                 .slices = {441, 441, 64, 441, 64, 441, 64, 441, 441, 32, 441, 441, 64, 441}});

    // Notes held for half the clock's range: the time since their start turns
    // negative, and the envelopes begin again from their attack.
    s.push_back({.name = "KeptSetupsOfNotesHeldHalfTheClock",
                 .zones = {loopedZone(1500)},
                 .params = [](test::EngineFixture& fx) { fx.params[kAttack] = 0.05f; },
                 .events =
                     [](VoiceRig& rig, int slice) {
                         if (slice == 0) chord(rig, 50, 9, 2);
                         if (slice == 3)
                             for (uint32_t v = 0; v < rig.engine.voices.count; ++v)
                                 rig.engine.voices.startTime[v] -= 0x7FFFF000u;
                     },
                 .slices = wholeSlices(16)});

    // Voices stolen from held notes that kept their setup: the survivors move
    // down the table with what they keep.
    s.push_back({.name = "StealsFromKeptNotes",
                 .zones = {loopedZone(2000), oneShotZone(60000)},
                 .events =
                     [](VoiceRig& rig, int slice) {
                         if (slice == 0) chord(rig, 40, 18, 2, 100, 18);
                         if (slice == 4 || slice == 7) chord(rig, 45 + slice, 3, 5, 90, 18);
                         if (slice == 9) rig.engine.noteOff(46);
                     },
                 .slices = {441, 64, 441, 64, 441, 32, 441, 441, 64, 441, 441, 64}});

    return s;
}

struct Case {
    VoiceStage stage;
    size_t scenario;
};

void PrintTo(const Case& c, std::ostream* os) { *os << voiceStageName(c.stage) << " " << scenarios()[c.scenario].name; }

class VoiceStagesAgree : public ::testing::TestWithParam<Case> {};

void expectSameVoices(const VoiceTable& ref, const VoiceTable& vec) {
    ASSERT_EQ(ref.count, vec.count);
    for (uint32_t v = 0; v < ref.count; ++v) {
        SCOPED_TRACE("voice " + std::to_string(v));
        EXPECT_EQ(ref.held[v], vec.held[v]);
        EXPECT_EQ(ref.releasing[v], vec.releasing[v]);
        EXPECT_EQ(ref.key[v], vec.key[v]);
        EXPECT_EQ(ref.position[v], vec.position[v]);
        EXPECT_EQ(bits(ref.previousRatio[v]), bits(vec.previousRatio[v]));
        EXPECT_EQ(bits(ref.ampSmoothed[v]), bits(vec.ampSmoothed[v]));
        EXPECT_EQ(bits(ref.cutoffSmoothed[v]), bits(vec.cutoffSmoothed[v]));
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(bits(ref.filterState[s][v]), bits(vec.filterState[s][v])) << "state " << s;
    }
}

TEST_P(VoiceStagesAgree, SameNotesThroughScalarAndVectorStages) {
    const Case c = GetParam();
    if (!voiceStageAvailable(c.stage)) GTEST_SKIP() << voiceStageName(c.stage) << " not on this processor";
    const Scenario sc = scenarios()[c.scenario];

    VoiceRig ref(sc.sampleRate), vec(sc.sampleRate);
    ASSERT_TRUE(ref.engine.setVoiceStage(VoiceStage::scalar));
    ASSERT_TRUE(vec.engine.setVoiceStage(c.stage));
    for (VoiceRig* rig : {&ref, &vec}) {
        for (const SineZone& z : sc.zones) rig->fx.zones.addSine(z);
        sc.params(rig->fx);
    }

    // Slices fill one buffer from its start, as the block driver fills a block.
    uint32_t total = 0;
    for (uint32_t n : sc.slices) total += n;
    std::vector<float> refL(total), refR(total), vecL(total), vecR(total);
    uint32_t offset = 0;
    uint32_t soundingSlices = 0;
    for (size_t slice = 0; slice < sc.slices.size(); ++slice) {
        SCOPED_TRACE("slice " + std::to_string(slice));
        const uint32_t n = sc.slices[slice];
        for (VoiceRig* rig : {&ref, &vec}) {
            sc.events(*rig, static_cast<int>(slice));
            rig->fx.ctx.sliceIndex = static_cast<uint32_t>(slice);
        }
        const uint32_t voices = ref.engine.voices.count;
        soundingSlices += voices > 0 ? 1 : 0;
        ref.engine.renderVoices(refL.data(), refR.data(), offset, n);
        vec.engine.renderVoices(vecL.data(), vecR.data(), offset, n);
        ref.fx.ctx.sampleClock += n;
        vec.fx.ctx.sampleClock += n;

        expectSameVoices(ref.engine.voices, vec.engine.voices);
        EXPECT_EQ(bits(ref.fx.ctx.denormalGuard), bits(vec.fx.ctx.denormalGuard));
        EXPECT_EQ(bits(ref.engine.bendSmoothed), bits(vec.engine.bendSmoothed));
        const double tolerance = sumOrderTolerance(voices);
        for (uint32_t i = offset; i < offset + n; ++i) {
            ASSERT_NEAR(vecL[i], refL[i], tolerance) << "frame " << i;
            ASSERT_NEAR(vecR[i], refR[i], tolerance) << "frame " << i;
        }
        offset += n;
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(soundingSlices, 0u);
    // Sound was made, so the comparison compared something.
    float loudest = 0.0f;
    for (float x : refL) loudest = std::max(loudest, std::fabs(x));
    EXPECT_GT(loudest, 0.01f);
}

std::vector<Case> allCases() {
    std::vector<Case> cases;
    for (VoiceStage stage : {VoiceStage::sse2, VoiceStage::avx2})
        for (size_t i = 0; i < scenarios().size(); ++i) cases.push_back({stage, i});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, VoiceStagesAgree, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(voiceStageName(info.param.stage)) + "_" +
                                    scenarios()[info.param.scenario].name;
                         });

// With two voices the sum has a single order: the outputs match exactly, so a
// lane added twice, or not at all, or with the other lane's gains, shows at
// once. (A lone voice goes through the scalar reader in every stage.)
TEST(VoiceStagesAgreeExactly, TwoVoicesGiveTheSameFramesBitForBit) {
    struct Row {
        const char* name;
        int layers;  // zones over the whole keyboard, each with its own pan
        int notes;
    };
    const Row rows[] = {{"one note on two layers", 2, 1}, {"two notes on one layer", 1, 2}};
    for (VoiceStage stage : {VoiceStage::sse2, VoiceStage::avx2}) {
        if (!voiceStageAvailable(stage)) continue;
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(voiceStageName(stage)) + ", " + row.name);
            VoiceRig ref, vec;
            ref.engine.setVoiceStage(VoiceStage::scalar);
            vec.engine.setVoiceStage(stage);
            for (VoiceRig* rig : {&ref, &vec}) {
                for (int z = 0; z < row.layers; ++z) {
                    SineZone layer = loopedZone(640 + 37 * z);
                    layer.gainLeft = 0.9f - 0.6f * z;
                    layer.gainRight = 0.2f + 0.5f * z;
                    rig->fx.zones.addSine(layer);
                }
                rig->fx.params[kReso] = 0.7f;
                chord(*rig, 60, row.notes, 5);
                rig->render(441 * 6);
                ASSERT_EQ(rig->engine.voices.count, 2u);
            }
            for (size_t i = 0; i < ref.left.size(); ++i) {
                ASSERT_EQ(bits(ref.left[i]), bits(vec.left[i])) << i;
                ASSERT_EQ(bits(ref.right[i]), bits(vec.right[i])) << i;
            }
        }
    }
}

TEST(VoiceStageChoiceTest, NewEnginesRenderWithTheFastestStage) {
    VoiceRig rig;
    EXPECT_EQ(rig.engine.voiceStage(), fastestVoiceStage());
#if defined(__x86_64__) || defined(_M_X64)
    // SSE2 is part of every x86_64 processor.
    EXPECT_NE(fastestVoiceStage(), VoiceStage::scalar);
#endif
    for (VoiceStage stage : {VoiceStage::sse2, VoiceStage::avx2}) {
        if (voiceStageAvailable(stage)) continue;
        EXPECT_FALSE(rig.engine.setVoiceStage(stage));
        EXPECT_EQ(rig.engine.voiceStage(), fastestVoiceStage());
    }
}

}  // namespace
}  // namespace veltrane
