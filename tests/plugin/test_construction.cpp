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
    EXPECT_EQ(programName(plugin, 0), "Veltrane 1");
    EXPECT_EQ(programName(plugin, 1023), "Veltrane 1024");
    EXPECT_EQ(plugin.setDisplayName(0), "");
}

TEST(Construction, TheFirstBlocksLoadTheCurrentProgramsSetAndThenPlay) {
    InstallFixture install;
    install.writeLibrary();
    SynthPlugin plugin;
    StereoBlock block(512);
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
        if (b >= 2) sound.insert(sound.end(), block.left.begin(), block.left.begin() + 512);
    }
    EXPECT_NEAR(test::zeroCrossingFrequency(sound, kFixtureRate), kSetAFrequency, kSetAFrequency * 0.002);
}

TEST(Construction, LearnedPairingsAreWrittenAtDestructionAndReadBack) {
    InstallFixture install;
    {
        SynthPlugin plugin;
        plugin.setParameter(kLearn, 1.0f);
        plugin.learnAssign(kCutoff);
        EventList controller({HostedPlugin::midiEvent(0xB0, 7, 10, 0)});
        plugin.receiveMidi(controller.get());
        ASSERT_EQ(internals(plugin).controllerMap[7], kCutoff);
    }
    std::vector<int32_t> expected(45, -1);
    expected[7] = kCutoff;
    EXPECT_EQ(install.readControllerMap(), expected);

    SynthPlugin next;
    EXPECT_EQ(internals(next).controllerMap[7], kCutoff);
    EventList controller({HostedPlugin::midiEvent(0xB0, 7, 64, 0)});
    next.receiveMidi(controller.get());
    EXPECT_EQ(next.getParameter(kCutoff), 64.0f / 127.0f);
}

TEST(Construction, TheHostHearsOfTheSoundpackLoadsResume) {
    // Each soundpack load suspends and resumes, and resume asks for MIDI.
    static int wantMidi = 0;
    wantMidi = 0;
    auto host = [](AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) -> VstIntPtr {
        if (opcode == audioMasterWantMidi) ++wantMidi;
        return opcode == audioMasterVersion ? kVstVersion : 0;
    };
    InstallFixture install;
    install.writeLibrary();
    install.writeRecords("VeltraneSoundpack2.bnk", std::vector<ProgramRecord>(256, neutralProgram(0, "Pack 2")));
    Vst2Plugin plugin(host);
    EXPECT_EQ(wantMidi, 2);
    EXPECT_EQ(programName(plugin.instrument(), 256), "Pack 2") << "soundpack 2 takes the next free quarter";
}

}  // namespace
}  // namespace veltrane::testing
