#include <gtest/gtest.h>

#include "library/file_selector.h"
#include "library/settings.h"
#include "platform/os/scratch_env.h"

namespace veltrane {
namespace {

using testing::readFile;
using testing::ScopedEnv;
using testing::ScratchFolder;
using testing::SettingsSandbox;
using testing::writeScript;

// The installation folder holds the test double of fs.so, which logs the export
// called and stores VELTRANE_FS_DOUBLE_PATH in LatestPath.
class FileSelector : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(writeRegistryValue("InstallPath", VELTRANE_FS_DOUBLE_DIR)); }
    std::string called() const { return readFile(scratch / "calls.log"); }

    SettingsSandbox settings;
    ScratchFolder scratch;
    ScopedEnv log{"VELTRANE_FS_DOUBLE_LOG", scratch / "calls.log"};
    ScopedEnv chosen{"VELTRANE_FS_DOUBLE_PATH", std::string("/home/user/banks/Mine.bnk")};
    ScopedEnv skip{"VELTRANE_FS_DOUBLE_SKIP", std::nullopt};
};

TEST_F(FileSelector, EachRequestCallsItsExportAndAnswersTheStoredPath) {
    struct Case {
        bool open, patch, sound;
        const char* exportName;
    };
    const Case cases[] = {
        {false, true, false, "qfnSavePatchSelector"}, {false, false, false, "qfnSaveBankSelector"},
        {true, true, false, "qfnOpenPatchSelector"},  {true, false, false, "qfnOpenBankSelector"},
        {true, true, true, "qfnOpenSoundSelector"},   {true, false, true, "qfnOpenSoundSelector"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(scratch / "calls.log");
        EXPECT_EQ(runFileSelector(c.open, c.patch, c.sound), "/home/user/banks/Mine.bnk") << c.exportName;
        EXPECT_EQ(called(), std::string(c.exportName) + "\n");
    }
}

TEST_F(FileSelector, CancelAndOverlongPathGiveNoPath) {
    ScopedEnv cancel("VELTRANE_FS_DOUBLE_PATH", std::string(""));
    EXPECT_EQ(runFileSelector(FileDialogKind::OpenBank), "");

    ScopedEnv overlong("VELTRANE_FS_DOUBLE_PATH", "/" + std::string(1023, 'x'));
    EXPECT_EQ(runFileSelector(FileDialogKind::OpenBank), "");
    ScopedEnv longest("VELTRANE_FS_DOUBLE_PATH", "/" + std::string(1022, 'x'));
    EXPECT_EQ(runFileSelector(FileDialogKind::OpenBank), "/" + std::string(1022, 'x'));
}

TEST_F(FileSelector, MissingExportShowsNoDialogAndReadsNoPath) {
    ASSERT_TRUE(writeRegistryValue("InstallPath", VELTRANE_FS_PARTIAL_DOUBLE_DIR));
    ASSERT_TRUE(writeRegistryValue("LatestPath", "/previous/dialog.bnk"));
    EXPECT_EQ(runFileSelector(FileDialogKind::SaveBank), "");
    EXPECT_EQ(called(), "");
    // The other exports of the same component still work.
    EXPECT_EQ(runFileSelector(FileDialogKind::SavePatch), "/home/user/banks/Mine.bnk");
}

// Neither a missing component nor one that stores nothing may hand back the
// previous dialog's path: a save would overwrite a file the user did not choose.
TEST_F(FileSelector, PreviousPathIsNeverTakenAsTheAnswer) {
    ASSERT_TRUE(writeRegistryValue("LatestPath", "/previous/dialog.bnk"));
    ASSERT_TRUE(writeRegistryValue("InstallPath", scratch / "no-component-here"));
    EXPECT_EQ(runFileSelector(FileDialogKind::SaveBank), "");

    ASSERT_TRUE(writeRegistryValue("InstallPath", VELTRANE_FS_DOUBLE_DIR));
    ASSERT_TRUE(writeRegistryValue("LatestPath", "/previous/dialog.bnk"));
    ScopedEnv broken("VELTRANE_FS_DOUBLE_SKIP", std::string("1"));
    EXPECT_EQ(runFileSelector(FileDialogKind::SaveBank), "");
    EXPECT_EQ(called(), "qfnSaveBankSelector\n");
}

TEST(FileSelectorPath, RunsOfSeparatorsBecomeOne) {
    struct Case {
        std::string folder, path;
    };
    const Case cases[] = {
        {"/opt/Veltrane", "/opt/Veltrane/fs.so"},
        {"/opt/Veltrane/", "/opt/Veltrane/fs.so"},
        {"/opt//Veltrane\\\\", "/opt/Veltrane/fs.so"},
        {"C:\\Program Files\\\\Veltrane\\", "C:/Program Files/Veltrane/fs.so"},
    };
    for (const Case& c : cases) EXPECT_EQ(fileSelectorLibraryPath(c.folder), c.path) << c.folder;
}

// The real component with a fake zenity first on PATH: the whole way from the
// request to the path, as the editor's file buttons take it.
TEST(FileSelectorComponent, RealComponentHandsBackWhatTheDialogPrinted) {
    SettingsSandbox settings;
    ScratchFolder bin;
    writeScript(bin / "zenity", "printf '%s\\n' '/home/user/typed changepatchnames'\n");
    ScopedEnv path("PATH", bin.path());
    ASSERT_TRUE(writeRegistryValue("InstallPath", VELTRANE_PLUGIN_DIR));
    EXPECT_EQ(runFileSelector(true, false, false), "/home/user/typed changepatchnames");

    writeScript(bin / "zenity", "exit 1\n");  // the user cancels
    EXPECT_EQ(runFileSelector(false, true, false), "");
}

}  // namespace
}  // namespace veltrane
