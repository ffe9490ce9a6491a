#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "library/launcher.h"
#include "library/settings.h"
#include "platform/os/scratch_env.h"
#include "platform/os/sleep.h"

namespace veltrane {
namespace {

using testing::readFile;
using testing::ScopedEnv;
using testing::ScratchFolder;
using testing::SettingsSandbox;
using testing::writeFile;
using testing::writeScript;

// Launched programs run on their own; wait (boundedly) for the log they write.
std::string waitForLog(const std::string& path) {
    for (int i = 0; i < 1000; ++i) {
        const std::string text = readFile(path);
        if (!text.empty() && text.back() == '\n') return text;
        sleepMilliseconds(10);
    }
    return readFile(path);
}

// Ends a fake program's line of output: written aside, then renamed, so the test
// never reads half a line.
const char* const kPublishLog = " > \"$LAUNCH_LOG.tmp\"; mv \"$LAUNCH_LOG.tmp\" \"$LAUNCH_LOG\"\n";

// A fake xdg-open first on PATH, and an installation folder of our own.
class Launcher : public ::testing::Test {
protected:
    void SetUp() override {
        writeScript(bin / "xdg-open", std::string("printf '%s\\n' \"$*\"") + kPublishLog);
        ASSERT_TRUE(writeRegistryValue("InstallPath", install.path()));
    }
    std::string log() const { return bin / "launch.log"; }

    SettingsSandbox settings;
    ScratchFolder install;
    ScratchFolder bin;
    ScopedEnv path{"PATH", bin.path() + ":/usr/bin:/bin"};
    ScopedEnv logEnv{"LAUNCH_LOG", bin / "launch.log"};
};

TEST_F(Launcher, ManualOpensWithXdgOpen) {
    writeFile(install / "manual.pdf", "%PDF-1.4\n");
    ASSERT_TRUE(openManual());
    EXPECT_EQ(waitForLog(log()), install / "manual.pdf" + "\n");
}

TEST_F(Launcher, NothingStartsWithoutTheManualOrWithoutXdgOpen) {
    EXPECT_FALSE(openManual());
    std::filesystem::create_directory(install / "manual.pdf");  // a folder is no document
    EXPECT_FALSE(openManual());
    std::filesystem::remove(install / "manual.pdf");

    writeFile(install / "manual.pdf", "%PDF-1.4\n");
    ScopedEnv noXdgOpen("PATH", "/nonexistent");
    EXPECT_FALSE(openManual());
    EXPECT_FALSE(std::filesystem::exists(log()));
}

TEST_F(Launcher, UpdateToolRunsWithItsArgument) {
    writeScript(install / "uas", std::string("printf '%s|%s\\n' \"$0\" \"$*\"") + kPublishLog);
    ASSERT_TRUE(runUpdateTool());
    EXPECT_EQ(waitForLog(log()), install / "uas" + "|uas\n");
}

TEST_F(Launcher, UpdateButtonDoesNothingWithoutARunnableTool) {
    EXPECT_FALSE(runUpdateTool());
    writeFile(install / "uas", "#!/bin/sh\ntouch \"$LAUNCH_LOG\"\n");  // not executable
    EXPECT_FALSE(runUpdateTool());
    writeFile(install / "uas.exe", "MZ");
    EXPECT_FALSE(runUpdateTool());
    EXPECT_FALSE(std::filesystem::exists(log()));
}

// A relative folder that starts with "-" must not reach xdg-open as an option.
TEST_F(Launcher, RelativeFolderNeverBecomesAnOption) {
    writeFile(install / "-inst/manual.pdf", "%PDF-1.4\n");
    const std::string cwd = std::filesystem::current_path();
    ASSERT_EQ(::chdir(install.path().c_str()), 0);
    ASSERT_TRUE(writeRegistryValue("InstallPath", "-inst"));
    const bool opened = openManual();
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
    ASSERT_TRUE(opened);
    EXPECT_EQ(waitForLog(log()), "./-inst/manual.pdf\n");
}

}  // namespace
}  // namespace veltrane
