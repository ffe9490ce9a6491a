/*
 * Loads the built fs.so, calls its exports by name and checks them from two sides: the text left
 * in the latest-path setting, and the arguments that a fake zenity or kdialog script appended to a
 * log. The fixture's environment variables steer the script, so a test installs a program and sets
 * its output and status before it makes the call. The script only ever adds to the log, so tests
 * that look at more than one call remove it in between.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>

#include <filesystem>
#include <sstream>

#include "fs/file_selector_abi.h"
#include "platform/os/scratch_env.h"
#include "platform/os/settings_store.h"

namespace veltrane {
namespace {

using testing::readFile;
using testing::ScopedEnv;
using testing::ScratchFolder;
using testing::SettingsSandbox;
using testing::writeScript;

// A fake dialog program: logs each argument on a line of its own and a "--end"
// line, prints FAKE_OUTPUT and ends with FAKE_STATUS.
const char* const kFakeDialog =
    "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$FAKE_LOG\"; done\n"
    "printf -- '--end\\n' >> \"$FAKE_LOG\"\n"
    "printf '%s' \"$FAKE_OUTPUT\"\n"
    "exit ${FAKE_STATUS:-0}\n";

// The line end closing the text adds no empty last element: "a\n--end\n" gives two elements, and
// empty text gives none.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

bool holds(const std::vector<std::string>& args, const std::string& arg) {
    return std::find(args.begin(), args.end(), arg) != args.end();
}

// The built component, loaded once as the plug-in loads it; PATH holds only the
// fake programs a test puts there.
class FileDialogs : public ::testing::Test {
protected:
    static void SetUpTestSuite() { component = ::dlopen(VELTRANE_PLUGIN_DIR "/fs.so", RTLD_NOW | RTLD_LOCAL); }
    // The fatal check keeps test bodies from running with a null handle, which dlsym on glibc
    // takes as a search of the global scope.
    void SetUp() override { ASSERT_NE(component, nullptr) << ::dlerror(); }

    // The enum value is the index into kFileSelectorExports, so both must keep the same order. A
    // missing export yields -1, which matches neither the 1 of a stored path nor the 0 of an empty
    // one.
    int call(FileDialogKind kind) {
        auto fn =
            reinterpret_cast<FileSelectorExport>(::dlsym(component, kFileSelectorExports[static_cast<int>(kind)]));
        EXPECT_NE(fn, nullptr);
        return fn != nullptr ? fn() : -1;
    }
    void install(const char* program) { writeScript(bin / program, kFakeDialog); }
    std::vector<std::string> loggedArgs() const { return lines(readFile(bin / "dialog.log")); }
    std::optional<std::string> latest() const { return readSetting(kLatestPathSetting); }

    static inline void* component = nullptr;
    SettingsSandbox settings;
    // Must stay declared above path and log, whose initializers read it; members are built in
    // declaration order.
    ScratchFolder bin;
    ScopedEnv path{"PATH", bin.path()};
    ScopedEnv log{"FAKE_LOG", bin / "dialog.log"};
    // The space checks that the path is kept whole, and the line end that it is dropped before
    // storing.
    ScopedEnv output{"FAKE_OUTPUT", std::string("/home/user/Chosen File.bnk\n")};
    // Without a value the script falls back to status 0, a dialog that succeeded.
    ScopedEnv status{"FAKE_STATUS", std::nullopt};
};

TEST_F(FileDialogs, EachExportShowsItsZenityDialogAndStoresThePath) {
    install("zenity");
    struct Case {
        FileDialogKind kind;
        const char* title;
        bool save;
        const char* filter;
    };
    const Case cases[] = {
        {FileDialogKind::SavePatch, "--title=Save Patch", true, "--file-filter=Patches | *.pat"},
        {FileDialogKind::SaveBank, "--title=Save Bank", true, "--file-filter=Banks | *.bnk"},
        {FileDialogKind::OpenPatch, "--title=Open Patch", false, "--file-filter=Patches | *.pat"},
        {FileDialogKind::OpenBank, "--title=Open Bank", false, "--file-filter=Banks | *.bnk"},
        {FileDialogKind::OpenSound, "--title=Open Sound", false, "--file-filter=Samples | *.raw"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(bin / "dialog.log");
        // Every case yields the same path, so a leftover from the case before would hide an export
        // that stores nothing.
        ASSERT_TRUE(writeSetting(kLatestPathSetting, ""));
        EXPECT_EQ(call(c.kind), 1) << c.title;
        EXPECT_EQ(latest(), "/home/user/Chosen File.bnk") << c.title;
        const std::vector<std::string> args = loggedArgs();
        ASSERT_FALSE(args.empty());
        EXPECT_EQ(args.front(), "--file-selection");
        EXPECT_EQ(args.back(), "--end");
        EXPECT_TRUE(holds(args, c.title));
        EXPECT_TRUE(holds(args, c.filter)) << c.title;
        // Comparing with c.save checks both directions: open dialogs must lack the flag.
        EXPECT_EQ(holds(args, "--save"), c.save) << c.title;
        EXPECT_EQ(holds(args, "--confirm-overwrite"), c.save) << c.title;
    }
}

TEST_F(FileDialogs, CancelOrFailureStoresEmptyText) {
    install("zenity");
    struct Case {
        const char* output;
        const char* status;
    };
    // The last case shows that status 0 alone is not enough for a result of 1.
    const Case cases[] = {
        {"", "1"},                   // Cancel
        {"/half/typed.bnk\n", "5"},  // timeout or error: what it printed does not count
        {"/a.bnk\n/b.bnk\n", "0"},   // two lines cannot be one path
        {"", "0"},
    };
    for (const Case& c : cases) {
        // Starting from a non-empty value proves that the empty text was really written.
        ASSERT_TRUE(writeSetting(kLatestPathSetting, "/previous/choice.bnk"));
        ScopedEnv out("FAKE_OUTPUT", std::string(c.output));
        ScopedEnv st("FAKE_STATUS", std::string(c.status));
        EXPECT_EQ(call(FileDialogKind::OpenBank), 0) << c.output;
        EXPECT_EQ(latest(), "") << c.output;
    }
}

TEST_F(FileDialogs, TypedNameThatIsNoFileIsStoredAsTyped) {
    install("zenity");
    // The name has no extension, and the expected text shows that none is added.
    ScopedEnv out("FAKE_OUTPUT", std::string("/nowhere/countwaveforms7\n"));
    EXPECT_EQ(call(FileDialogKind::OpenBank), 1);
    EXPECT_EQ(latest(), "/nowhere/countwaveforms7");
}

TEST_F(FileDialogs, DialogStartsInTheFolderOfTheLastChoice) {
    install("zenity");
    // Only the folder of this path has to exist; earlier.bnk itself is never created.
    ASSERT_TRUE(writeSetting(kLatestPathSetting, bin / "earlier.bnk"));
    call(FileDialogKind::OpenPatch);
    // The file name is cut off and the slash kept, so /tmp/x/earlier.bnk would give
    // --filename=/tmp/x/.
    EXPECT_TRUE(holds(loggedArgs(), "--filename=" + bin.path() + "/"));

    // A last choice in a folder that is gone: no start folder.
    std::filesystem::remove(bin / "dialog.log");
    // Needed after the first call too, which replaced the setting with the fake output.
    ASSERT_TRUE(writeSetting(kLatestPathSetting, "/gone/away/earlier.bnk"));
    call(FileDialogKind::OpenPatch);
    // rfind with position 0 can match only at the start, so 0 means that the argument begins with
    // the prefix.
    for (const std::string& a : loggedArgs()) EXPECT_NE(a.rfind("--filename=", 0), 0u) << a;
}

TEST_F(FileDialogs, KdialogServesWhereZenityIsMissingInSaveModeAlsoForOpening) {
    install("kdialog");
    for (FileDialogKind kind : {FileDialogKind::OpenBank, FileDialogKind::SavePatch}) {
        std::filesystem::remove(bin / "dialog.log");
        EXPECT_EQ(call(kind), 1);
        EXPECT_EQ(latest(), "/home/user/Chosen File.bnk");
        const std::vector<std::string> args = loggedArgs();
        EXPECT_TRUE(holds(args, "--getsavefilename"));
        EXPECT_FALSE(holds(args, "--getopenfilename"));
    }
    // With both present, zenity is the one asked.
    install("zenity");
    // Both programs write to the same log, so kdialog's lines must go before the first argument
    // can tell which one ran.
    std::filesystem::remove(bin / "dialog.log");
    call(FileDialogKind::OpenBank);
    EXPECT_EQ(loggedArgs().front(), "--file-selection");
}

// Nothing is installed, so PATH names a folder without programs, and the previous choice must
// still be cleared.
TEST_F(FileDialogs, WithoutAnyDialogProgramTheAnswerIsEmptyText) {
    ASSERT_TRUE(writeSetting(kLatestPathSetting, "/previous/choice.bnk"));
    EXPECT_EQ(call(FileDialogKind::SaveBank), 0);
    EXPECT_EQ(latest(), "");
}

}  // namespace
}  // namespace veltrane
