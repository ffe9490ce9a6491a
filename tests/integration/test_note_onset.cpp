// Notes start on the frame their event names, whatever the host's block size
// and the engine's slice length, through the built Veltrane.so.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hosting/hosted_plugin.h"
#include "install_fixture.h"

namespace veltrane::testing {
namespace {

// Silence is the denormal guard's 1e-20 at most; the first frame of a voice is
// its filter's initial state through the first step of the amplitude smoother,
// about 1e-3.
constexpr float kOnsetLevel = 1.0e-6f;

// The first frame at or after `from` whose magnitude reaches kOnsetLevel.
std::size_t onsetFrame(const std::vector<float>& s, std::size_t from = 0) {
    for (std::size_t f = from; f < s.size(); ++f)
        if (std::fabs(s[f]) >= kOnsetLevel) return f;
    return s.size();
}

struct Case {
    float rate;
    VstInt32 block;
    VstInt32 frameInBlock;  // where in its block the note-on falls
};

// The set of program 0 is loaded once the countdown of a few blocks has
// handed the request over and the loader has finished; the fixture's set
// loads in a few milliseconds.
void waitUntilSounding(HostedPlugin& plugin, VstInt32 block) {
    std::vector<float> left(static_cast<std::size_t>(block)), right(left.size());
    float* outs[] = {left.data(), right.data()};
    for (int i = 0; i < 3; ++i) plugin.processReplacing(outs, block);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int i = 0; i < 3; ++i) plugin.processReplacing(outs, block);
}

// Renders `total` frames in host blocks with one note-on at `noteFrame`
// (counted from the first block), sent with the block it falls in.
std::vector<float> renderNote(HostedPlugin& plugin, VstInt32 block, uint32_t noteFrame, uint32_t total) {
    std::vector<float> left(static_cast<std::size_t>(block)), right(left.size()), out;
    float* outs[] = {left.data(), right.data()};
    for (uint32_t start = 0; start < total; start += static_cast<uint32_t>(block)) {
        if (noteFrame >= start && noteFrame < start + static_cast<uint32_t>(block))
            plugin.processEvents({HostedPlugin::midiEvent(0x90, 60, 100, static_cast<VstInt32>(noteFrame - start))});
        plugin.processReplacing(outs, block);
        out.insert(out.end(), left.begin(), left.end());
    }
    return out;
}

TEST(NoteOnset, TheFirstSoundingFrameIsTheEventsFrameAtEveryBlockSize) {
    InstallFixture install;
    install.writeLibrary();  // program 0: Attack 0, set 0 loaded
    const Case cases[] = {
        {44100.0f, 1, 0}, {44100.0f, 64, 63}, {44100.0f, 441, 440}, {44100.0f, 1024, 900},  {44100.0f, 4096, 4095},
        {96000.0f, 1, 0}, {96000.0f, 64, 17}, {96000.0f, 441, 1},   {96000.0f, 1024, 1023}, {96000.0f, 4096, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("rate " + std::to_string(c.rate) + ", block " + std::to_string(c.block) + ", frame " +
                     std::to_string(c.frameInBlock));
        std::string error;
        auto plugin = HostedPlugin::load(VELTRANE_PLUGIN_PATH, {.sampleRate = c.rate}, &error);
        ASSERT_NE(plugin, nullptr) << error;
        plugin->start(c.rate, c.block);
        plugin->resume();
        waitUntilSounding(*plugin, c.block);

        // The note goes in the third block (the 1000th for single frames), so
        // that it falls after slices and blocks of every length have begun.
        const uint32_t block = static_cast<uint32_t>(c.block);
        const uint32_t noteFrame = (block == 1 ? 1000 : 2 * block) + static_cast<uint32_t>(c.frameInBlock);
        const uint32_t total = noteFrame + std::max<uint32_t>(2 * block, 2000);
        const auto out = renderNote(*plugin, c.block, noteFrame, (total + block - 1) / block * block);
        EXPECT_EQ(onsetFrame(out), noteFrame);
    }
}

// An event before its block acts on the block's first frame, one at or past its
// end on the block's last frame: neither is lost or waits for a later block.
TEST(NoteOnset, EventsOutsideTheirBlockAreBroughtOntoItsEdges) {
    InstallFixture install;
    install.writeLibrary();
    constexpr VstInt32 kBlock = 256;
    struct Row {
        VstInt32 delta;
        std::size_t frame;  // in the block
    };
    const Row rows[] = {{-1, 0}, {INT32_MIN, 0}, {kBlock, kBlock - 1}, {100000, kBlock - 1}, {INT32_MAX, kBlock - 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE("deltaFrames " + std::to_string(row.delta));
        std::string error;
        auto plugin = HostedPlugin::load(VELTRANE_PLUGIN_PATH, {}, &error);
        ASSERT_NE(plugin, nullptr) << error;
        plugin->start(44100.0f, kBlock);
        plugin->resume();
        waitUntilSounding(*plugin, kBlock);

        std::vector<float> left(kBlock), right(kBlock), out;
        float* outs[] = {left.data(), right.data()};
        plugin->processEvents({HostedPlugin::midiEvent(0x90, 60, 100, row.delta)});
        for (int b = 0; b < 3; ++b) {
            plugin->processReplacing(outs, kBlock);
            out.insert(out.end(), left.begin(), left.end());
        }
        EXPECT_EQ(onsetFrame(out), row.frame);
    }
}

}  // namespace
}  // namespace veltrane::testing
