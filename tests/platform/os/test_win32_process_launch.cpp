// Starting programs and opening documents through CreateProcessA and
// ShellExecuteA. Windows only: a Linux build compiles this file to nothing.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <string>

#include "platform/os/process_launch.h"
#include "platform/os/settings_store.h"
#include "platform/os/sleep.h"
#include "platform/os/test_win32_support.h"

namespace veltrane {
namespace {

using testing::RegistryValueName;
using testing::ScratchFolder;
using testing::writeFile;

bool endsWithNoCase(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && ::_stricmp(text.c_str() + text.size() - suffix.size(), suffix.c_str()) == 0;
}

std::string systemFolder() {
    char folder[MAX_PATH];
    const UINT n = ::GetSystemDirectoryA(folder, MAX_PATH);
    return std::string(folder, n);
}

TEST(Win32Launch, ProgramsAreFoundOnPathOrByPath) {
    const std::string reg = findProgram("reg");
    EXPECT_TRUE(endsWithNoCase(reg, "\\reg.exe")) << reg;
    EXPECT_EQ(findProgram("reg.exe"), reg);
    EXPECT_FALSE(findProgram(systemFolder() + "\\reg").empty());
    EXPECT_FALSE(findProgram(systemFolder() + "/reg.exe").empty());
    EXPECT_EQ(findProgram("no-such-program-anywhere"), "");
    EXPECT_EQ(findProgram(""), "");
    EXPECT_EQ(findProgram(systemFolder()), "");  // a folder
}

// cmd.exe would read a batch file's arguments by rules of its own: such files are
// never started.
TEST(Win32Launch, BatchFilesAreNotStarted) {
    ScratchFolder scratch;
    const std::string marker = scratch / "ran.txt";
    for (const char* name : {"tool.bat", "tool.cmd"}) {
        const std::string script = scratch / name;
        writeFile(script, "echo ran > \"" + marker + "\"\r\n");
        EXPECT_EQ(findProgram(script), "") << name;
        EXPECT_FALSE(launchProgram({script})) << name;
        EXPECT_FALSE(runProgram({script}).started) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// The arguments reach the program as they were: reg.exe splits its command line
// with the C runtime and stores the value it was given.
TEST(Win32Launch, RunProgramPassesArgumentsAndCollectsOutputAndStatus) {
    RegistryValueName name;
    const std::string key = std::string("HKCU\\") + kSettingsRegistryKey;
    const std::string value = "a \"b\" c\\ \\\\d\\";
    const ProgramRun added = runProgram({"reg", "add", key, "/v", name.name(), "/d", value, "/f"});
    ASSERT_TRUE(added.started);
    EXPECT_TRUE(added.statusKnown);
    EXPECT_TRUE(added.exited);
    EXPECT_EQ(added.exitStatus, 0);
    EXPECT_EQ(readSetting(name.name()), value);

    const ProgramRun queried = runProgram({"reg", "query", key, "/v", name.name()});
    EXPECT_EQ(queried.exitStatus, 0);
    EXPECT_NE(queried.output.find(value), std::string::npos) << queried.output;

    const ProgramRun capped = runProgram({"reg", "query", key, "/v", name.name()}, 5);
    EXPECT_EQ(capped.exitStatus, 0);
    EXPECT_EQ(capped.output, queried.output.substr(0, 5));

    RegistryValueName missing;
    const ProgramRun failed = runProgram({"reg", "query", key, "/v", missing.name()});
    EXPECT_TRUE(failed.started);
    EXPECT_NE(failed.exitStatus, 0);

    EXPECT_FALSE(runProgram({"no-such-program-anywhere"}).started);
    EXPECT_FALSE(runProgram({}).started);
    EXPECT_FALSE(runProgram({"reg", std::string("a\0b", 3)}).started);
}

// launchProgram returns at once; the program then runs on its own.
TEST(Win32Launch, LaunchedProgramRunsWithItsArguments) {
    RegistryValueName name;
    const std::string key = std::string("HKCU\\") + kSettingsRegistryKey;
    ASSERT_TRUE(launchProgram({"reg", "add", key, "/v", name.name(), "/d", "launched with spaces", "/f"}));
    std::optional<std::string> seen;
    for (int i = 0; i < 300 && !seen; ++i) {
        sleepMilliseconds(20);
        seen = readSetting(name.name());
    }
    EXPECT_EQ(seen, "launched with spaces");

    EXPECT_FALSE(launchProgram({"no-such-program-anywhere"}));
    EXPECT_FALSE(launchProgram({}));
}

// A missing document or one with no program for its kind is refused at once,
// with no dialog (a dialog would hold the test until its time-out).
TEST(Win32Launch, MissingDocumentIsRefused) {
    ScratchFolder scratch;
    EXPECT_FALSE(openDocument(scratch / "manual.pdf"));
    EXPECT_FALSE(openDocument(""));
    EXPECT_FALSE(openDocument(std::string("a\0b", 3)));
}

}  // namespace
}  // namespace veltrane

#endif  // _WIN32
