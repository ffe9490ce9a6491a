#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>

#include "platform/os/file_replace.h"
#include "platform/os/scratch_env.h"

namespace veltrane {
namespace {

using testing::readFile;
using testing::ScratchFolder;
using testing::writeFile;

int entriesIn(const std::string& folder) {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

unsigned modeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(FileReplace, NewFileGetsTheGivenModeAndAnOldFileKeepsItsOwn) {
    ScratchFolder folder;
    const std::string path = folder / "cm.inf";
    ASSERT_TRUE(replaceFileContents(path, "abc", 3, 0640));
    EXPECT_EQ(readFile(path), "abc");
    EXPECT_EQ(modeOf(path), 0640u);

    ::chmod(path.c_str(), 0604);
    ASSERT_TRUE(replaceFileContents(path, "longer text", 11));
    EXPECT_EQ(readFile(path), "longer text");
    EXPECT_EQ(modeOf(path), 0604u);
    EXPECT_EQ(entriesIn(folder.path()), 1);  // no temporary file left
}

// A file-size limit makes the write fail halfway: a truncate-and-write would leave
// a cut file, the replacement leaves the old one whole. Root ignores permissions,
// not this limit.
TEST(FileReplace, FailedWriteKeepsTheOldFileWhole) {
    ScratchFolder folder;
    const std::string path = folder / "cm.inf";
    const std::string old(180, 'o');
    writeFile(path, old);

    rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string replacement(180, 'n');
    const bool ok = replaceFileContents(path, replacement.data(), replacement.size());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(ok);
    EXPECT_EQ(readFile(path), old);
    EXPECT_EQ(entriesIn(folder.path()), 1);
}

TEST(FileReplace, UnwritableTargetsAnswerFalse) {
    ScratchFolder folder;
    std::filesystem::create_directory(folder / "a-folder");
    EXPECT_FALSE(replaceFileContents(folder / "a-folder", "x", 1));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "a-folder"));
    EXPECT_FALSE(replaceFileContents(folder / "missing/cm.inf", "x", 1));
    EXPECT_FALSE(replaceFileContents("", "x", 1));
    EXPECT_EQ(entriesIn(folder.path()), 1);
}

}  // namespace
}  // namespace veltrane
