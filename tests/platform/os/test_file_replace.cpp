/*
 * Checks that a file's contents are replaced as a whole or not at all. The tests go through the
 * one-call replaceFileContents and through ReplacingFile, which is opened, written by descriptor
 * and then committed. They work in a scratch folder, and most compare three things afterwards: the
 * target's text, its mode, and the number of entries in the folder, which gives away a leftover
 * temporary file. Failure is provoked by a file-size limit, by impossible targets, by dropping the
 * object before its commit and by killing the writing process.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "platform/os/file_replace.h"
#include "platform/os/replacing_file.h"
#include "platform/os/scratch_env.h"

namespace veltrane {
namespace {

using testing::readFile;
using testing::ScratchFolder;
using testing::writeFile;

// The iterator leaves out "." and ".." but reports hidden files, so a hidden temporary file is
// counted too.
int entriesIn(const std::string& folder) {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

// Permission bits together with set-id and sticky bits; 0 if the file can't be examined.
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
    // No mode is passed this time. The 0604 set just above differs from the first call's 0640, so
    // the check shows that the mode comes from the existing file.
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
    // Crossing the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write fail with an error instead.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Just the soft limit is lowered, because an unprivileged process could not raise the hard one
    // again. Of the 180 new bytes, 100 fit.
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string replacement(180, 'n');
    // The result is kept and checked after limit and signal are restored, so that the test's own
    // output never runs under the limit.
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
    // A folder can't be replaced by a file, a missing parent folder is not created, and an empty
    // path names nothing. The single entry counted at the end is a-folder itself.
    EXPECT_FALSE(replaceFileContents(folder / "a-folder", "x", 1));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "a-folder"));
    EXPECT_FALSE(replaceFileContents(folder / "missing/cm.inf", "x", 1));
    EXPECT_FALSE(replaceFileContents("", "x", 1));
    EXPECT_EQ(entriesIn(folder.path()), 1);
}

// A short write counts as a failure, as does an error.
bool writeText(const ReplacingFile& file, const std::string& text) {
    return ::write(file.descriptor(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// Both kinds of temporary file: the unnamed one, and the hidden named one that
// stands in where a file system has no unnamed files.
class ReplacingFileTest : public ::testing::TestWithParam<ReplacingFile::Temporary> {};

TEST_P(ReplacingFileTest, TheFileTakesItsPlaceOnlyOnCommit) {
    ScratchFolder folder;
    const std::string path = folder / "bank.bnk";
    std::string error;
    // The first round creates the target, the second replaces it.
    for (const char* text : {"new file", "replacing it"}) {
        const bool existed = std::filesystem::exists(path);
        const auto file = ReplacingFile::open(path, 0640, error, GetParam());
        ASSERT_NE(file, nullptr) << error;
        EXPECT_EQ(file->unnamed(), GetParam() == ReplacingFile::Temporary::kUnnamedWherePossible);
        ASSERT_TRUE(writeText(*file, text));
        // Until the commit the target is what it was, and an unnamed file shows nowhere.
        EXPECT_EQ(std::filesystem::exists(path), existed);
        // In the second round the old file counts as one entry, and a named temporary file adds
        // another: 2 for the named kind, 1 for the unnamed.
        EXPECT_EQ(entriesIn(folder.path()), (existed ? 1 : 0) + (file->unnamed() ? 0 : 1));
        ASSERT_TRUE(file->commit(error)) << error;
        EXPECT_EQ(readFile(path), text);
        EXPECT_EQ(modeOf(path), 0640u);
        EXPECT_EQ(entriesIn(folder.path()), 1);
    }
}

TEST_P(ReplacingFileTest, AFileNeverCommittedLeavesNothingAndTheOldFileWhole) {
    ScratchFolder folder;
    const std::string path = folder / "bank.bnk";
    writeFile(path, "old");
    std::string error;
    {
        // The block's end destroys the object without a commit, which has to discard the
        // half-written text.
        const auto file = ReplacingFile::open(path, 0644, error, GetParam());
        ASSERT_NE(file, nullptr) << error;
        ASSERT_TRUE(writeText(*file, "half of a new"));
    }
    EXPECT_EQ(readFile(path), "old");
    EXPECT_EQ(entriesIn(folder.path()), 1);
}

INSTANTIATE_TEST_SUITE_P(FileReplace, ReplacingFileTest,
                         ::testing::Values(ReplacingFile::Temporary::kUnnamedWherePossible,
                                           ReplacingFile::Temporary::kNamed),
                         [](const auto& info) {
                             // gtest accepts just letters, digits and underscores in these names.
                             return info.param == ReplacingFile::Temporary::kNamed ? "Named" : "Unnamed";
                         });

// A process killed while it writes runs no destructor: its unnamed file goes
// with its descriptors, and the folder holds the old file alone.
TEST(FileReplace, AWriterKilledHalfwayLeavesNothingBehind) {
    ScratchFolder folder;
    const std::string path = folder / "settings.txt";
    writeFile(path, "old");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must not return into gtest, or the remaining tests would run twice. It ends here
    // by SIGKILL, with the text written but never committed.
    if (child == 0) {
        std::string error;
        const auto file = ReplacingFile::open(path, 0644, error);
        if (file) writeText(*file, std::string(100000, 'n'));
        ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Confirms that the kill ended the child, not the _exit behind it.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(readFile(path), "old");
    EXPECT_EQ(entriesIn(folder.path()), 1);
}

}  // namespace
}  // namespace veltrane
