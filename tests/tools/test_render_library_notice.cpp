// The renderer warns, on stderr, when our instrument has no sound library to
// play from (it was copied alone into a folder), and renders all the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "integration/install_fixture.h"
#include "platform/gui/png_codec.h"
#include "test_render_support.h"

namespace veltrane {
namespace {

// VELTRANE_BIN_DIR is a string literal set by the build, so the two literals join into one path;
// its slash keeps runProgram from searching PATH.
const std::string kRenderer = VELTRANE_BIN_DIR "/veltrane-render";

// Key 60 at velocity 100, held for 480 ticks. At 480 ticks per quarter and the default 120 bpm
// that is one quarter, or half a second.
std::vector<uint8_t> oneNote() {
    test::SmfWriter w(0, 480);
    w.track();
    w.event(0, {0x90, 60, 100});
    w.event(480, {0x80, 60, 0});
    return w.endOfTrack(0).bytes();
}

TEST(RenderLibraryNotice, OurInstrumentAloneInAFolderSaysWhereTheLibraryIsMissing) {
    test::ScratchFolder work;
    const std::filesystem::path bare = work.path() / "bare";
    std::filesystem::create_directories(bare);
    // Only the shared object is copied, so nothing beside it can serve as a library.
    std::filesystem::copy_file(VELTRANE_PLUGIN_PATH, bare / "Veltrane.so");
    const std::string midi = work.file("one.mid");
    ASSERT_TRUE(test::writeBytes(midi, oneNote()));
    // No InstallPath setting: the plug-in's own folder is its installation folder.
    testing::SettingsSandbox noSettings;

    const std::string out = work.file("out.wav");
    const test::ProgramRun run =
        test::runProgram({kRenderer, midi, "--plugin", (bare / "Veltrane.so").string(), "-o", out});
    // A missing library must stay a warning: the exit code is 0 even though stderr carries the
    // message checked below.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string expected =
        "veltrane-render: warning: No sound library in " + bare.string() + " \u2014 see the manual, Installing\n";
    EXPECT_NE(run.err.find(expected), std::string::npos) << run.err;
    EXPECT_TRUE(std::filesystem::exists(out)) << "the instrument still loads and renders";
}

// The panel's snapshot of the same bare plug-in: the notice in orange where the
// multisample menu stands when a library is installed.
TEST(RenderLibraryNotice, ThePanelOfABarePlugInShowsTheNotice) {
    // Counts orange pixels in columns 14 to 231 and rows 100 to 124. An image that does not decode
    // fails the EXPECT and counts 0; ASSERT_TRUE cannot be used here, as its bare return does not
    // fit a lambda that returns int.
    auto orangeAtTheMenu = [](const std::string& png) {
        const std::vector<uint8_t> bytes = test::readBytes(png);
        const auto image = kit::decodePng(bytes.data(), bytes.size());
        EXPECT_TRUE(image.has_value()) << png;
        int count = 0;
        if (!image) return count;
        for (int y = 100; y < 125; ++y)
            for (int x = 14; x < 232; ++x) {
                const kit::Rgba p = image->at(x, y);
                // Orange means red well above blue and green moderately above it: (255, 160, 40)
                // passes, while grey (200, 200, 200) fails on red against blue and pure red (255,
                // 0, 0) fails on green.
                if (p.r > 160 && p.r > p.b + 80 && p.g > p.b + 30) ++count;
            }
        return count;
    };
    test::ScratchFolder work;
    const std::filesystem::path bare = work.path() / "bare";
    std::filesystem::create_directories(bare);
    std::filesystem::copy_file(VELTRANE_PLUGIN_PATH, bare / "Veltrane.so");
    {
        // The braces end this sandbox before the InstallFixture below is built, so the two never
        // exist together.
        testing::SettingsSandbox noSettings;
        const test::ProgramRun run = test::runProgram(
            {kRenderer, "--plugin", (bare / "Veltrane.so").string(), "--snapshot", work.file("bare.png")});
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    testing::InstallFixture install;
    install.writeLibrary();
    // No --plugin here: the renderer finds our instrument through the settings the fixture
    // provides.
    const test::ProgramRun run = test::runProgram({kRenderer, "--snapshot", work.file("installed.png")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The area holds 218 * 25 = 5450 pixels, so 100 asks for some lettering and not a filled box.
    // The zero for the installed case proves that the panel has no orange of its own there.
    EXPECT_GT(orangeAtTheMenu(work.file("bare.png")), 100);
    EXPECT_EQ(orangeAtTheMenu(work.file("installed.png")), 0);
}

TEST(RenderLibraryNotice, AnInstalledLibraryGivesNoWarning) {
    testing::InstallFixture install;
    install.writeLibrary();
    test::ScratchFolder work;
    const std::string midi = work.file("one.mid");
    ASSERT_TRUE(test::writeBytes(midi, oneNote()));
    const test::ProgramRun run = test::runProgram({kRenderer, midi, "-o", work.file("out.wav")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Only the warning's fixed words are searched for, so other text on stderr does not fail the
    // test.
    EXPECT_EQ(run.err.find("No sound library"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace veltrane
