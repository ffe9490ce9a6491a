/*
 * Swaps between two sample sets 60 times on one thread while another plays notes and renders, then
 * checks that the last set is held and sounds at its own pitch. Both threads share the plug-in,
 * and the block counter paces the swaps so that rendering goes on between them.
 */
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "engine/engine.h"
#include "hosting/hosted_plugin.h"
#include "integration/install_fixture.h"
#include "library/sample_set_loader.h"
#include "plugin/sample_set_loader_thread.h"
#include "support/plugin_fixture.h"
#include "support/signal_measure.h"

namespace veltrane::testing {
namespace {

// The editor's own load through the loader thread, as it runs when
// Multisample changes in its window, and its MIDI-learn calls, on one thread;
// notes, controllers and blocks on the audio thread.
TEST(SampleSetHandOverThreaded, AnotherThreadReplacesTheZonesWhileNotesPlay) {
    InstallFixture install;
    install.writeLibrary();
    SynthPlugin plugin;

    std::atomic<bool> done{false};
    std::atomic<long> blocks{0};
    std::thread audio([&] {
        StereoBlock block(256);
        std::mt19937 random(3);
        while (!done.load()) {
            const auto note = static_cast<uint8_t>(40 + random() % 40);
            // Notes 40 to 79 start anywhere in the block, while the note-off five below comes at
            // its first frame and often matches no sounding note, so voices are likely to be held
            // across a swap.
            EventList events({HostedPlugin::midiEvent(0x90, note, 90, static_cast<VstInt32>(random() % 256)),
                              HostedPlugin::midiEvent(0x80, static_cast<uint8_t>(note - 5), 0, 0),
                              HostedPlugin::midiEvent(0xB0, 7, static_cast<uint8_t>(random() % 128), 0)});
            plugin.receiveMidi(events.get());
            renderBlock(plugin, block.outputs(), 256);
            blocks.fetch_add(1);
        }
    });

    for (int i = 0; i < 60; ++i) {
        const int set = i % 2;
        plugin.allNotesOff();
        internals(plugin).loadedSampleSet.store(kSampleSetLoading);
        plugin.setParameter(kMultisample, static_cast<float>(set));
        plugin.requestEngineReset();
        plugin.setLoader().loadAndWait(set);
        // Published only once loadAndWait has returned; until then the value stays at loading, so
        // a set number never stands for a load still under way.
        internals(plugin).loadedSampleSet.store(set);
        if (i % 10 == 0) plugin.setParameter(kLearn, 1.0f);
        plugin.learnAssign(kCutoff);
        // Two more blocks, because the first to finish may have begun before the swap; the second
        // runs wholly after it.
        const long seen = blocks.load();
        while (blocks.load() < seen + 2) std::this_thread::yield();
    }
    done.store(true);
    audio.join();

    // The last pass has i = 59, and 59 % 2 selects set 1.
    EXPECT_EQ(plugin.sampleLibrary().heldSampleSet(), 1);
    EXPECT_EQ(plugin.sampleLibrary().zoneTable().count, 3u);
    EXPECT_EQ(internals(plugin).controllerMap[7], kCutoff) << "learned from the audio thread's controller";

    // The last set plays.
    plugin.setParameter(kLearn, 0.0f);
    plugin.allNotesOff();
    EventList note({HostedPlugin::midiEvent(0x90, 60, 100, 0)});
    plugin.receiveMidi(note.get());
    StereoBlock block(512);
    std::vector<float> sound;
    for (int b = 0; b < 20; ++b) {
        renderBlock(plugin, block.outputs(), 512);
        // Leaves out the first 1024 frames, so the start of the note does not disturb the count of
        // zero crossings; 18 blocks remain to measure.
        if (b >= 2) sound.insert(sound.end(), block.left.begin(), block.left.begin() + 512);
    }
    EXPECT_NEAR(test::zeroCrossingFrequency(sound, kFixtureRate), kSetBFrequency, kSetBFrequency * 0.002);
}

}  // namespace
}  // namespace veltrane::testing
