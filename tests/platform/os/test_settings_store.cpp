/*
 * Checks the settings store through its three calls, settingsFolder, readSetting and writeSetting,
 * and through the raw bytes of the file behind them. Each test first points the store at a scratch
 * place, by a sandbox or by setting the environment, and these scoped objects must outlive the
 * calls they redirect. Results are then compared both ways: what a read answers, and what a write
 * leaves in the file for lines it does not own.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "platform/os/scratch_env.h"
#include "platform/os/settings_store.h"

namespace veltrane {
namespace {

using testing::readFile;
using testing::ScopedEnv;
using testing::ScratchFolder;
using testing::SettingsSandbox;
using testing::writeFile;
using namespace std::string_literals;

TEST(SettingsStore, FolderComesFromXdgConfigHomeOrHome) {
    ScratchFolder home;
    ScopedEnv homeEnv("HOME", home.path());
    struct Case {
        std::optional<std::string> xdg;
        std::string expected;
    };
    const Case cases[] = {
        {std::string("/srv/conf"), "/srv/conf/Quillfen/Veltrane"},
        {std::string("/srv/conf/"), "/srv/conf/Quillfen/Veltrane"},
        {std::nullopt, home / ".config/Quillfen/Veltrane"},
        {std::string(""), home / ".config/Quillfen/Veltrane"},
        // A relative value is not a valid base folder and is ignored.
        {std::string("relative/conf"), home / ".config/Quillfen/Veltrane"},
    };
    for (const Case& c : cases) {
        // Set anew for each case and undone at the end of the pass. The case without a value
        // stands for an unset variable, which must lead to the same folder under HOME as empty
        // text does.
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        EXPECT_EQ(settingsFolder(), c.expected) << c.xdg.value_or("(unset)");
    }
}

TEST(SettingsStore, WrittenValueReadsBackAndUnsetNameReadsNothing) {
    SettingsSandbox sandbox;
    EXPECT_FALSE(readSetting("InstallPath").has_value());  // no file yet

    ASSERT_TRUE(writeSetting("InstallPath", "/opt/Veltrane with space"));
    ASSERT_TRUE(writeSetting("LatestPath", ""));
    EXPECT_EQ(readSetting("InstallPath"), "/opt/Veltrane with space");
    EXPECT_EQ(readSetting("LatestPath"), "");  // set to empty text is not unset
    EXPECT_FALSE(readSetting("Missing").has_value());
    // The file holds plain name=value lines in the order of the writes: no quotes around the
    // spaces, and a line end after the last one too.
    EXPECT_EQ(readFile(sandbox.settingsFile()), "InstallPath=/opt/Veltrane with space\nLatestPath=\n");
}

TEST(SettingsStore, GarbageLinesAreReadPast) {
    SettingsSandbox sandbox;
    // The s suffix makes this a std::string of full length. As a plain literal it would end at the
    // zero byte, and the lines after "Cut=before" would never reach the file.
    writeFile(sandbox.settingsFile(),
              "\x01\xff\xfe binary junk\n"
              "no equals sign here\n"
              "=value without a name\n"
              "# InstallPath=/commented/out\n"
              "  InstallPath\t= /real/folder\r\n"
              "Cut=before\0after\n"
              "LatestPath=/last/file.bnk"s);  // no final line end
    // Blanks around the name are dropped, but the value keeps its leading space; only the carriage
    // return at its end goes.
    EXPECT_EQ(readSetting("InstallPath"), " /real/folder");
    EXPECT_EQ(readSetting("Cut"), "before");
    EXPECT_EQ(readSetting("LatestPath"), "/last/file.bnk");
    // The line "=value without a name" must not become a setting with an empty name.
    EXPECT_FALSE(readSetting("").has_value());
}

TEST(SettingsStore, LaterLineWinsAndNamesIgnoreCase) {
    SettingsSandbox sandbox;
    writeFile(sandbox.settingsFile(), "InstallPath=/first\nkeep me\nINSTALLPATH=/second\nOther=1\n");
    EXPECT_EQ(readSetting("installpath"), "/second");

    // A write replaces every line of the name and keeps the rest as it was.
    ASSERT_TRUE(writeSetting("InstallPath", "/third"));
    // Both spellings of the name are gone, and the new line stands at the end in the spelling of
    // the write. "keep me" survives although it is no setting.
    EXPECT_EQ(readFile(sandbox.settingsFile()), "keep me\nOther=1\nInstallPath=/third\n");
}

TEST(SettingsStore, TextThatWouldSplitALineIsRefused) {
    SettingsSandbox sandbox;
    ASSERT_TRUE(writeSetting("LatestPath", "/safe"));
    const std::string before = readFile(sandbox.settingsFile());
    // Stored as they are, these would read back as something else: the first value would add an
    // InstallPath line of its own, a name with an equals sign would blur where the value starts,
    // and one with a leading # would turn into a comment. The explicit length 4 keeps the zero
    // byte inside the third value.
    const std::pair<std::string, std::string> refused[] = {
        {"LatestPath", "/x\nInstallPath=/evil"},
        {"LatestPath", "/x\rInstallPath=/evil"},
        {"LatestPath", std::string("/x\0y", 4)},
        {"Bad\nName", "v"},
        {"a=b", "v"},
        {"", "v"},
        {"#LatestPath", "v"},
    };
    for (const auto& [name, value] : refused) EXPECT_FALSE(writeSetting(name, value)) << name;
    EXPECT_EQ(readFile(sandbox.settingsFile()), before);
    EXPECT_EQ(readSetting("InstallPath"), std::nullopt);
}

TEST(SettingsStore, WriteCreatesMissingFoldersPrivately) {
    ScratchFolder base;
    ScopedEnv xdg("XDG_CONFIG_HOME", base / "not/yet/there");
    ASSERT_TRUE(writeSetting("LatestPath", "/a"));
    EXPECT_EQ(readSetting("LatestPath"), "/a");
    const auto perms = std::filesystem::status(base / "not/yet/there/Quillfen/Veltrane").permissions();
    // The mask drops special bits such as set-group-ID, so that just the nine access bits are
    // compared: 0700, nothing for group or others.
    EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_all);
}

TEST(SettingsStore, LinkedSettingsFileStaysALink) {
    SettingsSandbox sandbox;
    ScratchFolder elsewhere;
    writeFile(elsewhere / "dotfiles.txt", "InstallPath=/old\n");
    // create_symlink does not make parent folders, so the settings folder has to exist first.
    std::filesystem::create_directories(std::filesystem::path(sandbox.settingsFile()).parent_path());
    std::filesystem::create_symlink(elsewhere / "dotfiles.txt", sandbox.settingsFile());

    ASSERT_TRUE(writeSetting("InstallPath", "/new"));
    // Renaming a new file over the settings path would put a plain file in place of the link. Both
    // checks are needed: the link is still there, and the new text arrived in the file it points
    // to.
    EXPECT_TRUE(std::filesystem::is_symlink(sandbox.settingsFile()));
    EXPECT_EQ(readFile(elsewhere / "dotfiles.txt"), "InstallPath=/new\n");
}

}  // namespace
}  // namespace veltrane
