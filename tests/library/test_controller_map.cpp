/*
 * Checks the controller map file cm.inf: 45 signed 32-bit words, low byte first, with -1 for an
 * entry the file does not supply. Each test works on a map array of its own, and those that need a
 * file use a fresh scratch folder. Bytes are laid down by hand for the reading tests, while the
 * writing tests inspect the raw file as well as reading it back, so a byte order mistake shared by
 * reader and writer would still show.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "library/controller_map.h"
#include "platform/os/scratch_env.h"

namespace veltrane {
namespace {

using testing::readFile;
using testing::ScratchFolder;
using testing::writeFile;

// Entry i of the file holds 100 + i, little-endian.
std::string entriesFile(std::size_t bytes) {
    std::string text;
    // Appends whole words until there are enough bytes, and the resize then cuts the last one. For
    // 103 bytes it builds 26 words, 104 bytes, and leaves 25 whole entries and 3 odd bytes.
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        const uint32_t v = static_cast<uint32_t>(100 + i);
        for (int k = 0; k < 4; ++k) text += static_cast<char>(v >> (8 * k));
    }
    text.resize(bytes);
    return text;
}

TEST(ControllerMap, ReadsWholeEntriesTheFileHoldsAndLeavesTheRestUnmapped) {
    struct Case {
        std::optional<std::size_t> fileBytes;  // nullopt: no file
        int entriesFromFile;
    };
    const Case cases[] = {{std::nullopt, 0}, {0, 0}, {3, 0}, {100, 25}, {103, 25}, {180, 45}, {400, 45}};
    for (const Case& c : cases) {
        ScratchFolder folder;
        if (c.fileBytes) writeFile(folder / "cm.inf", entriesFile(*c.fileBytes));
        int32_t map[kControllerMapEntries];
        for (int32_t& e : map) e = 7;  // whatever was there before
        readControllerMap(folder.path(), map);
        for (int i = 0; i < kControllerMapEntries; ++i)
            EXPECT_EQ(map[i], i < c.entriesFromFile ? 100 + i : -1) << c.fileBytes.value_or(0) << " bytes, entry " << i;
    }
}

TEST(ControllerMap, EntriesAreSignedLittleEndianWords) {
    ScratchFolder folder;
    // The length is given explicitly because the bytes contain zeros, at which a plain C string
    // would end.
    const std::string bytes("\x04\x03\x02\x01\xff\xff\xff\xff\x2a\x00\x00\x00\x00\x00\x00\x80", 16);
    writeFile(folder / "cm.inf", bytes);
    int32_t map[kControllerMapEntries];
    readControllerMap(folder.path(), map);
    EXPECT_EQ(map[0], 0x01020304);
    EXPECT_EQ(map[1], -1);
    EXPECT_EQ(map[2], 42);
    EXPECT_EQ(map[3], INT32_MIN);
    EXPECT_EQ(map[4], -1);
}

TEST(ControllerMap, WrittenMapIs180BytesAndReadsBack) {
    ScratchFolder folder;
    int32_t map[kControllerMapEntries];
    for (int i = 0; i < kControllerMapEntries; ++i) map[i] = i % 3 == 0 ? -1 : i;
    map[1] = 0x11223344;
    ASSERT_TRUE(writeControllerMap(folder.path(), map));

    const std::string bytes = readFile(folder / "cm.inf");
    ASSERT_EQ(bytes.size(), 180u);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\xff\xff\xff\xff\x44\x33\x22\x11", 8));

    int32_t back[kControllerMapEntries];
    readControllerMap(folder.path(), back);
    for (int i = 0; i < kControllerMapEntries; ++i) EXPECT_EQ(back[i], map[i]) << i;
}

TEST(ControllerMap, FailedWriteKeepsTheOldMap) {
    ScratchFolder folder;
    const std::string old = entriesFile(180);
    writeFile(folder / "cm.inf", old);
    int32_t map[kControllerMapEntries];
    for (int32_t& e : map) e = 5;

    // The write stops after 100 bytes: writing in place would leave 25 new entries
    // and lose the rest.
    rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write fails with an error instead.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Lowers just the soft limit, which an unprivileged process may raise again up to the hard
    // one. The limit holds for the whole process, so it is put back before the checks below.
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool ok = writeControllerMap(folder.path(), map);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(ok);
    EXPECT_EQ(readFile(folder / "cm.inf"), old);
    // The one entry is cm.inf itself: a failed write may leave no temporary file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(ControllerMap, UnknownOrMissingFolderWritesNothing) {
    int32_t map[kControllerMapEntries];
    for (int32_t& e : map) e = 1;
    // An empty folder would put the file at the root of the file system.
    EXPECT_FALSE(writeControllerMap("", map));
    EXPECT_FALSE(writeControllerMap("/nonexistent/veltrane", map));
    readControllerMap("", map);
    for (int32_t e : map) EXPECT_EQ(e, -1);
}

}  // namespace
}  // namespace veltrane
