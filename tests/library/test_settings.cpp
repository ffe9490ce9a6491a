/*
 * Writes settings through writeRegistryValue, or straight into the sandbox's file, and checks what
 * readRegistryValue and readInstallPath make of them. A value that cannot be read comes back as an
 * empty string, and readInstallPath turns an empty setting into the module's own folder. Each test
 * creates its SettingsSandbox before it touches a value.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

#include "library/install_path.h"
#include "library/path_utils.h"
#include "library/settings.h"
#include "platform/os/scratch_env.h"

namespace veltrane {
namespace {

using testing::SettingsSandbox;
using testing::writeFile;

TEST(RegistryValue, ValuesUpTo1023CharactersReadAndLongerOnesReadEmpty) {
    SettingsSandbox sandbox;
    struct Case {
        std::size_t length;
        bool ok;
    };
    // 1023 and 1024 straddle the limit. Both writes succeed, so it is the reading side that turns
    // the longer value away.
    const Case cases[] = {{0, true}, {1, true}, {1023, true}, {1024, false}, {5000, false}};
    for (const Case c : cases) {
        const std::string value(c.length, 'p');
        ASSERT_TRUE(writeRegistryValue("LatestPath", value));
        // Not empty to begin with, so the test shows that a failed read clears the caller's
        // string.
        std::string text = "stale";
        EXPECT_EQ(readRegistryValue("LatestPath", text), c.ok) << c.length;
        EXPECT_EQ(text, c.ok ? value : "") << c.length;
        EXPECT_EQ(readRegistryValue("LatestPath"), c.ok ? value : "") << c.length;
    }
    std::string text = "stale";
    EXPECT_FALSE(readRegistryValue("NeverWritten", text));
    EXPECT_EQ(text, "");
}

TEST(RegistryValue, GarbageSettingsFileStillGivesItsGoodValues) {
    SettingsSandbox sandbox;
    writeFile(sandbox.settingsFile(),
              "\x7f\x80garbage\n\n===\nInstallPath=/inst\nLatestPath=" + std::string(2000, 'x') + "\n");
    EXPECT_EQ(readRegistryValue("InstallPath"), "/inst");
    EXPECT_EQ(readRegistryValue("LatestPath"), "");
}

TEST(InstallPath, SettingWinsAndIsReadAfreshAtEveryCall) {
    SettingsSandbox sandbox;
    ASSERT_TRUE(writeRegistryValue("InstallPath", "/opt/first"));
    EXPECT_EQ(readInstallPath(), "/opt/first");
    // Changed behind the program's back (another instance, the installer): seen at once.
    writeFile(sandbox.settingsFile(), "InstallPath=/opt/second\n");
    EXPECT_EQ(readInstallPath(), "/opt/second");
}

TEST(InstallPath, UnsetOrEmptyFallsBackToTheFolderOfTheRealModule) {
    char exe[PATH_MAX];
    ASSERT_NE(::realpath("/proc/self/exe", exe), nullptr);
    const std::string expected = folderOf(exe);  // this test links the code into itself
    ASSERT_FALSE(expected.empty());

    SettingsSandbox sandbox;
    EXPECT_EQ(readInstallPath(), expected);  // no settings file
    // A setting stored as empty counts as unset, and gives the same folder as having no settings
    // file.
    ASSERT_TRUE(writeRegistryValue("InstallPath", ""));
    EXPECT_EQ(readInstallPath(), expected);
    EXPECT_EQ(moduleFolder(), expected);
}

}  // namespace
}  // namespace veltrane
