// Every thread a host and the editor bring, at once: one renders blocks with
// notes while others change parameters, select programs, set chunks, open and
// save banks through the test double of the file selector, and load
// multisample sets. Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "plugin/editor_host.h"
#include "hosting/hosted_plugin.h"
#include "integration/install_fixture.h"
#include "library/program_files.h"
#include "formats/vst2/vst2_plugin.h"
#include "library/sample_set_loader.h"
#include "plugin/sample_set_loader_thread.h"
#include "plugin/staged_store.h"
#include "support/plugin_fixture.h"
#include "support/signal_measure.h"

namespace veltrane::testing {
namespace {

constexpr VstInt32 kBlock = 256;

// How a thread other than the audio thread replaces the zones and the store.
enum class Route {
    kPlugin,  // synth_plugin.h's hand-over, and the store through StagedStore
    kEditor,  // what the editor calls on the instrument (EditorHost)
};

struct RouteCase {
    const char* name;
    Route route;
};
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class ThreadedStress : public ::testing::TestWithParam<RouteCase> {
protected:
    void SetUp() override {
        install.writeLibrary();
        // The file selector is loaded from the installation folder.
        std::filesystem::copy_file(std::string(VELTRANE_FS_DOUBLE_DIR) + "/fs.so", install.folder / "fs.so");
        front = std::make_unique<Vst2Plugin>(quietHost);
        plugin = &front->instrument();
        if (GetParam().route == Route::kEditor) editorHost = plugin;
    }

    // The editor's load of a set while notes play.
    void loadSet(int set) {
        if (editorHost) {
            editorHost->allNotesOff();
            editorHost->markSampleSetLoading();
            editorHost->storeParameter(kMultisample, static_cast<float>(set));
            editorHost->resetEngine();
            editorHost->loadSampleSet(set);
            editorHost->setLoadedSampleSet(set);
            return;
        }
        plugin->allNotesOff();
        internals(*plugin).loadedSampleSet.store(kSampleSetLoading);
        plugin->setParameter(kMultisample, static_cast<float>(set));
        plugin->requestEngineReset();
        plugin->setLoader().loadAndWait(set);
        internals(*plugin).loadedSampleSet.store(set);
    }

    // Bank files through a copy of the store, which the audio thread never reads.
    bool bankFile(bool save) {
        std::vector<ProgramRecord> records(kProgramCount);
        StagedStore staged(*plugin, records.data());
        return save ? saveBank(staged) : openBank(staged);
    }

    InstallFixture install;
    std::unique_ptr<Vst2Plugin> front;  // the host's calls
    SynthPlugin* plugin = nullptr;      // the instrument inside it
    EditorHost* editorHost = nullptr;
};

TEST_P(ThreadedStress, AudioStaysFiniteWhileEveryOtherThreadWorks) {
    const std::string bankPath = install.folder / "Mine.bnk";
    // Set before any thread starts: the environment is not for changing under them.
    ScopedEnv chosen("VELTRANE_FS_DOUBLE_PATH", bankPath);

    void* data = nullptr;
    const VstInt32 bankBytes = front->getChunk(&data, false);
    const std::vector<char> bank(static_cast<char*>(data), static_cast<char*>(data) + bankBytes);

    std::atomic<bool> done{false};
    std::atomic<long> blocks{0};
    std::atomic<long> badFrames{0};
    std::atomic<long> guardsBroken{0};
    std::thread audio([&] {
        StereoBlock block(kBlock);
        std::mt19937 random(3);
        while (!done.load()) {
            const auto note = static_cast<uint8_t>(40 + random() % 40);
            std::vector<VstMidiEvent> events = {
                HostedPlugin::midiEvent(0x90, note, 90, static_cast<VstInt32>(random() % kBlock)),
                HostedPlugin::midiEvent(0x80, static_cast<uint8_t>(note - 5), 0, 0),
                HostedPlugin::midiEvent(0xB0, 1, static_cast<uint8_t>(random() % 128), 0),
                HostedPlugin::midiEvent(0xB0, 64, random() % 8 == 0 ? 127 : 0, 0)};
            if (random() % 64 == 0)
                events.push_back(HostedPlugin::midiEvent(0xC0, static_cast<uint8_t>(random() % 4), 0, 0));
            EventList list(events);
            plugin->receiveMidi(list.get());
            renderBlock(*plugin, block.outputs(), kBlock);
            for (VstInt32 i = 0; i < kBlock; ++i)
                if (!std::isfinite(block.left[i]) || !std::isfinite(block.right[i])) badFrames.fetch_add(1);
            if (!block.guardIntact()) guardsBroken.fetch_add(1);
            blocks.fetch_add(1);
        }
    });

    // The host's automation: parameters and program selections.
    std::thread automation([&] {
        std::mt19937 random(5);
        char text[64];
        for (int i = 0; i < 4000; ++i) {
            const auto index = static_cast<VstInt32>(10 + random() % 35);  // the sound parameters
            plugin->setParameter(index, static_cast<float>(random() % 1000) / 1000.0f);
            (void)plugin->getParameter(index);
            front->getParameterDisplay(index, text);
            if (i % 200 == 0) plugin->setProgram(static_cast<VstInt32>(random() % 4));
            if (i % 16 == 0) std::this_thread::yield();
        }
    });

    // The host's chunk calls.
    std::thread chunks([&] {
        void* data = nullptr;
        for (int i = 0; i < 30; ++i) {
            const VstInt32 presetBytes = front->getChunk(&data, true);
            std::vector<char> preset(static_cast<char*>(data), static_cast<char*>(data) + presetBytes);
            front->setChunk(preset.data(), presetBytes, true);
            if (i % 5 == 0) front->setChunk(const_cast<char*>(bank.data()), bankBytes, false);
            std::this_thread::yield();
        }
    });

    // The editor: sets loaded on its own thread, banks saved and opened.
    int banksOpened = 0;
    for (int i = 0; i < 24; ++i) {
        loadSet(i % 2);
        if (i % 6 == 2) {
            EXPECT_TRUE(bankFile(true));
        }
        if (i % 6 == 5) banksOpened += bankFile(false) ? 1 : 0;
        const long seen = blocks.load();
        while (blocks.load() < seen + 2) std::this_thread::yield();
    }
    automation.join();
    chunks.join();
    const long seen = blocks.load();
    while (blocks.load() < seen + 4) std::this_thread::yield();
    done.store(true);
    audio.join();

    EXPECT_EQ(badFrames.load(), 0);
    EXPECT_EQ(guardsBroken.load(), 0);
    EXPECT_EQ(std::filesystem::file_size(bankPath), kBankImageBytes);
    EXPECT_EQ(banksOpened, 4);

    // Still an instrument: with the first bank back, program 1 plays set B once
    // its load is through.
    front->setChunk(const_cast<char*>(bank.data()), bankBytes, false);
    plugin->setProgram(1);
    StereoBlock block(kBlock);
    ASSERT_TRUE(renderUntilLoaded(*plugin, kBlock));
    EventList note({HostedPlugin::midiEvent(0xB0, 1, 0, 0), HostedPlugin::midiEvent(0xB0, 64, 0, 0),
                    HostedPlugin::midiEvent(0x90, 60, 100, 0)});
    plugin->receiveMidi(note.get());
    std::vector<float> sound;
    for (int b = 0; b < 40; ++b) {
        renderBlock(*plugin, block.outputs(), kBlock);
        if (b >= 4) sound.insert(sound.end(), block.left.begin(), block.left.begin() + kBlock);
    }
    EXPECT_NEAR(test::zeroCrossingFrequency(sound, kFixtureRate), kSetBFrequency, kSetBFrequency * 0.002);
}

INSTANTIATE_TEST_SUITE_P(Hardening, ThreadedStress,
                         ::testing::Values(RouteCase{"PluginHandOver", Route::kPlugin},
                                           RouteCase{"EditorCalls", Route::kEditor}),
                         [](const ::testing::TestParamInfo<RouteCase>& info) { return info.param.name; });

}  // namespace
}  // namespace veltrane::testing
