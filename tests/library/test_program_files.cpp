/*
 * Drives the chunk, bank and patch operations against an in-memory host and real files in a
 * temporary folder. The store starts with records tagged 1 and incoming data carries another tag,
 * so a byte comparison tells old content from new. A test sets the dialog answer, runs an
 * operation, then checks its result, the store or file bytes, and the selections the host
 * recorded. After each test the fixture checks that suspends and resumes balance, so the tests
 * themselves rarely mention it.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <vector>

#include "library/program_files.h"
#include "test_program_files_host.h"

namespace veltrane::test {
namespace {

// Each test gets a fresh host and a folder of its own, so counters, selections and dialogs start
// empty. Inside one test they add up, which is why table loops clear the selections for each row.
class ProgramFiles : public ::testing::Test {
protected:
    void SetUp() override {
        fillDistinct(host, 1);
        host.folder = folder.path();
    }
    // Every operation resumes as often as it suspends, on every path out, and a
    // file operation selects programs only while suspended (chunks do not suspend).
    void TearDown() override {
        EXPECT_EQ(host.suspends, host.resumes);
        if (fileOperations) {
            EXPECT_FALSE(host.selectedWhileRunning);
        }
    }
    void expectSuspendedOnce() { EXPECT_EQ(host.suspends, 1); }

    FakeProgramStoreHost host;
    TempFolder folder;
    // Chunk tests set this to false first: they select programs with no suspend before, which the
    // host notes as selecting while running, and TearDown would fail on it.
    bool fileOperations = true;
};

TEST_F(ProgramFiles, GetChunkPointsAtTheStore) {
    fileOperations = false;
    host.current = 70;
    void* data = nullptr;
    // A whole bank is 1024 records of 204 bytes, 1024 * 204 = 208896.
    EXPECT_EQ(getChunk(host, &data, false), 208896);
    EXPECT_EQ(data, static_cast<void*>(host.store[0].name));
    EXPECT_EQ(getChunk(host, &data, true), 204);
    // The address is compared, not the content: the chunk is the live record 70 inside the store,
    // not a copy.
    EXPECT_EQ(data, static_cast<void*>(&host.store[70]));
}

TEST_F(ProgramFiles, BankChunkReplacesOnlyItsBytesAndKeepsTheCurrentProgram) {
    fileOperations = false;
    struct Case {
        std::int32_t size;
        std::int32_t taken;
    };
    // The image holds 1034 records, 210936 bytes, yet one row below announces 300000. The size
    // must therefore be cut to 208896 before any byte is read, or the read would run past this
    // vector.
    const auto incoming = distinctImage(2, kProgramCount + 10);  // longer than a bank
    for (const Case c : {Case{1000, 1000}, Case{208896, 208896}, Case{300000, 208896}, Case{0, 0}, Case{-5, 0}}) {
        SCOPED_TRACE(c.size);
        fillDistinct(host, 1);
        const auto before = host.image();
        host.current = 130;
        host.selections.clear();
        EXPECT_EQ(setChunk(host, incoming.data(), c.size, false), c.taken);
        const auto after = host.image();
        for (std::size_t i = 0; i < after.size(); ++i) {
            ASSERT_EQ(after[i], i < static_cast<std::size_t>(c.taken) ? incoming[i] : before[i]) << "byte " << i;
        }
        EXPECT_EQ(host.current, 130);
        // Programs 0 and 1 are selected before the current one is selected again, and this holds
        // even for the rows of size 0 and -5, where no byte is taken.
        EXPECT_EQ(host.selections, (std::vector<int>{0, 1, 130}));
    }
}

TEST_F(ProgramFiles, BankChunkOfOneThousandBytesIsFourProgramsAndPartOfTheFifth) {
    fileOperations = false;
    const auto incoming = distinctImage(2, 5);
    EXPECT_EQ(setChunk(host, incoming.data(), 1000, false), 1000);
    for (int p = 0; p < 4; ++p) EXPECT_STREQ(host.store[p].name, ("2 " + std::to_string(p)).c_str());
    EXPECT_STREQ(host.store[4].name, "2 4");
    // 1000 - 4 * 204 = 184 bytes of program 4: its name and the first 40 parameters.
    EXPECT_EQ(host.store[4].params[39], 2 * 10000.0f + 4 + 39 / 100.0f);
    // Parameter 40 begins at byte 4 * 204 + 24 + 40 * 4 = 1000, the first byte not taken, so it
    // keeps the old 10004.40 while parameter 39 already has the new 20004.39.
    EXPECT_EQ(host.store[4].params[40], 1 * 10000.0f + 4 + 40 / 100.0f);
    EXPECT_STREQ(host.store[5].name, "1 5");
}

TEST_F(ProgramFiles, ProgramChunkReplacesTheCurrentProgram) {
    fileOperations = false;
    host.current = 70;
    const auto incoming = distinctImage(2, 2);  // 408 bytes
    const auto before = host.image();
    // Of the 300 bytes offered, the 96 beyond one record are ignored and must not spill into
    // program 71.
    EXPECT_EQ(setChunk(host, incoming.data(), 300, true), 204);
    EXPECT_EQ(recordBytes(host, 70, 1), std::vector<unsigned char>(incoming.begin(), incoming.begin() + 204));
    for (int p : {0, 69, 71})
        EXPECT_EQ(recordBytes(host, p, 1),
                  std::vector<unsigned char>(before.begin() + p * 204, before.begin() + (p + 1) * 204));
    // A program chunk selects just the current program again, without the detour over 0 and 1 that
    // a bank chunk takes.
    EXPECT_EQ(host.selections, std::vector<int>{70});
    // A null pointer takes nothing, even with a valid size beside it.
    EXPECT_EQ(setChunk(host, nullptr, 204, true), 0);
}

TEST_F(ProgramFiles, OpenBankTakesBanksAndSoundpackImagesOnly) {
    struct Case {
        std::size_t bytes;
        bool loads;
        int programsReplaced;
    };
    // The size alone decides: 1024 * 204 = 208896 is a bank and 256 * 204 = 52224 a soundpack
    // image. One byte more is refused, and so are a single patch and an empty file.
    for (const Case c : {Case{208896, true, 1024}, Case{52224, true, 256}, Case{208897, false, 0},
                         Case{52225, false, 0}, Case{204, false, 0}, Case{0, false, 0}}) {
        SCOPED_TRACE(c.bytes);
        fillDistinct(host, 1);
        host.current = 300;
        host.selections.clear();
        // 1025 records make 209100 bytes, more than the largest row, so the resize only cuts and
        // never pads with zeros.
        auto file = distinctImage(2, kProgramCount + 1);
        file.resize(c.bytes);
        writeBytes(folder.file("bank.bnk"), file);
        host.dialogAnswer = folder.file("bank.bnk");
        const auto before = host.image();

        EXPECT_EQ(openBank(host), c.loads);
        const std::size_t replaced = c.programsReplaced * sizeof(ProgramRecord);
        // For a refused file the replaced length is 0, so this comparison is empty and the next
        // one covers the whole store.
        EXPECT_TRUE(std::equal(host.bytes(), host.bytes() + replaced, file.begin()));
        EXPECT_TRUE(std::equal(host.bytes() + replaced, host.bytes() + before.size(), before.begin() + replaced));
        // A loaded bank moves the selection to program 0 by way of 1, while a refused one leaves
        // 300 current and selects nothing.
        EXPECT_EQ(host.current, c.loads ? 0 : 300);
        EXPECT_EQ(host.selections, c.loads ? (std::vector<int>{1, 0}) : std::vector<int>());
    }
    // The dialog list is not cleared between rows, so six rows mean one dialog each, refused files
    // included.
    EXPECT_EQ(host.dialogs.size(), 6u);
    EXPECT_EQ(host.dialogs[0], FileAction::kOpenBank);
}

TEST_F(ProgramFiles, OpenBankWithoutAFileChangesNothing) {
    const auto before = host.image();
    // In order: a cancelled dialog, an empty path, a file that does not exist, and a folder in
    // place of a file.
    for (const std::optional<std::string>& answer :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>(folder.file("missing.bnk")), std::optional<std::string>(folder.path())}) {
        host.dialogAnswer = answer;
        EXPECT_FALSE(openBank(host));
    }
    EXPECT_EQ(host.image(), before);
    EXPECT_TRUE(host.selections.empty());
}

TEST_F(ProgramFiles, OpenBankWithAPathAsksNoDialog) {
    writeBytes(folder.file("given.bnk"), distinctImage(3, kProgramCount));
    EXPECT_TRUE(openBank(host, folder.file("given.bnk")));
    EXPECT_TRUE(host.dialogs.empty());
    EXPECT_STREQ(host.store[1023].name, "3 1023");
    expectSuspendedOnce();
}

TEST_F(ProgramFiles, SaveBankWritesAQuarterForASoundpackName) {
    struct Case {
        const char* name;
        int firstProgram;  // -1: the whole store
    };
    // The digit picks the quarter, digit * 256, so 2 writes programs 512 to 767. Text before the
    // soundpack name does not matter, and neither do the letters of the extension, only its
    // length.
    for (const Case c :
         {Case{"VeltraneSoundpack2.bnk", 512}, Case{"VeltraneSoundpack0.bnk", 0}, Case{"MyVeltraneSoundpack3.bnk", 768},
          Case{"VeltraneSoundpack1.xyz", 256},
          // Not a quarter: a number past 3, no digit, a longer or shorter tail.
          Case{"VeltraneSoundpack4.bnk", -1}, Case{"VeltraneSoundpackX.bnk", -1}, Case{"VeltraneSoundpack2.bank", -1},
          Case{"VeltraneSoundpack2.bk", -1}, Case{"VeltraneSoundpack", -1}, Case{"bank.bnk", -1}}) {
        SCOPED_TRACE(c.name);
        host.dialogAnswer = folder.file(c.name);
        EXPECT_TRUE(saveBank(host));
        const auto written = readBytes(folder.file(c.name));
        if (c.firstProgram < 0) {
            EXPECT_EQ(written, host.image());
        } else {
            EXPECT_EQ(written, recordBytes(host, c.firstProgram, 256));
        }
    }
    EXPECT_EQ(host.dialogs.front(), FileAction::kSaveBank);
    EXPECT_EQ(readBytes(folder.file("VeltraneSoundpack2.bnk")).size(), 52224u);
}

TEST_F(ProgramFiles, SaveReplacesAnOldFileAndLeavesNoTemporary) {
    writeBytes(folder.file("old.bnk"), std::vector<unsigned char>(10, 0xAB));
    host.dialogAnswer = folder.file("old.bnk");
    EXPECT_TRUE(saveBank(host));
    EXPECT_EQ(readBytes(folder.file("old.bnk")), host.image());
    EXPECT_EQ(folder.names(), std::vector<std::string>{"old.bnk"});
}

TEST_F(ProgramFiles, FailedSavesAnswerFalseAndKeepWhatWasThere) {
    // A folder that is not empty stands where the file should go, so the save cannot replace it.
    // The file inside shows that the folder was not cleared to make room.
    std::filesystem::create_directory(folder.file("taken"));
    writeBytes(folder.file("taken/inside"), {1, 2, 3});
    for (const std::optional<std::string>& answer : {std::optional<std::string>(), std::optional<std::string>(""),
                                                     std::optional<std::string>(folder.file("no-such-folder/bank.bnk")),
                                                     std::optional<std::string>(folder.file("taken"))}) {
        host.dialogAnswer = answer;
        EXPECT_FALSE(saveBank(host));
        EXPECT_FALSE(savePatch(host));
    }
    EXPECT_EQ(readBytes(folder.file("taken/inside")), (std::vector<unsigned char>{1, 2, 3}));
    EXPECT_EQ(folder.names(), std::vector<std::string>{"taken"});
}

// A file-size limit below a bank makes the write itself fail, after the
// temporary file exists: the old bank must survive it whole.
TEST_F(ProgramFiles, WriteFailureKeepsTheOldFileWhole) {
    const std::vector<unsigned char> old(52224, 0x5A);
    writeBytes(folder.file("keep.bnk"), old);
    host.dialogAnswer = folder.file("keep.bnk");

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write returns an error that saveBank can report.
    auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // The limit lies between the old file of 52224 bytes and the bank of 208896, so the write gets
    // under way and then fails. Only the soft limit is lowered, since an ordinary process may not
    // raise a lowered hard limit again.
    small.rlim_cur = 100000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked only after the limit and the signal handler are restored, so
    // they do not affect what follows.
    const bool saved_ok = saveBank(host);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(saved_ok);
    EXPECT_EQ(readBytes(folder.file("keep.bnk")), old);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"keep.bnk"});
}

TEST_F(ProgramFiles, OpenPatchReplacesTheCurrentProgramOnly) {
    host.current = 70;
    const auto patch = distinctImage(2, 1);
    writeBytes(folder.file("one.fxp"), patch);
    host.dialogAnswer = folder.file("one.fxp");
    const auto before = host.image();

    EXPECT_TRUE(openPatch(host));
    EXPECT_EQ(host.dialogs, std::vector<FileAction>{FileAction::kOpenPatch});
    EXPECT_EQ(recordBytes(host, 70, 1), patch);
    EXPECT_TRUE(std::equal(host.bytes(), host.bytes() + 70 * 204, before.begin()));
    EXPECT_TRUE(std::equal(host.bytes() + 71 * 204, host.bytes() + before.size(), before.begin() + 71 * 204));
    EXPECT_EQ(host.current, 70);
    // Opening a patch takes the same route over programs 0 and 1 as a bank chunk, although only
    // program 70 has changed.
    EXPECT_EQ(host.selections, (std::vector<int>{0, 1, 70}));
}

TEST_F(ProgramFiles, OpenPatchRefusesAnythingButOnePatch) {
    const auto before = host.image();
    // One byte short, one byte over and two whole patches are refused like an empty file: only
    // exactly 204 bytes count as a patch.
    for (std::size_t size : {0u, 203u, 205u, 408u}) {
        auto bytes = distinctImage(2, 2);
        bytes.resize(size);
        writeBytes(folder.file("odd.fxp"), bytes);
        host.dialogAnswer = folder.file("odd.fxp");
        EXPECT_FALSE(openPatch(host)) << size;
    }
    host.dialogAnswer.reset();
    EXPECT_FALSE(openPatch(host));
    EXPECT_EQ(host.image(), before);
    EXPECT_TRUE(host.selections.empty());
}

TEST_F(ProgramFiles, SavePatchWritesTheCurrentRecord) {
    host.current = 999;
    host.dialogAnswer = folder.file("p.fxp");
    EXPECT_TRUE(savePatch(host));
    EXPECT_EQ(host.dialogs, std::vector<FileAction>{FileAction::kSavePatch});
    EXPECT_EQ(readBytes(folder.file("p.fxp")), recordBytes(host, 999, 1));
}

TEST_F(ProgramFiles, BankAndPatchRoundTripByteForByte) {
    host.current = 5;
    const auto saved = host.image();
    host.dialogAnswer = folder.file("all.bnk");
    ASSERT_TRUE(saveBank(host));
    host.dialogAnswer = folder.file("five.fxp");
    ASSERT_TRUE(savePatch(host));

    // Overwriting the store with tag 7 makes sure that the bytes compared next came from the file.
    fillDistinct(host, 7);
    host.dialogAnswer = folder.file("all.bnk");
    ASSERT_TRUE(openBank(host));
    EXPECT_EQ(host.image(), saved);

    fillDistinct(host, 7);
    // Opening the bank left program 0 current, so 5 must be chosen again before the patch is
    // loaded into it.
    host.current = 5;
    host.dialogAnswer = folder.file("five.fxp");
    ASSERT_TRUE(openPatch(host));
    EXPECT_EQ(recordBytes(host, 5, 1), std::vector<unsigned char>(saved.begin() + 5 * 204, saved.begin() + 6 * 204));
    // Two saves and two opens suspend once each.
    EXPECT_EQ(host.suspends, 4);
}

}  // namespace
}  // namespace veltrane::test
