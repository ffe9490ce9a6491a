// veltrane-render playing our own instrument: every note sounds from the frame
// its MIDI time names, at any block size and rate.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "integration/install_fixture.h"
#include "support/sandbox_environment.h"
#include "test_render_support.h"

namespace veltrane {
namespace {

const std::string kRenderer = VELTRANE_BIN_DIR "/veltrane-render";

// 480 ticks per quarter at the default 120 bpm: 960 ticks a second.
constexpr double kTicksPerSecond = 960.0;
// The first frame of a voice is about 2e-3 at the fixture's level; a second
// after the last note's release its tail is far below this.
constexpr float kOnsetLevel = 1.0e-4f;

std::size_t onsetFrame(const std::vector<float>& s, std::size_t from) {
    for (std::size_t f = from; f < s.size(); ++f)
        if (std::fabs(s[f]) >= kOnsetLevel) return f;
    return s.size();
}

TEST(RenderOnsets, OurInstrumentsNotesStartOnTheirFramesAtEveryBlockSize) {
    testing::InstallFixture install;  // the renderer reads the settings that name it
    install.writeLibrary();
    test::ScratchFolder folder;

    // Notes of 100 ticks a second or more apart, starting inside blocks.
    const std::vector<uint32_t> ticks = {1, 1100, 2203, 3317};
    test::SmfWriter w(0, 480);
    w.track();
    uint32_t now = 0;
    for (uint32_t tick : ticks) {
        w.event(tick - now, {0x90, 60, 100}).event(100, {0x80, 60, 0});
        now = tick + 100;
    }
    w.endOfTrack(960);
    const std::string midi = folder.file("onsets.mid");
    ASSERT_TRUE(test::writeBytes(midi, w.bytes()));

    struct Case {
        const char* block;
        const char* rate;
    };
    for (const Case c : {Case{"512", "44100"}, Case{"1", "44100"}, Case{"4096", "96000"}, Case{"441", "96000"}}) {
        SCOPED_TRACE(std::string("block ") + c.block + ", rate " + c.rate);
        const std::string out = folder.file("onsets.wav");
        const test::ProgramRun run = test::runProgram(
            {kRenderer, midi, "--out", out, "--format", "float", "--block", c.block, "--rate", c.rate});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        test::WavData wav;
        ASSERT_TRUE(test::readWav(out, wav));
        const double rate = std::stod(c.rate);
        std::size_t from = 0;
        for (uint32_t tick : ticks) {
            const auto expected = static_cast<std::size_t>(std::nearbyint(tick / kTicksPerSecond * rate));
            EXPECT_EQ(onsetFrame(wav.samples[0], from), expected) << "tick " << tick;
            from = expected + static_cast<std::size_t>(0.5 * rate);
        }
    }
}

}  // namespace
}  // namespace veltrane
