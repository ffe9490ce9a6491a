// The loader thread's hand-over with the real library: program changes from
// the host's thread while an audio thread renders, a close in the middle of a
// load, and an offline host whose audio thread may wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "hosting/hosted_plugin.h"
#include "integration/install_fixture.h"
#include "library/sample_set_loader.h"
#include "plugin/sample_set_loader_thread.h"
#include "support/plugin_fixture.h"
#include "support/signal_measure.h"

namespace veltrane::testing {
namespace {

constexpr uint32_t kBlock = 256;

VstIntPtr VSTCALLBACK offlineHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    if (opcode == audioMasterVersion) return kVstVersion;
    return opcode == audioMasterGetCurrentProcessLevel ? kVstProcessLevelOffline : 0;
}

// The pitch of middle C over 20 blocks, once the selected set is in place.
double pitchOfANote(SynthPlugin& plugin) {
    EXPECT_TRUE(renderUntilLoaded(plugin, kBlock));
    plugin.allNotesOff();
    EventList note({HostedPlugin::midiEvent(0x90, 60, 100, 0)});
    plugin.receiveMidi(note.get());
    StereoBlock block(kBlock);
    std::vector<float> sound;
    for (int b = 0; b < 40; ++b) {
        renderBlock(plugin, block.outputs(), kBlock);
        if (b >= 4) sound.insert(sound.end(), block.left.begin(), block.left.begin() + kBlock);
    }
    return test::zeroCrossingFrequency(sound, kFixtureRate);
}

// Programs 0 (set A) and 1 (set B) selected over and over by the host while
// blocks run, some of them faster than a load: the last selection's set is
// the one that ends up loaded and playing.
TEST(SampleSetLoaderThreaded, ProgramChangesInQuickSuccessionEndWithTheLastOnesSet) {
    InstallFixture install;
    install.writeLibrary();
    for (int last : {0, 1}) {
        SCOPED_TRACE("last program " + std::to_string(last));
        SynthPlugin plugin;
        std::atomic<bool> done{false};
        std::atomic<long> blocks{0};
        std::thread audio([&] {
            StereoBlock block(kBlock);
            while (!done.load()) {
                renderBlock(plugin, block.outputs(), kBlock);
                blocks.fetch_add(1);
            }
        });
        for (int i = 0; i < 41; ++i) {
            plugin.setProgram((i + last) % 2);  // the 41st is `last`
            // Now and then long enough for a load to go through, mostly not.
            if (i % 8 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const long seen = blocks.load();
            while (blocks.load() < seen + (i % 3)) std::this_thread::yield();
        }
        done.store(true);
        audio.join();
        EXPECT_EQ(plugin.selectedSampleSet(), last);
        EXPECT_NEAR(pitchOfANote(plugin), last ? kSetBFrequency : kSetAFrequency, 2.0);
        EXPECT_EQ(plugin.sampleLibrary().heldSampleSet(), last);
    }
}

// A plug-in closed right after its audio thread handed a load over, or while
// the editor's load runs: the destructor waits for the loader, which frees
// what it loaded (the sanitizer builds report a leak or a use after free).
TEST(SampleSetLoaderThreaded, CloseDuringALoadWaitsForTheLoader) {
    InstallFixture install;
    install.writeLibrary();
    for (int i = 0; i < 20; ++i) {
        auto plugin = std::make_unique<SynthPlugin>();
        StereoBlock block(kBlock);
        for (int b = 0; b < 2; ++b) renderBlock(*plugin, block.outputs(), kBlock);
        ASSERT_EQ(internals(*plugin).loadedSampleSet.load(), kSampleSetLoading);
        if (i % 2) {
            std::thread editor([&] { plugin->setLoader().loadAndWait(1); });
            if (i % 4 == 1) std::this_thread::sleep_for(std::chrono::microseconds(200 * i));
            editor.join();
        }
        plugin.reset();
    }
}

// An offline host's audio thread waits for the loader, so the block that hands
// the load over ends with the set in place and a render loses no note.
TEST(SampleSetLoaderThreaded, AnOfflineHostsBlockEndsWithTheSetLoaded) {
    InstallFixture install;
    install.writeLibrary();
    Vst2Plugin front(offlineHost);
    SynthPlugin& plugin = front.instrument();
    StereoBlock block(kBlock);
    renderBlock(plugin, block.outputs(), kBlock);
    EXPECT_EQ(internals(plugin).loadedSampleSet.load(), kSampleSetReloadRequested);
    renderBlock(plugin, block.outputs(), kBlock);
    EXPECT_EQ(internals(plugin).loadedSampleSet.load(), 0);
    EXPECT_EQ(plugin.sampleLibrary().zoneTable().count, 3u);
}

}  // namespace
}  // namespace veltrane::testing
