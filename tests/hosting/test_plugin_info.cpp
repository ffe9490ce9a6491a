/*
 * Checks the text report on a plug-in, first the small helpers that turn flags and four-character
 * codes into words, then the whole report. Reports are made by loading a plug-in by path, starting
 * it and printing into a string, which is searched for fragments, so other lines may change
 * freely. One subject is a Debian plug-in, the other is the plug-in from this build.
 */
#include "hosting/plugin_info.h"
#include "support/requirements.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace veltrane {
namespace {

TEST(PluginInfoText, FlagsAndCodes) {
    EXPECT_EQ(describeFlags(effFlagsHasEditor | effFlagsCanMono | effFlagsCanReplacing | effFlagsProgramChunks |
                            effFlagsIsSynth),
              "HasEditor CanMono CanReplacing ProgramChunks IsSynth");
    EXPECT_EQ(describeFlags(0), "");
    EXPECT_EQ(fourCharText(kEffectMagic), "VstP");
    EXPECT_EQ(fourCharText(fourCharCode('q', 'f', 'V', 'T')), "qfVT");
    // The value 1 is the bytes 0, 0, 0, 1, none of which can be printed.
    EXPECT_EQ(fourCharText(1), "") << "unprintable codes are shown as numbers only";
}

std::string infoOf(const std::string& path) {
    std::string error;
    auto plugin = HostedPlugin::load(path, {}, &error);
    EXPECT_NE(plugin, nullptr) << error;
    // A failed load has been recorded by now. The empty text then makes each later search fail as
    // well, without touching a null plug-in.
    if (!plugin) return {};
    plugin->start(44100.0f, 512);
    std::ostringstream out;
    printPluginInfo(*plugin, out);
    return out.str();
}

TEST(PluginInfo, PrintsWhatAHostSeesOfAForeignPlugIn) {
    const std::string path = "/usr/lib/vst/3BandEQ-vst.so";
    VELTRANE_REQUIRE(std::filesystem::exists(path), path << " is not installed (Debian package dpf-plugins-vst)");
    const std::string text = infoOf(path);
    // The first fragment ties both forms of the code together: 'V', 's', 't', 'P' are 0x56737450,
    // which is 1450406992 in decimal.
    for (const char* expected : {"magic           'VstP' (1450406992)", "unique ID       'D3EQ'", "parameters      6",
                                 "effect name     \"3 Band EQ\"", "\"Low-Mid Freq\"", "label \"dB\"",
                                 "receiveVstEvents", "Programs (1)", "audioMasterVersion  x1"})
        EXPECT_NE(text.find(expected), std::string::npos) << "missing: " << expected << "\n" << text;
}

TEST(PluginInfo, PrintsOurPlugIn) {
    ASSERT_TRUE(std::filesystem::exists(VELTRANE_PLUGIN_PATH)) << "the build makes the plug-in before this test";
    const std::string text = infoOf(VELTRANE_PLUGIN_PATH);
    // Programs are listed from 0 but named from 1, so the last of 1024 is number 1023. The failure
    // message stops at 3000 characters because of that long list.
    for (const char* expected : {"unique ID       'qfVT'", "programs        1024", "parameters      53",
                                 "outputs         2", "CanMono CanReplacing ProgramChunks IsSynth",
                                 "vendor          \"Quillfen\"", "product         \"Veltrane 1.5\"",
                                 "receiveVstMidiEvent     1 (yes)", "\"DecSHapeBtn\"", "label \"PatchName \"",
                                 "display \"0.000000\"", "1023  \"Veltrane 1024\"", "\"Veltrane 2\" short \"Veltra2\""})
        EXPECT_NE(text.find(expected), std::string::npos) << "missing: " << expected << "\n" << text.substr(0, 3000);
}

}  // namespace
}  // namespace veltrane
