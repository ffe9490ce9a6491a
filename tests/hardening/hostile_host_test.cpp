// Hosts that do what no host should: the built Veltrane.so, loaded through
// hosting/ and handed empty and huge blocks, absurd sample rates, a block size
// it then ignores, events outside their block, chunks of no bytes, and a close
// with notes held and the window open. Each has a defined outcome, and nothing
// is written past the buffers the host gave.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "hosting/hosted_plugin.h"
#include "integration/install_fixture.h"
#include "library/program_files.h"
#include "support/signal_measure.h"
#include "support/xvfb_server.h"

// Last: Xlib defines None, which the engine's enumerations use.
#include <X11/Xlib.h>

namespace veltrane::testing {
namespace {

constexpr float kGuardValue = 12345.0f;
constexpr std::size_t kGuard = 16;

// The host's two output arrays of one block, with guard values past its end.
struct HostBlock {
    explicit HostBlock(VstInt32 frames, float fill = 0.5f)
        : frames(frames), left(size(frames) + kGuard, fill), right(size(frames) + kGuard, fill) {
        for (std::size_t i = size(frames); i < left.size(); ++i) left[i] = right[i] = kGuardValue;
        outs[0] = left.data();
        outs[1] = right.data();
    }
    static std::size_t size(VstInt32 frames) { return frames > 0 ? static_cast<std::size_t>(frames) : 0; }
    bool guardIntact() const {
        for (std::size_t i = size(frames); i < left.size(); ++i)
            if (left[i] != kGuardValue || right[i] != kGuardValue) return false;
        return true;
    }
    bool finite() const {
        for (std::size_t i = 0; i < size(frames); ++i)
            if (!std::isfinite(left[i]) || !std::isfinite(right[i])) return false;
        return true;
    }
    std::span<const float> sound() const { return std::span<const float>(left).first(size(frames)); }

    VstInt32 frames;
    std::vector<float> left, right;
    float* outs[2];
};

class HostileHost : public ::testing::Test {
protected:
    void SetUp() override { install.writeLibrary(); }

    std::unique_ptr<HostedPlugin> load(float rate = 44100.0f, VstInt32 blockSize = 512) {
        std::string error;
        HostOptions options;
        options.sampleRate = rate;
        options.blockSize = blockSize;
        auto plugin = HostedPlugin::load(VELTRANE_PLUGIN_PATH, options, &error);
        EXPECT_NE(plugin, nullptr) << error;
        if (plugin) {
            plugin->start(rate, blockSize);
            plugin->resume();
        }
        return plugin;
    }

    // One block through processReplacing (or process), checked for bounds and
    // finite values; the block for measuring.
    HostBlock render(HostedPlugin& plugin, VstInt32 frames, bool accumulating = false) {
        HostBlock block(frames);
        if (accumulating)
            plugin.process(block.outs, frames);
        else
            plugin.processReplacing(block.outs, frames);
        EXPECT_TRUE(block.guardIntact()) << frames << " frames: written past the block";
        EXPECT_TRUE(block.finite()) << frames << " frames";
        return block;
    }

    // The blocks of the first multisample load, after which notes sound.
    void warmUp(HostedPlugin& plugin) {
        for (int i = 0; i < 3; ++i) render(plugin, 256);
    }

    InstallFixture install;
};

TEST_F(HostileHost, BlocksOfNoFramesAndOfAHundredThousand) {
    for (bool accumulating : {false, true}) {
        SCOPED_TRACE(accumulating ? "process" : "processReplacing");
        auto plugin = load();
        ASSERT_NE(plugin, nullptr);
        warmUp(*plugin);
        plugin->processEvents({HostedPlugin::midiEvent(0x90, 60, 100, 0)});
        bool measured = false;
        for (VstInt32 frames : {0, 100000, 0, 1, 100000}) {
            const HostBlock block = render(*plugin, frames, accumulating);
            // One second of sample: the first long block holds the whole note.
            if (frames == 100000 && !measured) {
                EXPECT_NEAR(test::zeroCrossingFrequency(block.sound().first(40000), kFixtureRate), kSetAFrequency,
                            kSetAFrequency * 0.002);
                measured = true;
                plugin->setProgram(1);  // the next long block carries a reload instead
            }
        }
        // A zero-frame block with no arrays at all.
        float* none[2] = {nullptr, nullptr};
        plugin->processReplacing(none, 0);
        plugin->process(nullptr, 0);
    }
}

TEST_F(HostileHost, SampleRatesFromOneHertzToThreeMegahertz) {
    struct Case {
        float rate;
        bool sounds;  // below 100 Hz a slice has no frames, and nothing renders
    };
    for (const Case c : {Case{1.0f, false}, Case{8000.0f, true}, Case{192000.0f, true}, Case{3.0e6f, true}}) {
        SCOPED_TRACE(c.rate);
        auto plugin = load(c.rate);
        ASSERT_NE(plugin, nullptr);
        warmUp(*plugin);
        plugin->processEvents({HostedPlugin::midiEvent(0x90, 60, 100, 0), HostedPlugin::midiEvent(0x90, 96, 100, 7)});
        double level = 0.0;
        for (VstInt32 frames : {512, 40000, 512}) level += test::rms(render(*plugin, frames).sound());
        if (c.sounds)
            EXPECT_GT(level, 0.01);
        else
            EXPECT_EQ(level, 0.0);
        // The engine keeps the rate of its first slice: a later change is harmless.
        plugin->setSampleRate(c.rate == 1.0f ? 44100.0f : 1.0f);
        render(*plugin, 4096);
    }
}

// The host announces small blocks and sends larger ones: the announcement is
// not what the plug-in sizes anything by, and the sound is the same.
TEST_F(HostileHost, BlockSizeSmallerThanTheBlocksSent) {
    auto told = load(44100.0f, 512);
    ASSERT_NE(told, nullptr);
    std::vector<std::unique_ptr<HostedPlugin>> misled;
    for (VstInt32 announced : {64, 1, 0, -5}) {
        misled.push_back(load(44100.0f, announced));
        ASSERT_NE(misled.back(), nullptr);
    }
    for (int b = 0; b < 6; ++b) {
        const VstInt32 frames = b % 2 ? 4096 : 700;
        if (b == 1) {
            told->processEvents({HostedPlugin::midiEvent(0x90, 64, 100, 30)});
            for (auto& p : misled) p->processEvents({HostedPlugin::midiEvent(0x90, 64, 100, 30)});
        }
        const HostBlock expected = render(*told, frames);
        for (auto& p : misled) {
            const HostBlock got = render(*p, frames);
            ASSERT_EQ(got.left, expected.left) << "block " << b;
        }
    }
}

TEST_F(HostileHost, EventsBeforeAndBeyondTheirBlock) {
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    warmUp(*plugin);
    constexpr VstInt32 kFrames = 256;
    for (VstInt32 delta : {-1, -100000, INT_MIN, kFrames, kFrames + 1, 100000, INT_MAX}) {
        SCOPED_TRACE(delta);
        plugin->processEvents({HostedPlugin::midiEvent(0x90, 60, 100, delta),
                               HostedPlugin::midiEvent(0xE0, 0, 100, delta),
                               HostedPlugin::midiEvent(0x80, 60, 0, delta),
                               HostedPlugin::midiEvent(0x90, 72, 90, delta)});
        for (int b = 0; b < 3; ++b) render(*plugin, kFrames);
    }
    // Still an instrument: a note in time plays at its pitch.
    plugin->processEvents({HostedPlugin::midiEvent(0xB0, 123, 0, 0), HostedPlugin::midiEvent(0xE0, 0, 64, 0),
                           HostedPlugin::midiEvent(0x90, 60, 100, 0)});
    render(*plugin, 20000);  // the bend glides back to the centre
    EXPECT_NEAR(test::zeroCrossingFrequency(render(*plugin, 8192).sound(), kFixtureRate), kSetAFrequency,
                kSetAFrequency * 0.002);
}

// Two lists of 1,000 note-ons for frames past their block, with no block
// rendered between them, then everything a host restores. Notes sent some
// blocks later must sound at once: no voice of the lists may still be waiting
// for its frame, holding a slot.
TEST_F(HostileHost, ANoteAfterEventsBeyondTheBlockAndARestoreSounds) {
    constexpr VstInt32 kFrames = 256;
    for (int later : {8, 16, 32}) {
        SCOPED_TRACE(std::to_string(later) + " blocks later");
        auto plugin = load();
        ASSERT_NE(plugin, nullptr);
        warmUp(*plugin);
        const std::vector<char> bank = plugin->getChunk(false);

        for (int list = 0; list < 2; ++list) {
            std::vector<VstMidiEvent> events;
            for (int i = 0; i < 1000; ++i) {
                const VstInt32 delta = i % 2 ? INT_MAX : kFrames + 997 * i + list;
                events.push_back(HostedPlugin::midiEvent(0x90, static_cast<uint8_t>(36 + i % 60), 100, delta));
            }
            plugin->processEvents(events);
        }
        ASSERT_NE(plugin->setChunk(bank, false), 0);
        plugin->setProgram(0);
        for (int b = 0; b < later; ++b) render(*plugin, kFrames);

        plugin->processEvents({HostedPlugin::midiEvent(0x90, 60, 100, 0)});
        EXPECT_GT(test::rms(render(*plugin, kFrames).sound()), 0.05);
    }
}

TEST_F(HostileHost, AChunkOfNoBytesChangesNothing) {
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    plugin->setProgram(1);
    const std::vector<char> bank = plugin->getChunk(false);
    ASSERT_EQ(bank.size(), kBankImageBytes);
    char bytes[kPatchImageBytes] = {'x'};
    for (VstInt32 isPreset : {0, 1}) {
        EXPECT_EQ(plugin->dispatch(effSetChunk, isPreset, 0, bytes), 0);
        EXPECT_EQ(plugin->dispatch(effSetChunk, isPreset, static_cast<VstIntPtr>(kBankImageBytes), nullptr), 0);
        EXPECT_EQ(plugin->dispatch(effSetChunk, isPreset, -1, bytes), 0);
        EXPECT_EQ(plugin->dispatch(effGetChunk, isPreset, 0, nullptr), 0);
    }
    EXPECT_EQ(plugin->getChunk(false), bank);
    EXPECT_EQ(plugin->program(), 1);
    EXPECT_EQ(plugin->programName(), "Sine B");
    warmUp(*plugin);
    plugin->processEvents({HostedPlugin::midiEvent(0x90, 60, 100, 0)});
    EXPECT_NEAR(test::zeroCrossingFrequency(render(*plugin, 8192).sound(), kFixtureRate), kSetBFrequency,
                kSetBFrequency * 0.002);
}

// A host that closes the instance without ending its notes, suspending it or
// closing its window first.
TEST_F(HostileHost, CloseWithNotesHeldAndTheWindowOpen) {
    for (bool withWindow : {false, true}) {
        SCOPED_TRACE(withWindow ? "window open" : "no window");
        std::unique_ptr<guitest::XvfbServer> server;
        Display* display = nullptr;
        Window parent = 0;
        if (withWindow) {
            server = guitest::XvfbServer::start();
            if (!server) GTEST_SKIP() << guitest::XvfbServer::why();
            display = XOpenDisplay(server->display().c_str());
            ASSERT_NE(display, nullptr);
            const int screen = DefaultScreen(display);
            parent = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 600, 470, 0, 0, 0);
            XMapWindow(display, parent);
            XSync(display, False);
        }
        std::filesystem::remove(install.folder / "cm.inf");
        auto plugin = load();
        ASSERT_NE(plugin, nullptr);
        warmUp(*plugin);
        plugin->processEvents({HostedPlugin::midiEvent(0x90, 60, 100, 0), HostedPlugin::midiEvent(0x90, 64, 100, 0),
                               HostedPlugin::midiEvent(0xB0, 64, 127, 0)});
        render(*plugin, 512);
        if (withWindow) {
            ASSERT_EQ(plugin->dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(parent)), 1);
            for (int i = 0; i < 3; ++i) plugin->dispatch(effEditIdle);
            render(*plugin, 512);
        }
        EXPECT_EQ(plugin->close(), 1);
        // The close still wrote the controller map, whole.
        EXPECT_EQ(std::filesystem::file_size(install.folder / "cm.inf"), 180u);
        plugin.reset();
        if (display) {
            XDestroyWindow(display, parent);
            XCloseDisplay(display);
        }
    }
}

}  // namespace
}  // namespace veltrane::testing
