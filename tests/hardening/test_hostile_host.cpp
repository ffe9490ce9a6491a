// Hosts that do what no host should: the built Veltrane.so, loaded through
// hosting/ and handed empty and huge blocks, absurd sample rates, a block size
// it then ignores, events outside their block, chunks of no bytes, and a close
// with notes held and the window open. Each has a defined outcome, and nothing
// is written past the buffers the host gave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "hosting/hosted_plugin.h"
#include "integration/install_fixture.h"
#include "library/program_files.h"
#include "support/signal_measure.h"
#include "support/xvfb_server.h"
#include "support/requirements.h"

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

// Program 0 with every recursive part of the engine at work: a filter envelope
// that velocity moves, resonance, vibrato, the ensemble, an effect (the reverb
// unless told) and both delays.
void writeBusyProgram(const InstallFixture& install, float effType = 10.0f, float effShape = 0.0f) {
    ProgramRecord busy = neutralProgram(0, "Busy");
    float* p = busy.params;
    p[kFSustain] = 0.3f;
    p[kFAmount] = 0.6f;
    p[kFVelo] = 0.5f;
    p[kVelo] = 0.5f;
    p[kCutoff] = 0.5f;
    p[kReso] = 0.4f;
    p[kLfoRate] = 0.5f;
    p[kLfoDepth] = 0.2f;
    p[kEnsAmount] = 0.5f;
    p[kEnsMix] = 0.3f;
    p[kEffType] = effType;
    p[kEffShape] = effShape;
    p[kEffFeed] = 0.5f;
    p[kEffBase] = 0.6f;
    p[kEffMix] = 0.5f;
    p[kDelTime1] = 0.2f;
    p[kDelFeed1] = 0.4f;
    p[kDelMix1] = 0.3f;
    p[kDelTime2] = 0.3f;
    p[kDelFeed2] = 0.4f;
    p[kDelMix2] = 0.3f;
    std::vector<ProgramRecord> programs(kFixtureProgramCount, neutralProgram(0, "Spare"));
    programs[0] = busy;
    install.writeRecords("VeltraneSoundpack0.bnk", programs);
}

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

    // The instance a hostile host drives and one that is only restored, both on
    // the busy program and warmed up, and the bank a host saves at the start.
    void loadRestorePair(std::unique_ptr<HostedPlugin>& plugin, std::unique_ptr<HostedPlugin>& reference,
                         std::vector<char>& bank, float effType = 10.0f, float effShape = 0.0f) {
        writeBusyProgram(install, effType, effShape);
        plugin = load();
        reference = load();
        ASSERT_NE(plugin, nullptr);
        ASSERT_NE(reference, nullptr);
        bank = plugin->getChunk(false);
        warmUp(*plugin);
        warmUp(*reference);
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
        plugin->processEvents(
            {HostedPlugin::midiEvent(0x90, 60, 100, delta), HostedPlugin::midiEvent(0xE0, 0, 100, delta),
             HostedPlugin::midiEvent(0x80, 60, 0, delta), HostedPlugin::midiEvent(0x90, 72, 90, delta)});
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

// What a host does to recover from anything: the bank it saved at the start,
// program 0 selected, each of its 45 parameters set, all notes off, the pedal
// up and the bend centred.
void restore(HostedPlugin& plugin, const std::vector<char>& bank) {
    plugin.setChunk(bank, false);
    plugin.setProgram(0);
    ProgramRecord first;
    std::memcpy(&first, bank.data(), sizeof first);
    for (VstInt32 i = 0; i < kProgramParamCount; ++i) plugin.setParameter(i, first.params[i]);
    plugin.processEvents({HostedPlugin::midiEvent(0xB0, 123, 0, 0), HostedPlugin::midiEvent(0xB0, 64, 0, 0),
                          HostedPlugin::midiEvent(0xE0, 0, 64, 0)});
}

// A restored instance sounds as one that was only ever restored: a held note
// probed for 2.4 s, block by block, finite throughout, at the same level while
// the modulated feedback glides back (it carries over a reset by design) and
// the same sound after that, but for the denormal guard, whose sign follows the
// frames each voice rendered.
void expectRestoredSound(HostedPlugin& plugin, HostedPlugin& reference) {
    constexpr VstInt32 kProbeFrames = 512;
    constexpr int kProbeBlocks = 207;  // 2.4 s
    constexpr int kGlideBlocks = 20;
    const auto note = {HostedPlugin::midiEvent(0x90, 60, 100, 0)};
    plugin.processEvents(note);
    reference.processEvents(note);
    for (int b = 0; b < kProbeBlocks; ++b) {
        HostBlock got(kProbeFrames), want(kProbeFrames);
        plugin.processReplacing(got.outs, kProbeFrames);
        reference.processReplacing(want.outs, kProbeFrames);
        ASSERT_TRUE(got.finite()) << "block " << b << " after the restore";
        const double level = test::rms(want.sound());
        ASSERT_NEAR(test::rms(got.sound()), level, 0.1 * level + 1e-6) << "block " << b << " after the restore";
        if (b < kGlideBlocks) continue;
        const float tolerance = 1e-3f * test::peak(want.sound()) + 1e-8f;
        for (std::size_t f = 0; f < got.sound().size(); ++f) {
            ASSERT_NEAR(got.left[f], want.left[f], tolerance) << "block " << b << " after the restore, frame " << f;
            ASSERT_NEAR(got.right[f], want.right[f], tolerance) << "block " << b << " after the restore, frame " << f;
        }
    }
}

// The hostile steps: notes and bends at deltaFrames far outside their block, a
// one-frame block, a huge parameter, one more frame. The second case keeps a
// huge feedback in the state the modulated feedback smooths across a reset.
TEST_F(HostileHost, ARestoreAfterEventsOutsideTheBlockAndAHugeParameter) {
    struct Case {
        const char* name;
        float effType, effShape;
        int parameter;
        float value;
    };
    const Case cases[] = {{"fVelo on the reverb", 10.0f, 0.0f, kFVelo, -1e30f},
                          {"EffFeed on the resonator, modulated feedback", 0.0f, 7.0f, kEffFeed, 1e30f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<HostedPlugin> plugin, reference;
        std::vector<char> bank;
        ASSERT_NO_FATAL_FAILURE(loadRestorePair(plugin, reference, bank, c.effType, c.effShape));

        // The reference takes the same notes and bends inside their block, and no huge value.
        const auto hostile = [&](HostedPlugin& p, VstInt32 early, VstInt32 late, float value) {
            p.processEvents({HostedPlugin::midiEvent(0x90, 60, 100, early),
                             HostedPlugin::midiEvent(0xE0, 127, 127, early),
                             HostedPlugin::midiEvent(0x90, 72, 127, late), HostedPlugin::midiEvent(0xE0, 0, 0, late)});
            HostBlock one(1);
            p.processReplacing(one.outs, 1);
            p.setParameter(c.parameter, value);
            p.processReplacing(one.outs, 1);
        };
        hostile(*plugin, INT_MIN, INT_MAX, c.value);
        hostile(*reference, 0, 0, 0.5f);
        // getParameter answers what the host sent, whatever the engine makes of it.
        EXPECT_EQ(plugin->getParameter(c.parameter), c.value);

        restore(*plugin, bank);
        restore(*reference, bank);
        expectRestoredSound(*plugin, *reference);
    }
}

// Seeded runs of what a hostile host sends: parameters of NaN, infinities,
// the float limits, huge and denormal values; events of any kind at any
// deltaFrames; blocks of 1 to 8,192 frames; program changes. Then the restore:
// from its first block the sound is finite and at the level of an instance
// that was only restored.
TEST_F(HostileHost, SeededHostileStepsThenARestore) {
    const float values[] = {NAN,    INFINITY, -INFINITY, FLT_MAX, -FLT_MAX, 1e30f,
                            -1e30f, 1e-40f,   -1e-40f,   1e6f,    -3.0f,    2.0f};
    const VstInt32 deltas[] = {INT_MIN, -100000, -1, 0, 1, 511, 512, 100000, INT_MAX};
    const VstInt32 blocks[] = {1, 2, 63, 440, 441, 512, 8192};
    constexpr VstInt32 kProbeFrames = 512;
    constexpr int kProbeBlocks = 207;  // 2.4 s
    constexpr int kNoteBlock = 86;     // 1 s
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::unique_ptr<HostedPlugin> plugin, reference;
        std::vector<char> bank;
        // The reverb, and the resonator, flanger and filter bank with modulated feedback, by turns.
        const float effTypes[] = {10.0f, 0.0f, 1.0f, 2.0f};
        ASSERT_NO_FATAL_FAILURE(loadRestorePair(plugin, reference, bank, effTypes[seed % 4], seed % 4 ? 7.0f : 0.0f));
        std::mt19937 random(seed);
        const auto pick = [&](const auto& table) { return table[random() % std::size(table)]; };
        uint64_t frames = 0;
        for (int step = 0; step < 120; ++step) {
            switch (random() % 4) {
                case 0: {
                    const auto index = static_cast<VstInt32>(random() % kProgramParamCount);
                    // A delay time moves the lines' separation, which outlives any reset by design.
                    if (index != kDelTime1 && index != kDelTime2) plugin->setParameter(index, pick(values));
                    break;
                }
                case 1: {
                    std::vector<VstMidiEvent> events;
                    for (uint32_t n = random() % 24; n > 0; --n) {
                        const uint8_t status = static_cast<uint8_t>(0x80 | (random() % 0x70));
                        auto data1 = static_cast<uint8_t>(random() % 128);
                        // The restore leaves the modulation wheel where it was: a host resets it with the song.
                        if ((status & 0xF0) == 0xB0 && data1 == 1) data1 = 2;
                        events.push_back(
                            HostedPlugin::midiEvent(status, data1, static_cast<uint8_t>(random() % 128), pick(deltas)));
                    }
                    plugin->processEvents(events);
                    break;
                }
                case 2: {
                    const VstInt32 n = pick(blocks);
                    HostBlock block(n);
                    plugin->processReplacing(block.outs, n);
                    ASSERT_TRUE(block.guardIntact()) << "step " << step;
                    frames += static_cast<uint64_t>(n);
                    break;
                }
                default: plugin->setProgram(static_cast<VstInt32>(random() % 4)); break;
            }
        }
        // The reference renders as many frames, so both clocks and delay lines agree.
        for (uint64_t done = 0; done < frames;) {
            const auto n = static_cast<VstInt32>(std::min<uint64_t>(frames - done, 8192));
            HostBlock block(n);
            reference->processReplacing(block.outs, n);
            done += static_cast<uint64_t>(n);
        }

        restore(*plugin, bank);
        restore(*reference, bank);
        std::vector<float> got, want;
        const auto note = {HostedPlugin::midiEvent(0x90, 60, 100, 0)};
        for (int b = 0; b < kProbeBlocks; ++b) {
            // The note once the bend has glided back to the centre, after 1 s.
            if (b == kNoteBlock) {
                plugin->processEvents(note);
                reference->processEvents(note);
            }
            HostBlock mine(kProbeFrames), theirs(kProbeFrames);
            plugin->processReplacing(mine.outs, kProbeFrames);
            reference->processReplacing(theirs.outs, kProbeFrames);
            ASSERT_TRUE(mine.finite()) << "block " << b << " after the restore";
            got.insert(got.end(), mine.sound().begin(), mine.sound().end());
            want.insert(want.end(), theirs.sound().begin(), theirs.sound().end());
        }
        // The modulators' phases follow the frames rendered with a set loaded, so
        // the two differ in detail, never in level: no burst, no lasting change.
        const float ceiling = 2.0f * test::peak(want);
        EXPECT_LE(test::peak(std::span<const float>(got).first(kNoteBlock * kProbeFrames)), ceiling)
            << "before the note";
        EXPECT_LE(test::peak(got), ceiling);
        const std::size_t noteFrom = static_cast<std::size_t>(kNoteBlock) * kProbeFrames;
        const double level = test::rms(std::span<const float>(want).subspan(noteFrom));
        EXPECT_NEAR(test::rms(std::span<const float>(got).subspan(noteFrom)), level, 0.25 * level);
    }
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
            VELTRANE_REQUIRE(server, guitest::XvfbServer::why());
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
