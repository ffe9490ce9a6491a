// A host's two threads at once: its user-interface thread sets parameters,
// programs and chunks while its audio thread sends notes and renders. Run under
// ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hosting/hosted_plugin.h"
#include "install_fixture.h"
#include "support/signal_measure.h"

namespace veltrane::testing {
namespace {

constexpr VstInt32 kBlock = 256;

TEST(PluginThreaded, ParametersProgramsAndChunksChangeWhileNotesRender) {
    InstallFixture install;
    install.writeLibrary();
    std::string error;
    auto plugin = HostedPlugin::load(VELTRANE_PLUGIN_PATH, {}, &error);
    ASSERT_NE(plugin, nullptr) << error;
    plugin->start(static_cast<float>(kFixtureRate), kBlock);
    plugin->resume();

    std::atomic<bool> done{false};
    std::atomic<long> blocks{0};
    std::atomic<bool> finite{true};
    std::thread audio([&] {
        std::vector<float> left(kBlock), right(kBlock);
        float* outs[] = {left.data(), right.data()};
        std::mt19937 random(11);
        while (!done.load()) {
            const auto note = static_cast<uint8_t>(36 + random() % 48);
            plugin->processEvents({HostedPlugin::midiEvent(0x90, note, 100, static_cast<VstInt32>(random() % kBlock)),
                                   HostedPlugin::midiEvent(0x80, static_cast<uint8_t>(note - 7), 0, 0)});
            plugin->processReplacing(outs, kBlock);
            for (VstInt32 i = 0; i < kBlock; ++i)
                if (!std::isfinite(left[i]) || !std::isfinite(right[i])) finite.store(false);
            blocks.fetch_add(1);
        }
    });

    std::mt19937 random(5);
    const std::vector<char> bank = plugin->getChunk(false);
    ASSERT_EQ(bank.size(), 208896u);
    for (int i = 0; i < 3000; ++i) {
        const auto index = static_cast<VstInt32>(10 + random() % 33);  // the sound parameters, Multisample aside
        plugin->setParameter(index, static_cast<float>(random() % 1000) / 1000.0f);
        (void)plugin->getParameter(index);
        if (i % 100 == 0) plugin->setProgram(static_cast<VstInt32>(random() % 4));
        if (i % 250 == 0) {
            const std::vector<char> preset = plugin->getChunk(true);
            plugin->setChunk(preset, true);
        }
        if (i % 500 == 0) plugin->setChunk(bank, false);
        // Let the audio thread through a block now and then, as a host's interface thread would.
        if (i % 20 == 0) std::this_thread::yield();
    }
    // Let a few blocks run after the last change.
    const long seen = blocks.load();
    while (blocks.load() < seen + 8) std::this_thread::yield();
    done.store(true);
    audio.join();
    EXPECT_TRUE(finite.load());

    // The instrument still plays its program after the storm.
    plugin->setChunk(bank, false);
    plugin->setProgram(0);
    std::vector<float> left(kBlock), right(kBlock), sound;
    float* outs[] = {left.data(), right.data()};
    for (int b = 0; b < 4; ++b) plugin->processReplacing(outs, kBlock);
    plugin->processEvents({HostedPlugin::midiEvent(0x90, 60, 100, 0)});
    for (int b = 0; b < 40; ++b) {
        plugin->processReplacing(outs, kBlock);
        if (b >= 8) sound.insert(sound.end(), left.begin(), left.end());
    }
    EXPECT_NEAR(test::zeroCrossingFrequency(sound, kFixtureRate), kSetAFrequency, kSetAFrequency * 0.002);
}

}  // namespace
}  // namespace veltrane::testing
