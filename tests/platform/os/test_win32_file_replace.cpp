// Whole-file replacement through a temporary file and ReplaceFileA. Windows
// only: a Linux build compiles this file to nothing.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/os/file_probe.h"
#include "platform/os/file_replace.h"
#include "platform/os/test_win32_support.h"

namespace veltrane {
namespace {

using testing::readFile;
using testing::ScratchFolder;
using testing::writeFile;

// Counts files and folders directly inside the folder, without descending. The tests compare it
// with the entries they made themselves, so a temporary file left behind shows up as one too many.
std::size_t entriesIn(const std::string& folder) {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        (void)entry;
        ++n;
    }
    return n;
}

// Passes the length separately, so contents may be empty or hold zero bytes.
bool replace(const std::string& path, const std::string& bytes) {
    return replaceFileContents(path, bytes.data(), bytes.size());
}

TEST(Win32FileReplace, NewAndExistingFilesGetTheWholeContents) {
    ScratchFolder scratch;
    const std::string target = scratch / "cm.inf";
    // 3 << 20 is 3,145,728 bytes. The sizes go from 5 bytes to this and then to 0, so old bytes
    // left behind a shorter text would be noticed.
    const std::string big(3 << 20, '\x5a');
    ASSERT_TRUE(replace(target, "first"));
    EXPECT_EQ(readFile(target), "first");
    ASSERT_TRUE(replace(target, big));
    EXPECT_EQ(readFile(target), big);
    ASSERT_TRUE(replace(target, ""));
    EXPECT_EQ(readFile(target), "");

    // The same folder spelled with forward slashes throughout; the read below uses the backslash
    // spelling to show that both name one file.
    std::string forward = scratch / "forward.bnk";
    for (char& c : forward)
        if (c == '\\') c = '/';
    ASSERT_TRUE(replace(forward, "slashes"));
    EXPECT_EQ(readFile(scratch / "forward.bnk"), "slashes");
    // The two entries are cm.inf and forward.bnk.
    EXPECT_EQ(entriesIn(scratch.path()), 2u);  // no temporary file left
}

// The old file's attributes carry over to the new contents.
TEST(Win32FileReplace, ExistingFileKeepsItsAttributes) {
    ScratchFolder scratch;
    const std::string target = scratch / "hidden.pat";
    writeFile(target, "old");
    ASSERT_TRUE(::SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(replace(target, "new"));
    EXPECT_EQ(readFile(target), "new");
    // A new file merely moved over the old one would bring its own attributes and lose the hidden
    // one.
    EXPECT_NE(::GetFileAttributesA(target.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

TEST(Win32FileReplace, UnwritableTargetsAnswerFalseAndLeaveNothing) {
    ScratchFolder scratch;
    std::filesystem::create_directories(scratch / "folder");
    // In turn: a parent folder that does not exist, a target that is itself a folder, an empty
    // path, and a path with a zero byte inside. Length 3 keeps that byte; cut at it, the path
    // would name a file "a" in the current folder.
    for (const std::string& target :
         {scratch / "missing\\sub\\file.bnk", scratch / "folder", std::string(), std::string("a\0b", 3)}) {
        EXPECT_FALSE(replace(target, "data")) << target;
    }
    // The one entry is the folder made above, so neither a target nor a temporary file was added.
    EXPECT_EQ(entriesIn(scratch.path()), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(scratch / "folder"));
}

// A target that cannot be replaced (here: read-only) keeps its old contents,
// and the temporary file goes again.
TEST(Win32FileReplace, FailedReplaceKeepsTheOldFileWhole) {
    ScratchFolder scratch;
    const std::string target = scratch / "locked.bnk";
    writeFile(target, "old contents");
    // Open without delete sharing: nothing can take the file's place meanwhile.
    const HANDLE held = ::CreateFileA(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    // Without this handle the replacement would simply succeed and the test would prove nothing.
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(replace(target, "new contents"));
    ::CloseHandle(held);
    EXPECT_EQ(readFile(target), "old contents");
    EXPECT_EQ(entriesIn(scratch.path()), 1u);
}

TEST(Win32FileProbe, OnlyRegularFilesThatOpenHaveASize) {
    ScratchFolder scratch;
    writeFile(scratch / "MaxVoices.txt", "24");
    writeFile(scratch / "empty.raw", "");
    std::filesystem::create_directories(scratch / "folder");
    struct Case {
        std::string path;
        std::optional<long long> size;
    };
    // An empty file has size 0, which differs from having no size at all. NUL can be opened, but
    // it is a device and not a regular file, so it has none.
    const Case cases[] = {
        {scratch / "MaxVoices.txt", 2},     {scratch / "empty.raw", 0}, {scratch / "missing.txt", std::nullopt},
        {scratch / "folder", std::nullopt}, {"NUL", std::nullopt},      {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(readableFileSize(c.path), c.size) << c.path;
}

}  // namespace
}  // namespace veltrane

#endif  // _WIN32
