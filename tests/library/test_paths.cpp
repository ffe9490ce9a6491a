/*
 * Exercises the path helpers with tables of inputs and expected results, printing the input when a
 * row fails. The first two tests work on strings alone and need no files. The size test builds a
 * scratch folder with regular files, a subfolder and a FIFO, because its answer depends on what
 * really lies on disk.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "library/path_utils.h"
#include "platform/os/scratch_env.h"

namespace veltrane {
namespace {

using testing::ScratchFolder;
using testing::writeFile;

TEST(PathUtils, FolderAndLastComponentSplitAtTheLastSeparatorOfEitherKind) {
    struct Case {
        std::string path, folder, last;
    };
    const Case cases[] = {
        {"/inst/sp1/Strings.SF.txt", "/inst/sp1", "Strings.SF.txt"},
        // A catalogue entry written on Windows inside a native folder.
        {"/inst/sp1\\Strings.SF.txt", "/inst/sp1", "Strings.SF.txt"},
        {"C:\\Quillfen\\Veltrane\\Piano.SF.txt", "C:\\Quillfen\\Veltrane", "Piano.SF.txt"},
        {"/inst/", "/inst", ""},
        // A separator in first position does not count.
        {"/only", "", ""},
        {"\\only", "", ""},
        {"no-separator", "", ""},
        {"", "", ""},
        {"a/b", "a", "b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(folderOf(c.path), c.folder) << c.path;
        EXPECT_EQ(lastPathComponent(c.path), c.last) << c.path;
    }
}

TEST(PathUtils, JoinWritesOneNativeSeparatorBetweenAndWithin) {
    struct Case {
        std::string folder, name, joined;
    };
    // Backslashes become slashes and a run of separators shrinks to one, in the folder as well as
    // in the name. An empty folder still gets the separator, so "" with "cm.inf" gives "/cm.inf",
    // while "rel" stays relative.
    const Case cases[] = {
        {"/inst", "sp1\\Strings.SF.txt", "/inst/sp1/Strings.SF.txt"},
        {"/inst/", "cm.inf", "/inst/cm.inf"},
        {"/inst\\", "fs.so", "/inst/fs.so"},
        {"/in//st\\\\x", "fs.so", "/in/st/x/fs.so"},
        {"//inst", "a\\\\b", "/inst/a/b"},
        {"", "cm.inf", "/cm.inf"},
        {"rel", "MaxVoices.txt", "rel/MaxVoices.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(joinPath(c.folder, c.name), c.joined) << c.folder << " + " << c.name;
    EXPECT_EQ(nativePath("a\\b//c"), "a/b/c");
}

TEST(PathUtils, FileSizeCountsRegularFilesOnly) {
    ScratchFolder folder;
    writeFile(folder / "five", "12345");
    writeFile(folder / "empty", "");
    writeFile(folder / "sub/bank.bnk", std::string(208896, '\0'));
    // Creation is asserted because a FIFO that was never made would give 0 just as a missing file
    // does, and its row would prove nothing. Opening a FIFO for reading normally waits for a
    // writer.
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    struct Case {
        std::string name;
        long long size;
    };
    const Case cases[] = {
        {"five", 5},    {"empty", 0}, {"sub/bank.bnk", 208896},
        {"missing", 0}, {"sub", 0},  // a folder opens on Linux but has no length of its own
        {"fifo", 0},                 // and a FIFO must not block the editor
    };
    for (const Case& c : cases) EXPECT_EQ(fileSizeOf(folder / c.name), c.size) << c.name;
}

}  // namespace
}  // namespace veltrane
