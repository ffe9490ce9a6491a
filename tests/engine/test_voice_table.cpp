/*
 * Drives the engine's voice table through note on, note off, stealing, release of all notes and
 * sudden silence, and reads the outcome straight from its per-voice arrays. A note on appends one
 * voice for each matching zone, so index order is age order, which both stealing and compaction
 * keep to. Tests set the sample clock by hand, because start and release times are taken from it.
 * A stolen or silenced voice stays in the table until a later render removes it, so flags are
 * checked before rendering and the count after it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/envelopes.h"
#include "engine/voice_table.h"
#include "engine/voices.h"
#include "support/zone_fixture.h"

namespace veltrane {
namespace {

using test::SineZone;
using test::VoiceRig;

// Keys are MIDI notes + 12: a zone over keys 0..127 takes every note.
struct VoiceTableTest : ::testing::Test {
    VoiceRig rig;
    // Refers to the table inside rig, so rig has to be declared, and thereby constructed, first.
    VoiceTable& voices = rig.engine.voices;

    // A clock other than zero tells a start time apart from the releaseTime of 0 that a fresh
    // voice carries.
    void SetUp() override { rig.fx.ctx.sampleClock = 5000; }
    int addZone(uint32_t lowKey, uint32_t highKey, float gainLeft = 1.0f, float gainRight = 1.0f) {
        SineZone sine;
        sine.playLength = 4000;
        sine.lowKey = lowKey;
        sine.highKey = highKey;
        sine.gainLeft = gainLeft;
        sine.gainRight = gainRight;
        return rig.fx.zones.addSine(sine);
    }
    // The default limit equals the table's capacity of 256, so a test that leaves it out gets no
    // stealing.
    uint32_t noteOn(int note, int velocity = 100, int32_t delta = 0, uint32_t maxVoices = 256) {
        return rig.engine.noteOn(note, velocity, delta, maxVoices);
    }
};

TEST(ZoneMatchTest, VelocityRoundTripReadsSixtySevenVelocitiesOneLower) {
    SampleZone z;
    z.highKey = 127;
    int lower = 0;
    for (int sent = 0; sent < 128; ++sent) {
        const float stored = static_cast<float>(sent) / 127.0f;
        int read = -1;
        for (uint32_t m = 0; m < 128; ++m) {
            // With both bounds at m the zone accepts a single velocity, so the m that matches is
            // the value the stored float reads back as.
            z.lowVelocity = z.highVelocity = m;
            if (zoneMatches(72, stored, z)) read = static_cast<int>(m);
        }
        ASSERT_TRUE(read == sent || read == sent - 1) << "velocity " << sent << " read " << read;
        if (read == sent - 1) ++lower;
    }
    EXPECT_EQ(lower, 67);
    // Each of these reads back one lower: 64, stored as 64 / 127, matches a zone that spans 63 to
    // 63.
    for (int sent : {1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 16, 64}) {
        z.lowVelocity = z.highVelocity = static_cast<uint32_t>(sent - 1);
        EXPECT_TRUE(zoneMatches(72, static_cast<float>(sent) / 127.0f, z)) << "velocity " << sent;
    }
    z.lowVelocity = z.highVelocity = 127;
    EXPECT_TRUE(zoneMatches(72, 1.0f, z));
    EXPECT_TRUE(zoneMatches(72, 1.5f, z));  // above 127 reads as 127
}

TEST(ZoneMatchTest, KeyAndVelocityRangesAreInclusive) {
    SampleZone z;
    z.lowKey = 60;
    z.highKey = 64;
    z.lowVelocity = 10;
    z.highVelocity = 20;
    struct Row {
        int32_t key;
        int velocity;
        bool matches;
    };
    // The first two rows sit on both lower and both upper bounds. Each of the others leaves just
    // one of the two ranges, so a failure points at the key test or the velocity test.
    const Row rows[] = {{60, 10, true}, {64, 20, true},  {59, 15, false}, {65, 15, false},
                        {62, 9, false}, {62, 21, false}, {-1, 15, false}};
    for (const Row& r : rows) {
        // Velocities are stored so they read back as sent here (x.5 / 127).
        const float v = (static_cast<float>(r.velocity) + 0.5f) / 127.0f;
        EXPECT_EQ(zoneMatches(r.key, v, z), r.matches) << "key " << r.key << " velocity " << r.velocity;
    }
}

TEST_F(VoiceTableTest, NoteOnStartsOneVoicePerMatchingZone) {
    addZone(0, 127, 1.0f, 0.0f);
    addZone(80, 90);  // not note 60's key 72
    addZone(72, 72, 0.0f, 1.0f);
    addZone(60, 80, 0.5f, 0.5f);
    // Note 60 becomes key 72, outside the second zone's 80 to 90, so zones 0, 2 and 3 start in the
    // order they were added. The delta of 17 is added to the clock: 5000 + 17 = 5017.
    EXPECT_EQ(noteOn(60, 127, 17), 3u);
    ASSERT_EQ(voices.count, 3u);
    const int32_t zonesStarted[] = {0, 2, 3};
    for (uint32_t v = 0; v < 3; ++v) {
        SCOPED_TRACE(v);
        EXPECT_EQ(voices.zone[v], zonesStarted[v]);
        EXPECT_EQ(voices.held[v], 1);
        EXPECT_EQ(voices.releasing[v], 0);
        EXPECT_EQ(voices.killed[v], 0);
        EXPECT_EQ(voices.key[v], 72);
        EXPECT_EQ(voices.velocity[v], 1.0f);
        EXPECT_EQ(voices.startTime[v], 5017u);
        EXPECT_EQ(voices.releaseTime[v], 0u);
        EXPECT_EQ(voices.position[v], 0);
        EXPECT_EQ(voices.previousRatio[v], 0.0f);
        EXPECT_EQ(voices.ampSmoothed[v], 0.0f);
        EXPECT_EQ(voices.cutoffSmoothed[v], 0.0f);
        EXPECT_EQ(voices.filterStateOf(v), (std::array<float, 4>{0.5f, 0.5f, 0.5f, 0.5f}));
    }
}

TEST_F(VoiceTableTest, NoteWithoutAZoneStartsNothing) {
    EXPECT_EQ(noteOn(60), 0u);  // no set loaded
    addZone(0, 50);
    EXPECT_EQ(noteOn(60), 0u);
    EXPECT_EQ(voices.count, 0u);
}

TEST_F(VoiceTableTest, HighNotesAllPlayAndReleaseKey127) {
    addZone(127, 127);
    // Adding 12 gives 127, 132 and 139, all held at the top key 127. Note 118 was not played, yet
    // its note off releases all three voices, since 130 is held at 127 too.
    for (int note : {115, 120, 127}) EXPECT_EQ(noteOn(note), 1u) << note;
    for (uint32_t v = 0; v < voices.count; ++v) EXPECT_EQ(voices.key[v], 127);
    rig.engine.noteOff(118);
    for (uint32_t v = 0; v < voices.count; ++v) EXPECT_EQ(voices.releasing[v], 1) << v;
}

TEST_F(VoiceTableTest, FullTableStartsNoFurtherVoice) {
    addZone(0, 127);
    addZone(0, 127);
    // Two zones make 254 voices out of 127 notes; note 60 then takes the last two places and note
    // 61 finds none.
    for (int i = 0; i < 127; ++i) noteOn(40 + i % 20);
    EXPECT_EQ(voices.count, 254u);
    EXPECT_EQ(noteOn(60), 2u);
    EXPECT_EQ(noteOn(61), 0u);
    EXPECT_EQ(voices.count, kVoiceCapacity);
    // Stealing still applies to a full table.
    EXPECT_EQ(noteOn(62, 100, 0, 250), 0u);
    // The limit of 250 is exceeded by 256 - 250 = 6, so the six oldest voices are marked even
    // though note 62 itself got no place.
    for (uint32_t v = 0; v < 6; ++v) EXPECT_EQ(voices.killed[v], 1) << v;
    EXPECT_EQ(voices.killed[6], 0);
}

TEST_F(VoiceTableTest, SeventhNoteOfTwoLayersStealsTheTwoOldestVoices) {
    addZone(0, 127);
    addZone(0, 127);
    for (int note = 60; note < 66; ++note) noteOn(note, 100, 0, 12);
    ASSERT_EQ(voices.count, 12u);
    for (uint32_t v = 0; v < 12; ++v) EXPECT_EQ(voices.killed[v], 0);
    rig.render(441);  // the voices sound a while first
    rig.fx.ctx.sampleClock = 9000;
    // The new voices count towards the limit: 12 + 2 - 12 = 2 are too many, and those are taken
    // from the oldest end. The table holds 14 until the stolen pair has been rendered out.
    noteOn(66, 100, 0, 12);
    ASSERT_EQ(voices.count, 14u);
    for (uint32_t v = 0; v < 14; ++v) {
        SCOPED_TRACE(v);
        const bool stolen = v < 2;
        EXPECT_EQ(voices.killed[v], stolen ? 1 : 0);
        EXPECT_EQ(voices.releasing[v], stolen ? 1 : 0);
        EXPECT_EQ(voices.held[v], stolen ? 0 : 1);
    }
    EXPECT_EQ(voices.releaseTime[0], 9000u);
    // Captured in the release branch with the old releaseTime of 0, whose
    // shortest release (0.05 s) ended long before clock 9000.
    EXPECT_EQ(voices.ampAtRelease[0], 0.0f);
    rig.render(440);
    ASSERT_EQ(voices.count, 12u);
    EXPECT_EQ(voices.key[0], 73);  // note 61 is now the oldest
    EXPECT_EQ(voices.key[11], 78);
}

TEST_F(VoiceTableTest, MaxVoicesComparesUnsigned) {
    addZone(0, 127);
    // In a signed comparison any count would exceed -1 and notes would be stolen at once.
    for (int i = 0; i < 20; ++i) noteOn(60 + i, 100, 0, 0xFFFFFFFFu);  // -1 read as unsigned: no limit
    for (uint32_t v = 0; v < voices.count; ++v) EXPECT_EQ(voices.killed[v], 0) << v;
}

TEST_F(VoiceTableTest, NoteOffReleasesEveryVoiceOfItsKeyAtTheClock) {
    addZone(0, 127);
    addZone(0, 127);
    noteOn(60);
    noteOn(62);
    rig.fx.ctx.sampleClock = 7000;
    rig.engine.noteOff(60);
    for (uint32_t v = 0; v < 4; ++v) {
        const bool released = voices.key[v] == 72;
        EXPECT_EQ(voices.releasing[v], released ? 1 : 0) << v;
        EXPECT_EQ(voices.held[v], released ? 0 : 1) << v;
        if (released) {
            EXPECT_EQ(voices.releaseTime[v], 7000u);
            EXPECT_FLOAT_EQ(voices.ampAtRelease[v], 1.0f);  // held at full sustain
            EXPECT_GT(voices.filterAtRelease[v], 0.9f);
        }
    }
}

TEST_F(VoiceTableTest, NoteOffBeforeTheNextSliceUndoesAStealIntoANormalRelease) {
    addZone(0, 127);
    rig.fx.params[kRelease] = 0.5f;
    // With a limit of 1 the second note steals the first, which keeps its key and can therefore
    // still be found by the note off below.
    noteOn(60, 100, 0, 1);
    noteOn(61, 100, 0, 1);
    ASSERT_EQ(voices.killed[0], 1);
    rig.engine.noteOff(60);
    EXPECT_EQ(voices.killed[0], 0);
    EXPECT_EQ(voices.releasing[0], 1);
    // 4400 frames are about 0.1 s at 44100 Hz, far longer than a stolen voice lasts but well short
    // of the normal release.
    rig.render(440 * 10);
    EXPECT_EQ(voices.count, 2u);  // still in its 0.507 s release
}

// releaseAllNotes as its definition reads: for every voice, a note-off step on
// each voice that shares its key.
void releaseAllByDefinition(VoiceTable& t, const EngineContext& ctx) {
    // A key shared by three voices gets three passes, so each of them is released three times. The
    // repeats count because every release captures the envelope levels anew, from the release
    // state the previous one left.
    for (uint32_t v = 0; v < t.count; ++v) {
        const int32_t key = t.key[v];
        for (uint32_t u = 0; u < t.count; ++u)
            if (t.key[u] == key) t.releaseVoice(ctx, u);
    }
}

TEST_F(VoiceTableTest, ReleaseAllNotesReleasesEveryVoiceAsRepeatedNoteOffsWould) {
    addZone(0, 127);
    addZone(0, 127);
    rig.fx.params[kCutoff] = 0.6f;
    rig.fx.params[kFAmount] = 0.0f;  // the filter sits at base while held
    rig.fx.params[kFRelease] = 0.3f;
    rig.fx.params[kRelease] = 0.7f;
    // Mixed states: held, released earlier (its filter below base by now),
    // stolen, and the same key several times.
    noteOn(60);
    noteOn(62);
    rig.render(2000);
    rig.engine.noteOff(62);
    rig.render(6000);  // past the 0.09 s filter release, inside the 2.7 s amplitude release
    noteOn(60);
    noteOn(60);
    noteOn(64, 100, 0, 7);
    rig.fx.ctx.sampleClock += 123;
    // Copied before the engine acts, so the reference, the single pass and the engine's own table
    // all start from the same state.
    VoiceTable reference = voices;
    releaseAllByDefinition(reference, rig.fx.ctx);
    // The case repeats matter in: a voice whose filter release is over captures
    // 0 on its first release and the base on the next one.
    VoiceTable once = voices;
    // Proves that the setup can tell the two behaviours apart: if one release per voice gave the
    // same levels as the repeated ones, the comparison further down would pass for either.
    for (uint32_t v = 0; v < once.count; ++v) once.releaseVoice(rig.fx.ctx, v);
    bool repeatsMatter = false;
    for (uint32_t v = 0; v < once.count; ++v) repeatsMatter |= once.filterAtRelease[v] != reference.filterAtRelease[v];
    ASSERT_TRUE(repeatsMatter);
    rig.engine.releaseAllNotes();
    ASSERT_EQ(voices.count, reference.count);
    for (uint32_t v = 0; v < voices.count; ++v) {
        SCOPED_TRACE(v);
        EXPECT_EQ(voices.held[v], 0);
        EXPECT_EQ(voices.releasing[v], 1);
        EXPECT_EQ(voices.killed[v], 0);
        EXPECT_EQ(voices.releaseTime[v], reference.releaseTime[v]);
        EXPECT_EQ(voices.ampAtRelease[v], reference.ampAtRelease[v]);
        EXPECT_EQ(voices.filterAtRelease[v], reference.filterAtRelease[v]);
    }
}

TEST_F(VoiceTableTest, AllNotesOffSilencesAtOnceWithoutAFade) {
    addZone(0, 127);
    noteOn(60);
    noteOn(64);
    rig.render(880);
    rig.engine.allNotesOff();
    for (uint32_t v = 0; v < voices.count; ++v) {
        // Unlike a stolen voice, which is marked as releasing and killed, these are killed with
        // neither held nor releasing set, so the next render adds no sound for them.
        EXPECT_EQ(voices.held[v] | voices.releasing[v], 0);
        EXPECT_EQ(voices.killed[v], 1);
        EXPECT_EQ(voices.key[v], 0);
        EXPECT_EQ(voices.velocity[v], 0.0f);
    }
    rig.render(440);
    EXPECT_EQ(voices.count, 0u);
    for (float s : rig.left) ASSERT_EQ(s, 0.0f);
}

TEST_F(VoiceTableTest, CompactionKeepsSurvivorsInAgeOrder) {
    addZone(0, 127);
    for (int note = 40; note < 50; ++note) noteOn(note);
    // A voice neither held nor releasing is free to be removed. Keys run from 52 to 61, so indices
    // 2, 3, 7 and 8 survive with keys 54, 55, 59 and 60.
    for (uint32_t v : {0u, 1u, 4u, 5u, 6u, 9u}) voices.held[v] = 0;
    // Marks voice 7, which moves to index 2, to show that the filter state travels with its voice.
    voices.setFilterState(7, {1.0f, 2.0f, 3.0f, 4.0f});
    compactVoices(voices);
    ASSERT_EQ(voices.count, 4u);
    const int32_t keys[] = {54, 55, 59, 60};
    for (uint32_t v = 0; v < 4; ++v) EXPECT_EQ(voices.key[v], keys[v]) << v;
    EXPECT_EQ(voices.filterStateOf(2), (std::array<float, 4>{1.0f, 2.0f, 3.0f, 4.0f}));
}

}  // namespace
}  // namespace veltrane
