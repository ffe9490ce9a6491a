// Long runs: sampleClock counts frames in 32 bits and wraps after 27 hours at
// 44.1 kHz. The clock is started just before the wrap (ctx is the plug-in's
// public engine context) so a short render crosses it with notes held,
// released and stolen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "hosting/hosted_plugin.h"
#include "support/plugin_fixture.h"
#include "support/signal_measure.h"

namespace veltrane::testing {
namespace {

constexpr uint32_t kBlockFrames = 512;
constexpr int kWrapBlock = 100;
// The wrap falls 389 frames into block 99, inside a slice, not at a block edge.
constexpr uint32_t kNearWrap = 0u - (kWrapBlock * kBlockFrames - 123);

// One looped zone of a 441 Hz sine (100 frames a cycle, 441 whole cycles) for
// every key, so a note sounds for as long as it is held.
void writeLoopedLibrary(const InstallFixture& install) {
    writeFile(install.folder / "sf.txt", "Veltrane test catalogue\n<Loop>\n");
    std::string text = "<Loop> tune <0>\n<1><loop><1><0><" + std::to_string(kFixtureSampleFrames) + ">";
    for (int i = 0; i < 12; ++i) text += "<0>";
    text += "<0><127><0><127><1.0><1.0><0.0><0.0><0><0><0>\n<<<end>\n";
    writeFile(install.folder / "Loop.SF.txt", text);
    std::string bytes;
    for (uint32_t i = 0; i < kFixtureSampleFrames; ++i) {
        const double phase = 2.0 * std::numbers::pi * kSetAFrequency * static_cast<double>(i) / kFixtureRate;
        const auto v = static_cast<uint16_t>(static_cast<int16_t>(std::lround(16000.0 * std::sin(phase))));
        bytes += static_cast<char>(v & 0xFF);
        bytes += static_cast<char>(v >> 8);
    }
    writeFile(install.folder / "loop.raw", bytes);
    install.writeRecords("VeltraneSoundpack0.bnk", {neutralProgram(0, "Loop")});
}

using Performance = std::multimap<int, VstMidiEvent>;  // block -> event

VstMidiEvent on(uint8_t note, VstInt32 delta = 0) { return HostedPlugin::midiEvent(0x90, note, 100, delta); }
VstMidiEvent off(uint8_t note) { return HostedPlugin::midiEvent(0x80, note, 0, 0); }

struct Render {
    std::vector<float> left, right;
    uint32_t clockAtEnd = 0;
};

// A plug-in with the real engine; `setUp` sets its parameters before the
// clock is set and the blocks run.
template <typename SetUp>
Render perform(uint32_t startClock, const Performance& performance, int blocks, SetUp setUp) {
    SynthPlugin plugin;
    setUp(plugin);
    StereoBlock block(kBlockFrames);
    // The blocks of the first load leave the clock where it is.
    EXPECT_TRUE(renderUntilLoaded(plugin, kBlockFrames));
    EXPECT_EQ(internals(plugin).ctx.sampleClock, 0u);
    internals(plugin).ctx.sampleClock = startClock;

    Render out;
    for (int b = 0; b < blocks; ++b) {
        std::vector<VstMidiEvent> events;
        for (auto [it, end] = performance.equal_range(b); it != end; ++it) events.push_back(it->second);
        EventList list(events);
        plugin.receiveMidi(list.get());
        renderBlock(plugin, block.outputs(), kBlockFrames);
        EXPECT_TRUE(block.guardIntact());
        out.left.insert(out.left.end(), block.left.begin(), block.left.begin() + kBlockFrames);
        out.right.insert(out.right.end(), block.right.begin(), block.right.begin() + kBlockFrames);
    }
    out.clockAtEnd = internals(plugin).ctx.sampleClock;
    return out;
}

std::span<const float> blocksOf(const std::vector<float>& signal, int first, int count) {
    return std::span<const float>(signal).subspan(static_cast<std::size_t>(first) * kBlockFrames,
                                                  static_cast<std::size_t>(count) * kBlockFrames);
}

class ClockWrap : public ::testing::Test {
protected:
    void SetUp() override { writeLoopedLibrary(install); }
    InstallFixture install;
};

// Every envelope reads differences of the clock, so a run across the wrap is
// the run that starts at 0, frame for frame: attacks and decays of held notes,
// releases that began before the wrap, notes stolen and started on either side
// of it, one scheduled past it within its block.
TEST_F(ClockWrap, HeldReleasedAndStolenNotesPlayAsIfTheClockStartedAtZero) {
    const Performance performance = {
        {0, on(60)},       {5, on(64, 100)},  {40, on(67, 300)}, {90, off(64)},     {97, on(69)},   {97, on(71, 200)},
        {99, on(74, 100)}, {99, on(72, 450)}, {100, off(67)},    {101, on(76, 10)}, {130, off(60)}, {130, off(69)},
        {130, off(71)},    {130, off(72)},    {130, off(74)},    {130, off(76)},
    };
    auto setUp = [](SynthPlugin& plugin) {
        for (auto [index, value] : std::initializer_list<std::pair<int, float>>{{kAttack, 0.2f},
                                                                                {kDecay, 0.3f},
                                                                                {kSustain, 0.6f},
                                                                                {kRelease, 0.2f},
                                                                                {kCutoff, 0.5f},
                                                                                {kReso, 0.3f},
                                                                                {kFAttack, 0.1f},
                                                                                {kFDecay, 0.3f},
                                                                                {kFSustain, 0.5f},
                                                                                {kFRelease, 0.3f},
                                                                                {kFAmount, 0.8f}})
            plugin.setParameter(index, value);
        internals(plugin).maxVoices = 4;  // six notes around the wrap steal the oldest
    };
    constexpr int kBlocks = 260;
    const Render fromZero = perform(0, performance, kBlocks, setUp);
    const Render acrossWrap = perform(kNearWrap, performance, kBlocks, setUp);
    ASSERT_LT(acrossWrap.clockAtEnd, kNearWrap) << "the run did not cross the wrap";

    // Something to compare: sound on both sides of the wrap, silence after the releases.
    EXPECT_GT(test::rms(blocksOf(fromZero.left, kWrapBlock - 10, 10)), 0.02);
    EXPECT_GT(test::rms(blocksOf(fromZero.left, kWrapBlock, 10)), 0.02);
    EXPECT_LT(test::peak(blocksOf(fromZero.left, kBlocks - 10, 10)), 1e-4f);

    ASSERT_EQ(fromZero.left.size(), acrossWrap.left.size());
    std::size_t firstDifference = fromZero.left.size();
    for (std::size_t i = 0; i < fromZero.left.size(); ++i)
        if (fromZero.left[i] != acrossWrap.left[i] || fromZero.right[i] != acrossWrap.right[i]) {
            firstDifference = i;
            break;
        }
    EXPECT_EQ(firstDifference, fromZero.left.size()) << "first difference in block " << firstDifference / kBlockFrames
                                                     << ", frame " << firstDifference % kBlockFrames;
}

// Depth of a modulation: (largest - smallest) / largest of a measure taken
// window by window.
template <typename Measure>
double modulationDepth(std::span<const float> signal, std::size_t window, Measure measure) {
    double lo = 1e300, hi = 0.0;
    for (std::size_t at = 0; at + window <= signal.size(); at += window) {
        const double m = measure(signal.subspan(at, window));
        lo = std::min(lo, m);
        hi = std::max(hi, m);
    }
    return hi > 0.0 ? (hi - lo) / hi : 0.0;
}

// The modulators take their phase from the slice count, which restarts at the
// wrap: they jump there, and keep moving after it as far as before it.
TEST_F(ClockWrap, TheModulatorsKeepMovingAfterTheWrap) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, float>> params;
        std::size_t window;
        double (*measure)(std::span<const float>);
    };
    const Case cases[] = {
        {"vibrato",
         {{kLfoRate, 0.3f}, {kLfoDepth, 0.4f}},
         1024,
         [](std::span<const float> s) { return test::zeroCrossingFrequency(s, kFixtureRate); }},
        {"amplitude modulation",
         {{kEffType, 48.0f}, {kEffShape, 0.0f}, {kEffRate, 0.5f}, {kEffDepth, 1.0f}, {kEffMix, 0.2f}},
         256,
         [](std::span<const float> s) { return test::rms(s); }},
    };
    const Performance held = {{0, on(60)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Render r = perform(kNearWrap, held, 2 * kWrapBlock, [&](SynthPlugin& plugin) {
            for (auto [index, value] : c.params) plugin.setParameter(index, value);
        });
        const double before = modulationDepth(blocksOf(r.left, 20, kWrapBlock - 21), c.window, c.measure);
        const double after = modulationDepth(blocksOf(r.left, kWrapBlock + 1, kWrapBlock - 21), c.window, c.measure);
        EXPECT_GT(before, 0.01);
        EXPECT_GT(after, before / 2);
        EXPECT_LT(after, before * 2);
    }
}

}  // namespace
}  // namespace veltrane::testing
