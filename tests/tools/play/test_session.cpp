// The player's session files: what is saved comes back, a first start finds
// none, and damaged files are refused with a reason rather than half taken.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/os/scratch_env.h"
#include "tools/play/session.h"

namespace veltrane {
namespace {

using testing::ScratchFolder;
using testing::writeFile;

// 1024 * 204 is 208896, the figure the short-bank case below expects in the reason, so a change
// here must change that text too.
constexpr std::size_t kBankBytes = 1024 * 204;
constexpr int kPrograms = 1024;

// The first and last bytes differ from the fill, so a bank that comes back shifted or with its
// ends lost no longer compares equal.
std::vector<char> bankOf(char fill) {
    std::vector<char> bank(kBankBytes, fill);
    bank[0] = 'B';
    bank.back() = 'E';
    return bank;
}

TEST(Session, WhatIsSavedComesBackIntoAFolderMadeForIt) {
    ScratchFolder scratch;
    // None of these three levels exists yet, so the save has to make the parents as well as the
    // last folder.
    const std::string folder = scratch / "config/Quillfen/Veltrane";
    std::string error;
    ASSERT_TRUE(saveSession(folder, {bankOf('x'), 1023}, error)) << error;
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // The mask drops the file-type bits that st_mode also carries. What is left must give the
    // owner full access and nobody else any.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const auto loaded = loadSession(folder, kBankBytes, kPrograms, error);
    ASSERT_TRUE(loaded) << error;
    EXPECT_EQ(loaded->bank, bankOf('x'));
    // With 1024 programs 1023 is the last valid number; the second save uses 0, the first, so both
    // ends of the range are covered.
    EXPECT_EQ(loaded->program, 1023);

    // A second save replaces both.
    ASSERT_TRUE(saveSession(folder, {bankOf('y'), 0}, error)) << error;
    const auto again = loadSession(folder, kBankBytes, kPrograms, error);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->bank, bankOf('y'));
    EXPECT_EQ(again->program, 0);
}

TEST(Session, AFirstStartFindsNoneAndNoFault) {
    ScratchFolder scratch;
    std::string error;
    // An empty result with an empty error is how a caller tells a first start from damage, where
    // the result is empty too but the error is filled.
    EXPECT_FALSE(loadSession(scratch.path(), kBankBytes, kPrograms, error));
    EXPECT_EQ(error, "");
    // Loading with no folder name counts as a first start, whereas saving with none is an error,
    // as the last test shows.
    EXPECT_FALSE(loadSession("", kBankBytes, kPrograms, error));
    EXPECT_EQ(error, "");
}

TEST(Session, DamagedFilesAreRefusedWithTheirReason) {
    struct Case {
        const char* what;
        std::string bank;
        std::string program;  // empty: the file is missing
        std::string reason;
    };
    const std::string goodBank(kBankBytes, 'g');
    // The first three cases spoil only the bank and the rest only the program file, so each reason
    // has one cause. 1024 is one past the last program, and "7x" shows that a leading number is
    // not enough. The 2 MiB file is refused by the size limit, not by a byte count.
    const Case cases[] = {
        {"a short bank", std::string(1000, 'b'), "3\n", "holds 1000 bytes, not the 208896 of a bank"},
        {"a long bank", std::string(kBankBytes + 1, 'b'), "3\n", "holds 208897 bytes"},
        {"a huge file", std::string(2u << 20, 'b'), "3\n", "larger than 1 MiB"},
        {"a program past the last", goodBank, "1024\n", "names no program of 0 to 1023"},
        {"a negative program", goodBank, "-1\n", "names no program"},
        {"not a number", goodBank, "seven\n", "names no program"},
        {"a number and more", goodBank, "7x\n", "names no program"},
        {"no program file", goodBank, "", "player-program.txt"},
    };
    for (const Case& c : cases) {
        ScratchFolder scratch;
        writeFile(scratch / kSessionBankFile, c.bank);
        // With no program file beside a good bank the session is half there. That is a fault
        // naming the missing file, not a first start.
        if (!c.program.empty()) writeFile(scratch / kSessionProgramFile, c.program);
        std::string error;
        EXPECT_FALSE(loadSession(scratch.path(), kBankBytes, kPrograms, error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
}

TEST(Session, AFolderThatCannotBeMadeIsReported) {
    ScratchFolder scratch;
    // A plain file in place of a parent folder stops the folder being made whatever rights the
    // test runs with, which a read-only folder would not do for root.
    writeFile(scratch / "file", "in the way");
    std::string error;
    EXPECT_FALSE(saveSession(scratch / "file/Veltrane", {bankOf('x'), 1}, error));
    EXPECT_NE(error.find("cannot make"), std::string::npos) << error;
    EXPECT_FALSE(saveSession("", {bankOf('x'), 1}, error));
    EXPECT_NE(error.find("no settings folder"), std::string::npos) << error;
}

}  // namespace
}  // namespace veltrane
