/*
 * Feeds MIDI to a plug-in with its real engine and reads the effect from the voice table, the
 * controller map and the live parameters. SetUp() swaps in a recording loader and renders two
 * blocks, so the first hand-over is done and the test's own zones stay in place. Cases then pass
 * events with send(), which takes effect at once for events on frame 0, and call render() where
 * later frames or the removal of dead voices matter. The text from table() sums up the voices in
 * table order.
 */
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "hosting/hosted_plugin.h"
#include "integration/install_fixture.h"
#include "support/plugin_fixture.h"
#include "support/zone_fixture.h"

namespace veltrane::testing {
namespace {

VstMidiEvent midi(uint8_t status, uint8_t d1, uint8_t d2, VstInt32 deltaFrames = 0) {
    return HostedPlugin::midiEvent(status, d1, d2, deltaFrames);
}
VstMidiEvent on(uint8_t note, uint8_t velocity = 100) { return midi(0x90, note, velocity); }
VstMidiEvent off(uint8_t note) { return midi(0x80, note, 0); }
VstMidiEvent cc(uint8_t controller, uint8_t value) { return midi(0xB0, controller, value); }

// The plug-in with its own engine, playing a zone table of the test's own: the
// loader records instead of loading, so the table stays.
class MidiInput : public ::testing::Test {
public:
    void SetUp() override {
        // A fresh folder for each plug-in, so no case reads the map another wrote.
        host.reset();
        // The previous host is already gone at this point: a plug-in writes its controller map
        // when destroyed, so it needs its own folder until then.
        install = std::make_unique<InstallFixture>();
        host = std::make_unique<Vst2Plugin>(quietHost);
        plugin = &host->instrument();
        // Set before the first block, since the second one asks the loader for a set.
        plugin->setSampleSetLoader(&loader);
        layers(1);
        render(64);
        render(64);  // the hand-over of construction: one silent block, one that "loads"
    }

    // `count` zones over every key and velocity: each note starts one voice per layer.
    void layers(int count) {
        // This destroys the old zones while ctx.zones still points at them, so nothing may render
        // or start a note until the pointer is renewed below.
        zones = std::make_unique<test::ZoneFixture>();
        for (int i = 0; i < count; ++i) zones->addSine({});
        internals(*plugin).ctx.zones = &zones->table();
    }
    void send(std::vector<VstMidiEvent> events) {
        EventList list(std::move(events));
        plugin->receiveMidi(list.get());
    }
    void render(uint32_t frames) {
        StereoBlock block(frames);
        renderBlock(*plugin, block.outputs(), static_cast<VstInt32>(frames));
    }
    VoiceTable& voices() { return plugin->engine().voices.voices; }

    // The table as text: per voice H(eld), R(eleasing), K(illed while
    // releasing) or - (dead), followed by its key unless keys = false.
    std::string table(bool keys = true) {
        std::string out;
        const VoiceTable& t = voices();
        for (uint32_t v = 0; v < t.count; ++v) {
            if (!out.empty() && keys) out += ' ';
            // Held is tested before releasing, and killed counts only for a releasing voice. A
            // dead voice prints no key, as its slot is just waiting to be removed.
            const char* state = t.held[v] ? "H" : t.releasing[v] ? (t.killed[v] ? "K" : "R") : "-";
            out += state;
            if (keys && (t.held[v] || t.releasing[v])) out += std::to_string(t.key[v]);
        }
        return out;
    }

    // Members are destroyed in reverse order, so the folder, the loader and the zones outlive the
    // plug-in that uses them.
    std::unique_ptr<InstallFixture> install;
    RecordingLoader loader;
    std::unique_ptr<test::ZoneFixture> zones;
    std::unique_ptr<Vst2Plugin> host;  // last, so it goes first
    SynthPlugin* plugin = nullptr;     // the instrument inside host
};

// A table's cases, each on a fresh plug-in of its own.
template <class Case>
class MidiInputCases : public MidiInput, public ::testing::WithParamInterface<Case> {};

struct NoteCase {
    const char* what;
    std::vector<VstMidiEvent> events;
    const char* voices;
};
// The table shows keys 12 above the note sent, so note 60 reads as 72. Only the low seven bits of
// a data byte count: velocity 0x80 becomes 0 and acts as a note-off, which with nothing held
// leaves the table empty.
const NoteCase kNoteCases[] = {
    {"note-on", {on(60)}, "H72"},
    {"velocity 0 is a note-off", {on(60), on(60, 0)}, "R72"},
    {"note-off with any velocity", {on(60), midi(0x80, 60, 127)}, "R72"},
    {"every channel alike", {midi(0x9F, 60, 100), midi(0x83, 60, 0)}, "R72"},
    {"velocity 0x80 reads as 0", {midi(0x90, 60, 0x80)}, ""},
    {"the note's top bit is dropped", {midi(0x90, 0x80 | 60, 100)}, "H72"},
    {"another key stays held", {on(60), on(64), off(60)}, "R72 H76"},
    {"pressure and system messages do nothing", {midi(0xA0, 60, 100), midi(0xD0, 60, 0), midi(0xF8, 0, 0)}, ""},
};
using MidiInputNotes = MidiInputCases<NoteCase>;
TEST_P(MidiInputNotes, StartAndReleaseByStatusAndVelocity) {
    const NoteCase& c = GetParam();
    send(c.events);
    EXPECT_EQ(table(), c.voices) << c.what;
}
INSTANTIATE_TEST_SUITE_P(Table, MidiInputNotes, ::testing::ValuesIn(kNoteCases));

// Adding 12 to 115 gives 127, and higher notes are held at that key. They can no longer be told
// apart, so the note-off for 116, which was never played, releases all three.
TEST_F(MidiInput, NotesFrom115UpAllPlayKey127) {
    send({on(115), on(120), on(127)});
    EXPECT_EQ(table(), "H127 H127 H127");
    send({off(116)});
    EXPECT_EQ(table(), "R127 R127 R127");
}

TEST_F(MidiInput, AVoiceStartsAndReleasesOnTheFramesOfItsEvents) {
    // Moves the clock off 0, so that a start or release time that leaves out the clock cannot pass
    // by accident.
    render(1000);
    const uint32_t clock = internals(*plugin).ctx.sampleClock;
    ASSERT_GT(clock, 0u);
    send({midi(0x90, 60, 64, 300), midi(0x90, 62, 64, 0)});
    EXPECT_EQ(voices().startTime[0], clock + 300);
    EXPECT_EQ(voices().velocity[0], 64.0f / 127.0f);
    EXPECT_EQ(voices().releaseTime[0], 0u);
    // Only the release on frame 0 happens during the call. The one on frame 700 waits for the
    // render, so key 72 still reads as held here.
    send({midi(0x80, 60, 0, 700), midi(0x80, 62, 0, 0)});
    EXPECT_EQ(table(), "H72 R74") << "a note-off on the block's first frame releases at once";
    EXPECT_EQ(voices().releaseTime[1], clock);
    render(1000);
    EXPECT_EQ(table(), "R72 R74");
    EXPECT_EQ(voices().releaseTime[0], clock + 700) << "the release begins on its event's frame";

    // The pedal too: held down, a note-off is dropped; lifted on frame 333, it
    // releases the note there.
    const uint32_t later = internals(*plugin).ctx.sampleClock;
    // The pedal goes down at 10, before the note-off at 20, and comes up at 333. Handling the list
    // out of frame order would put the release at 20 instead.
    send({midi(0x90, 65, 64, 0), midi(0xB0, 64, 127, 10), midi(0x80, 65, 0, 20), midi(0xB0, 64, 0, 333)});
    render(1000);
    EXPECT_EQ(voices().releaseTime[voices().count - 1], later + 333);
}

struct VoiceLimitCase {
    int layers;
    int32_t maxVoices;
    int notes;
    std::string voices;
};
// Seven notes on two layers ask for 14 voices; with a limit of 12 the two oldest are killed but
// stay in the table while they fade. A limit of -1 read as unsigned is 4294967295. Three layers
// and 90 notes would need 270 voices, so the table fills up partway through note 86, which gets
// one voice of its three.
const VoiceLimitCase kVoiceLimitCases[] = {
    {2, 12, 6, std::string(12, 'H')},
    {2, 12, 7, "KK" + std::string(12, 'H')},  // the seventh note steals the two oldest
    {2, 12, 8, "KKKK" + std::string(12, 'H')},
    {1, -1, 20, std::string(20, 'H')},   // compared unsigned: no limit
    {3, -1, 90, std::string(256, 'H')},  // the table holds 256; the rest start nothing
};
using MidiInputVoiceLimit = MidiInputCases<VoiceLimitCase>;
TEST_P(MidiInputVoiceLimit, VoicesBeyondTheLimitStealTheOldest) {
    const VoiceLimitCase& c = GetParam();
    layers(c.layers);
    internals(*plugin).maxVoices = c.maxVoices;
    // Brings the clock above 0. A voice that was never released has release time 0, so without
    // this the check on killed voices would prove nothing.
    render(500);
    std::vector<VstMidiEvent> events;
    // Notes run from 30 to 119, and 90 of them are distinct, so no case here repeats a note.
    for (int n = 0; n < c.notes; ++n) events.push_back(on(static_cast<uint8_t>(30 + n % 90)));
    send(events);
    EXPECT_EQ(table(false), c.voices) << c.layers << " layers, limit " << c.maxVoices << ", " << c.notes << " notes";
    for (uint32_t v = 0; v < voices().count; ++v) {
        if (voices().killed[v]) {
            EXPECT_EQ(voices().releaseTime[v], internals(*plugin).ctx.sampleClock);
        }
    }
}
INSTANTIATE_TEST_SUITE_P(Table, MidiInputVoiceLimit, ::testing::ValuesIn(kVoiceLimitCases));

// Stealing leaves the voice in the table as killed. Its own note-off must still find it and turn
// the quick fade into an ordinary release, so K72 becomes R72.
TEST_F(MidiInput, ANoteOffForAStolenVoiceRunsANormalRelease) {
    internals(*plugin).maxVoices = 1;
    send({on(60), on(64)});
    EXPECT_EQ(table(), "K72 H76");
    send({off(60)});
    EXPECT_EQ(table(), "R72 H76");
}

using MidiInputPedal = MidiInputCases<uint8_t>;  // the pedal's value when down
// Any value above 0 holds the pedal down, 1 as much as 127. The dropped note-off is not remembered
// by key: lifting the pedal releases all held voices, including 76, whose key never came up.
TEST_P(MidiInputPedal, HoldsNoteOffsAndItsLiftReleasesEveryVoice) {
    const uint8_t down = GetParam();
    send({on(60), on(64), cc(64, down), off(60)});
    EXPECT_EQ(table(), "H72 H76") << "pedal value " << int(down) << ": the note-off is dropped";
    EXPECT_EQ(internals(*plugin).pedalUp, 0);
    send({cc(64, 0)});
    EXPECT_EQ(table(), "R72 R76") << "also the key still down";
    EXPECT_EQ(internals(*plugin).pedalUp, 1);
    send({on(67), off(67)});
    EXPECT_EQ(table(), "R72 R76 R79") << "with the pedal up a note-off releases at once";
}
INSTANTIATE_TEST_SUITE_P(Table, MidiInputPedal, ::testing::Values(uint8_t{1}, uint8_t{64}, uint8_t{127}));

TEST_F(MidiInput, PitchBend) {
    struct Case {
        uint8_t lsb, msb;
        float bend;
    };
    // The two data bytes form msb * 128 + lsb, and the bend is (value - 8191.5) / 8191.5. This
    // makes 0 and 16383 land exactly on -1 and 1, at the price of having no exact 0: the centre
    // gives a tiny positive bend.
    const Case cases[] = {
        {0x00, 0x40, 0.5f / 8191.5f},  // the centre, 8192, is just above 0
        {0x7F, 0x3F, -0.5f / 8191.5f},
        {0x7F, 0x7F, 1.0f},
        {0x00, 0x00, -1.0f},
    };
    for (const Case& c : cases) {
        send({midi(0xE3, c.lsb, c.msb)});
        EXPECT_FLOAT_EQ(internals(*plugin).ctx.pitchBend, c.bend) << int(c.lsb) << " " << int(c.msb);
    }
}

struct ProgramChoiceCase {
    std::vector<VstMidiEvent> events;
    VstInt32 program;
};
// A program number is group * 64 + slot. The group is the low four bits of the bank value, 20
// giving 4, and the slot the low six bits of the program change, 70 giving 6. With 127 for both,
// 15 * 64 + 63 = 1023 is the last program.
const ProgramChoiceCase kProgramChoiceCases[] = {
    {{cc(0, 20)}, 4 * 64},                         // bank select alone switches at once
    {{cc(0, 20), midi(0xC0, 70, 0)}, 4 * 64 + 6},  // 20 is group 4, 70 slot 6
    {{midi(0xC0, 70, 0)}, 6},                      // a program change alone keeps the group
    {{midi(0xC0, 5, 0), cc(0, 3)}, 3 * 64 + 5},    // and bank select keeps the slot
    {{midi(0xBF, 0, 127), midi(0xCF, 127, 0)}, 1023},
};
using MidiInputProgramChoice = MidiInputCases<ProgramChoiceCase>;
TEST_P(MidiInputProgramChoice, BankSelectAndProgramChangeChooseGroupAndSlot) {
    const ProgramChoiceCase& c = GetParam();
    send(c.events);
    EXPECT_EQ(plugin->currentProgram(), c.program);
    EXPECT_EQ(internals(*plugin).loadedSampleSet.load(), kSampleSetReloadRequested);
}
INSTANTIATE_TEST_SUITE_P(Table, MidiInputProgramChoice, ::testing::ValuesIn(kProgramChoiceCases));

TEST_F(MidiInput, ControllerZeroIsBothAMappedControllerAndBankSelect) {
    // The mapped parameter has to be written before the bank switch; in the other order the value
    // would end up in program 256.
    internals(*plugin).controllerMap[0] = kSustain;
    send({cc(0, 20)});
    EXPECT_EQ(plugin->programs()[0].params[kSustain], 20.0f / 127.0f) << "stored in the program it left";
    EXPECT_EQ(plugin->currentProgram(), 256);
}

struct ControllerMapCase {
    uint8_t controller;
    int32_t entry;
    bool drives;
};
// An entry drives a parameter only if it names one that a controller may move. The Learn and
// Update switches are refused, and so are 45 and the negative entries, before they are used as an
// index.
const ControllerMapCase kControllerMapCases[] = {
    {7, kCutoff, true},  {31, kVol, true}, {7, -1, false}, {7, kLearn, false},
    {7, kUpdate, false}, {7, 45, false},   {7, -7, false}, {40, kCutoff, false},  // 32 and up are not looked up
};
using MidiInputControllerMap = MidiInputCases<ControllerMapCase>;
TEST_P(MidiInputControllerMap, DrivesOnlyUsableParameters) {
    const ControllerMapCase& c = GetParam();
    internals(*plugin).controllerMap[c.controller] = c.entry;
    // A copy of the whole array, so the refusing cases notice a change to any parameter, not just
    // to the one in the entry.
    const auto before = internals(*plugin).liveParams;
    send({cc(c.controller, 64)});
    if (c.drives) {
        EXPECT_EQ(internals(*plugin).liveParams[static_cast<std::size_t>(c.entry)], 64.0f / 127.0f)
            << int(c.controller);
        // The value must reach the stored program as well as the live parameters, or it would be
        // lost at the next program change.
        EXPECT_EQ(plugin->programs()[0].params[c.entry], 64.0f / 127.0f);
    } else {
        EXPECT_EQ(internals(*plugin).liveParams, before) << int(c.controller) << " -> " << c.entry;
    }
}
INSTANTIATE_TEST_SUITE_P(Table, MidiInputControllerMap, ::testing::ValuesIn(kControllerMapCases));

// One way of making a pairing. The function works on the running test from outside, which is why
// the fixture's members are public.
struct LearnCase {
    const char* order;
    std::function<void(MidiInput&)> pair;
};
const LearnCase kLearnCases[] = {
    {"controller, then parameter",
     [](MidiInput& t) {
         t.send({cc(7, 100)});
         EXPECT_EQ(internals(*t.plugin).liveParams[kSustain], 0.0f)
             << "controller 7 changes no parameter while learning";
         EXPECT_EQ(internals(*t.plugin).learnController, 7);
         t.plugin->learnAssign(kCutoff);
     }},
    {"parameter, then controller",
     [](MidiInput& t) {
         // With Learn on, the parameter is kept until a controller arrives. The second call stands
         // for the touch on the Learn switch itself and must not replace the cutoff.
         t.plugin->learnAssign(kCutoff);
         t.plugin->learnAssign(kLearn);  // the Learn switch itself is never the parameter
         EXPECT_EQ(internals(*t.plugin).learnParameter, kCutoff);
         t.send({cc(7, 100)});
     }},
};
using MidiInputLearn = MidiInputCases<LearnCase>;
TEST_P(MidiInputLearn, BindsAControllerToAParameterInEitherOrder) {
    const LearnCase& c = GetParam();
    // The controller starts out paired with another parameter, so the test also shows that
    // learning replaces the old entry and that the old parameter no longer moves.
    internals(*plugin).controllerMap[7] = kSustain;
    plugin->setParameter(kLearn, 1.0f);
    c.pair(*this);
    EXPECT_EQ(internals(*plugin).controllerMap[7], kCutoff) << c.order;
    EXPECT_EQ(internals(*plugin).liveParams[kLearn], 0.0f) << c.order << ": Learn switches itself off";
    EXPECT_EQ(internals(*plugin).learnController, kNoController);
    EXPECT_EQ(internals(*plugin).learnParameter, kNoParameter);
    EXPECT_EQ(internals(*plugin).liveParams[kCutoff], 0.0f) << "learning sets no value";
    // The message that made the pairing changed no value; this next one is the first to move the
    // cutoff.
    send({cc(7, 64)});
    EXPECT_EQ(internals(*plugin).liveParams[kCutoff], 64.0f / 127.0f) << c.order;
    EXPECT_EQ(internals(*plugin).liveParams[kSustain], 0.0f);
}
INSTANTIATE_TEST_SUITE_P(Table, MidiInputLearn, ::testing::ValuesIn(kLearnCases));

// A touched parameter is noted even with Learn off, but a moving controller is neither captured
// nor paired with it, so the map entry stays -1.
TEST_F(MidiInput, WithLearnOffNothingIsBound) {
    plugin->learnAssign(kCutoff);
    send({cc(7, 64)});
    EXPECT_EQ(internals(*plugin).controllerMap[7], -1);
    EXPECT_EQ(internals(*plugin).learnParameter, kCutoff) << "the touched parameter is remembered";
    EXPECT_EQ(internals(*plugin).learnController, kNoController);
}

TEST_F(MidiInput, ControllerOneAlwaysDrivesTheModulationWheel) {
    // An entry for controller 1 can be present in the map, but it has no effect, since the
    // controller goes to the wheel without a lookup.
    internals(*plugin).controllerMap[1] = kCutoff;
    send({cc(1, 64)});
    EXPECT_EQ(internals(*plugin).ctx.modWheel, 64.0f / 127.0f);
    EXPECT_EQ(internals(*plugin).liveParams[kCutoff], 0.0f) << "never looked up in the map";
    plugin->setParameter(kLearn, 1.0f);
    send({cc(1, 127)});
    EXPECT_EQ(internals(*plugin).ctx.modWheel, 1.0f) << "also while learning";
    EXPECT_EQ(internals(*plugin).learnController, 1) << "and captured";
}

TEST_F(MidiInput, AllNotesOffSilencesAtOnceButSparesLaterNotes) {
    send({on(60), on(64)});
    // Both events are in one list, so the order within the list decides: the note after controller
    // 123 must survive. Silenced voices keep their slots, shown as dashes, until the next render
    // clears them out.
    send({cc(123, 0), on(67)});
    EXPECT_EQ(table(), "- - H79");
    render(64);
    EXPECT_EQ(table(), "H79") << "removed by the next voice stage";
}

TEST_F(MidiInput, ARequestFromAnotherThreadEndsOnlyTheNotesBeforeIt) {
    send({on(60)});
    // The call leaves a request and does not touch the voices, which belong to the audio thread.
    // The next event list carries it out before its own events, so note 60 ends and note 64 plays.
    plugin->allNotesOff();  // as setProgram on the host's thread asks
    EXPECT_EQ(table(), "H72") << "carried out by the audio thread";
    send({on(64)});
    EXPECT_EQ(table(), "- H76");
}

TEST_F(MidiInput, AProgramChangeEndsTheNotesBeforeItInTheSameList) {
    // The notes end at the program change's place in the list, not after the whole list, or note
    // 64 would be cut off as well.
    send({on(60), midi(0xC0, 5, 0), on(64)});
    EXPECT_EQ(table(), "- H76");
    EXPECT_EQ(plugin->currentProgram(), 5);
}

TEST_F(MidiInput, NotesWhileAnotherThreadLoadsZonesStartNothing) {
    send({on(60)});
    // Under this marker another thread may be rewriting the zones. A note-on has to look zones up
    // and is therefore dropped, while a release works on the voice table alone.
    internals(*plugin).loadedSampleSet.store(kSampleSetLoading);
    send({on(64), off(60)});
    EXPECT_EQ(table(), "R72") << "the zones are not read; a release needs none";
}

TEST_F(MidiInput, EventListsAsHostsMayHandThemOver) {
    EXPECT_EQ(host->processEvents(nullptr), 1);

    VstMidiEvent sysexLike = on(62);
    sysexLike.type = kVstSysExType;
    VstMidiEvent note = on(60);
    // The event list ends in an array of pointers whose length depends on the count, so it is laid
    // out by hand: two pointer-sized words for the header, then one for each event.
    std::vector<VstIntPtr> block(2 + 3);
    auto* list = reinterpret_cast<VstEvents*>(block.data());
    list->numEvents = 3;
    VstEvent** slots = list->events;
    // An event of another type and a null entry come ahead of the real note. Both must be passed
    // over without ending the walk through the list.
    slots[0] = reinterpret_cast<VstEvent*>(&sysexLike);
    slots[1] = nullptr;
    slots[2] = reinterpret_cast<VstEvent*>(&note);
    EXPECT_EQ(host->processEvents(list), 1);
    EXPECT_EQ(table(), "H72");

    // A negative count means no events. Were the list read again, a second voice on key 72 would
    // show in the table.
    list->numEvents = -4;
    EXPECT_EQ(host->processEvents(list), 1);
    EXPECT_EQ(table(), "H72");
}

// The VST 2 front end hands a long list on in stretches: every event arrives,
// in order, however many a block holds.
using MidiInputLongLists = MidiInputCases<std::size_t>;  // events before the notes
TEST_P(MidiInputLongLists, ArriveWholeAndInOrder) {
    const std::size_t filler = GetParam();
    // The filler has no effect on voices, so it only shifts the three notes along the list. With
    // 63 of them the first note is event 64 and the second event 65; a lost or reordered event at
    // that border would change the final R72 H76.
    std::vector<VstMidiEvent> events(filler, midi(0xA0, 60, 10));  // poly pressure: no effect
    events.push_back(on(60));
    events.push_back(on(64));
    events.push_back(off(60));
    std::vector<VstIntPtr> block(2 + events.size());
    auto* list = reinterpret_cast<VstEvents*>(block.data());
    list->numEvents = static_cast<VstInt32>(events.size());
    for (std::size_t i = 0; i < events.size(); ++i) list->events[i] = reinterpret_cast<VstEvent*>(&events[i]);
    EXPECT_EQ(host->processEvents(list), 1);
    EXPECT_EQ(table(), "R72 H76") << filler << " events before the notes";
}
INSTANTIATE_TEST_SUITE_P(Table, MidiInputLongLists, ::testing::Values(63u, 64u, 65u, 200u));

}  // namespace
}  // namespace veltrane::testing
