/*
 * Builds whole plug-ins against a temporary installation folder and checks what construction
 * reads, what the first blocks load, what destruction writes and what startOver() resets. The
 * fixture comes before the plug-in in each case: the constructor reads the folder, and the
 * destructor writes the controller map back into it, so the folder has to exist first and go last.
 * Construction itself merely requests a sample set; rendering blocks starts the load, and
 * renderUntilLoaded() waits for it.
 */
#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "hosting/hosted_plugin.h"
#include "integration/install_fixture.h"
#include "library/sample_set_loader.h"
#include "support/plugin_fixture.h"
#include "support/signal_measure.h"

namespace veltrane::testing {
namespace {

std::string programName(SynthPlugin& plugin, VstInt32 index) { return plugin.programName(index); }

TEST(Construction, ReadsItsFilesFromTheInstallationFolder) {
    InstallFixture install;
    install.writeLibrary();
    // The vector is deliberately shorter than the 45 entries of a full map, to show that a short
    // file fills the front and leaves the rest unassigned.
    std::vector<int32_t> map(25, -1);  // 100 bytes: entries 25..44 keep -1
    map[3] = kReso;
    map[24] = kVol;
    install.writeControllerMap(map);
    writeFile(install.folder / "MaxVoices.txt", "24\n");

    SynthPlugin plugin;
    for (int c = 0; c < kControllerCount; ++c) {
        const int32_t expected = c == 3 ? kReso : c == 24 ? kVol : -1;
        EXPECT_EQ(internals(plugin).controllerMap[static_cast<std::size_t>(c)], expected) << c;
    }
    EXPECT_EQ(internals(plugin).learnController, kNoController);
    EXPECT_EQ(internals(plugin).learnParameter, kNoParameter);
    EXPECT_EQ(internals(plugin).maxVoices, 24);
    EXPECT_EQ(programName(plugin, 0), "Sine A") << "soundpack 0 fills programs 0..255";
    EXPECT_EQ(programName(plugin, 255), "Spare 255");
    EXPECT_EQ(programName(plugin, 256), "") << "the rest keep the store's initial contents";
    EXPECT_EQ(plugin.setDisplayName(1), "SineB") << "the catalogue was read";
    EXPECT_EQ(plugin.currentProgram(), 0);
    EXPECT_EQ(internals(plugin).liveParams[kSustain], 1.0f) << "program 0 applied";
    EXPECT_EQ(internals(plugin).liveParams[kVol], 0.5f);
    // Construction leaves a request and a countdown of two blocks, so there are no zones until
    // blocks are rendered.
    EXPECT_EQ(internals(plugin).loadedSampleSet.load(), kSampleSetReloadRequested);
    EXPECT_EQ(internals(plugin).sampleSetLoadDelay.load(), 2);
    EXPECT_EQ(plugin.sampleLibrary().zoneTable().count, 0u) << "no zones until the driver loads";
    EXPECT_EQ(internals(plugin).ctx.pitchBend, 0.0f);
    EXPECT_EQ(internals(plugin).ctx.modWheel, 0.0f);
    EXPECT_EQ(internals(plugin).pedalUp, 1);
    EXPECT_EQ(plugin.engine().voices.voices.count, 0u);
}

TEST(Construction, WithoutItsFilesEverythingTakesItsDefault) {
    InstallFixture install;  // an empty folder
    SynthPlugin plugin;
    for (int32_t entry : internals(plugin).controllerMap) EXPECT_EQ(entry, -1);
    EXPECT_EQ(internals(plugin).maxVoices, 12);
    // The numbered names count from 1, so program 0 is number 1 and program 1023 is number 1024.
    // They appear when no soundpack is found; with soundpack 0 present, as in the case above,
    // program 256 has an empty name instead.
    EXPECT_EQ(programName(plugin, 0), "Veltrane 1");
    EXPECT_EQ(programName(plugin, 1023), "Veltrane 1024");
    EXPECT_EQ(plugin.setDisplayName(0), "");
}

TEST(Construction, TheFirstBlocksLoadTheCurrentProgramsSetAndThenPlay) {
    InstallFixture install;
    install.writeLibrary();
    SynthPlugin plugin;
    StereoBlock block(512);
    // The countdown goes from 2 to 1 here, and the next block hands the load over without waiting
    // for it.
    renderBlock(plugin, block.outputs(), 512);
    EXPECT_EQ(internals(plugin).loadedSampleSet.load(), kSampleSetReloadRequested) << "one block of countdown";
    renderBlock(plugin, block.outputs(), 512);
    EXPECT_EQ(internals(plugin).loadedSampleSet.load(), kSampleSetLoading) << "handed to the loader thread";
    ASSERT_TRUE(renderUntilLoaded(plugin));
    EXPECT_EQ(plugin.sampleLibrary().heldSampleSet(), 0);
    EXPECT_EQ(plugin.sampleLibrary().zoneTable().count, 3u);
    EXPECT_EQ(internals(plugin).loadedSampleSet.load(), 0);

    EventList note({HostedPlugin::midiEvent(0x90, 60, 100, 0)});
    plugin.receiveMidi(note.get());
    EXPECT_EQ(plugin.engine().voices.voices.count, 1u) << "one zone holds key 72";
    std::vector<float> sound;
    for (int b = 0; b < 20; ++b) {
        renderBlock(plugin, block.outputs(), 512);
        // Leaves out the first 1024 frames, where the note sets in, and keeps 18 blocks of 512 for
        // the frequency measurement.
        if (b >= 2) sound.insert(sound.end(), block.left.begin(), block.left.begin() + 512);
    }
    EXPECT_NEAR(test::zeroCrossingFrequency(sound, kFixtureRate), kSetAFrequency, kSetAFrequency * 0.002);
}

TEST(Construction, LearnedPairingsAreWrittenAtDestructionAndReadBack) {
    InstallFixture install;
    {
        SynthPlugin plugin;
        plugin.setParameter(kLearn, 1.0f);
        // The parameter is touched first and the controller message then completes the pairing.
        // Leaving this scope destroys the plug-in, which is what writes the file read below.
        plugin.learnAssign(kCutoff);
        EventList controller({HostedPlugin::midiEvent(0xB0, 7, 10, 0)});
        plugin.receiveMidi(controller.get());
        ASSERT_EQ(internals(plugin).controllerMap[7], kCutoff);
    }
    // The file has all 45 entries although the folder had none to begin with; those not learned
    // are -1.
    std::vector<int32_t> expected(45, -1);
    expected[7] = kCutoff;
    EXPECT_EQ(install.readControllerMap(), expected);

    SynthPlugin next;
    EXPECT_EQ(internals(next).controllerMap[7], kCutoff);
    EventList controller({HostedPlugin::midiEvent(0xB0, 7, 64, 0)});
    next.receiveMidi(controller.get());
    EXPECT_EQ(next.getParameter(kCutoff), 64.0f / 127.0f);
}

// What the instrument renders once its set is loaded: notes, the wheel, a bend,
// the pedal and a learned controller, over enough blocks for the LFOs to move.
std::vector<float> playScript(SynthPlugin& plugin) {
    StereoBlock block(512);
    // A googletest ASSERT needs a function returning void, so a failed load is only reported here
    // and the script goes on.
    EXPECT_TRUE(renderUntilLoaded(plugin));
    // The events are listed by rising frame. Controller 7 moves a parameter only where the map
    // pairs it, so a caller that wants it to count has to write the map first.
    EventList events({HostedPlugin::midiEvent(0x90, 60, 100, 0), HostedPlugin::midiEvent(0xB0, 1, 90, 3),
                      HostedPlugin::midiEvent(0xE0, 0, 90, 7), HostedPlugin::midiEvent(0xB0, 64, 127, 9),
                      HostedPlugin::midiEvent(0xB0, 7, 30, 11), HostedPlugin::midiEvent(0x90, 67, 70, 200)});
    plugin.receiveMidi(events.get());
    std::vector<float> sound;
    for (int b = 0; b < 40; ++b) {
        renderBlock(plugin, block.outputs(), 512);
        // Each block adds 512 left and then 512 right samples, 40960 in all, so a difference in
        // either channel shows.
        sound.insert(sound.end(), block.left.begin(), block.left.begin() + 512);
        sound.insert(sound.end(), block.right.begin(), block.right.begin() + 512);
    }
    return sound;
}

TEST(Construction, StartOverRendersAsANewInstanceDoes) {
    InstallFixture install;
    install.writeLibrary();
    std::vector<int32_t> map(45, -1);
    map[7] = kCutoff;
    install.writeControllerMap(map);

    SynthPlugin used;
    const std::span<const uint8_t> state = used.getState(false);
    // Copies the state, because getState() returns a view and the plug-in is changed heavily
    // before the bank is needed again.
    const std::vector<uint8_t> bank(state.begin(), state.end());
    // Everything a run may leave behind: a learned pairing and a capture, a
    // parameter no program holds, a held pedal, a bend, bank select, a rate and
    // values that lodge in the engine's kept state, rendered for a while.
    used.setSampleRate(96000.0f);
    used.setParameter(kLearn, 1.0f);
    used.learnAssign(kReso);
    EventList learned({HostedPlugin::midiEvent(0xB0, 9, 10, 0)});
    used.receiveMidi(learned.get());
    used.setParameter(kLearn, 1.0f);
    used.learnAssign(kVol);
    playScript(used);
    // Values far outside any normal range, so that whatever the engine carries from block to block
    // is thrown well off before the reset.
    for (int index = 0; index < kProgramParamCount; ++index) used.setParameter(index, 1e30f);
    EventList mess({HostedPlugin::midiEvent(0xB0, 0, 3, 0), HostedPlugin::midiEvent(0xC0, 5, 0, 0),
                    HostedPlugin::midiEvent(0xE0, 127, 127, 0), HostedPlugin::midiEvent(0x90, 40, 127, 0)});
    used.receiveMidi(mess.get());
    StereoBlock block(777);
    for (int b = 0; b < 30; ++b) renderBlock(used, block.outputs(), 777);

    // The bank and the rate are put back by the caller, and startOver() comes last so that it
    // starts from both. The length returned confirms that the whole bank was taken.
    ASSERT_EQ(used.setState(bank.data(), static_cast<int32_t>(bank.size()), false), static_cast<int32_t>(bank.size()));
    used.setSampleRate(kConstructionRate);
    used.startOver();
    EXPECT_EQ(used.currentProgram(), 0);
    EXPECT_EQ(internals(used).controllerMap[9], -1) << "the learned pairing is gone";
    EXPECT_EQ(internals(used).controllerMap[7], kCutoff) << "the map as read is back";
    EXPECT_EQ(internals(used).learnParameter, kNoParameter);
    const std::vector<float> again = playScript(used);

    // Built while the used plug-in is still alive: that one writes its own map when destroyed, and
    // this one has to read the file as the test wrote it.
    SynthPlugin fresh;
    const std::vector<float> expected = playScript(fresh);
    ASSERT_EQ(again.size(), expected.size());
    // Two silent renders would be equal as well, so the comparison below means something only if
    // the script is heard.
    EXPECT_GT(test::rms(expected), 0.01) << "the script sounds";
    std::size_t differing = 0;
    // Compares bit patterns, since with == the values 0.0 and -0.0 are equal and a NaN differs
    // even from itself.
    for (std::size_t i = 0; i < expected.size(); ++i)
        differing += std::bit_cast<uint32_t>(again[i]) != std::bit_cast<uint32_t>(expected[i]);
    EXPECT_EQ(differing, 0u) << "of " << expected.size() << " samples";
}

TEST(Construction, TheHostHearsOfTheSoundpackLoadsResume) {
    // Each soundpack load suspends and resumes, and resume asks for MIDI.
    static int wantMidi = 0;
    // The host callback is a plain function pointer, so its lambda can capture nothing and the
    // counter has to be static. Setting it here keeps repeated runs in one process from adding up.
    wantMidi = 0;
    auto host = [](AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) -> VstIntPtr {
        if (opcode == audioMasterWantMidi) ++wantMidi;
        return opcode == audioMasterVersion ? kVstVersion : 0;
    };
    InstallFixture install;
    install.writeLibrary();
    // Soundpacks 0 and 2 exist, hence two loads and two requests. Without soundpack 1 the second
    // pack lands in programs 256 to 511, directly after the first.
    install.writeRecords("VeltraneSoundpack2.bnk", std::vector<ProgramRecord>(256, neutralProgram(0, "Pack 2")));
    Vst2Plugin plugin(host);
    EXPECT_EQ(wantMidi, 2);
    EXPECT_EQ(programName(plugin.instrument(), 256), "Pack 2") << "soundpack 2 takes the next free quarter";
}

}  // namespace
}  // namespace veltrane::testing
