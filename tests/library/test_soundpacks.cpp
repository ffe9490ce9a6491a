/*
 * Loads soundpack files from a temporary folder into a fake program store and compares the store
 * byte by byte with images built for the purpose. loadSoundpacks fills the store from its start
 * with whichever packs are present, while loadSoundpack puts one pack at a given program. Each
 * image carries a tag in its program names, so a test can tell which pack wrote a program or that
 * nothing did. The fixture's host also records suspends, resumes and selections, which show how a
 * load treats the running plug-in.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "library/soundpacks.h"
#include "test_program_files_host.h"

namespace veltrane::test {
namespace {

class Soundpacks : public ::testing::Test {
protected:
    void SetUp() override {
        // Tag 9 lies outside the tags 1 to 4 that writePack gives packs 0 to 3, so an untouched
        // program is recognisable.
        fillDistinct(host, 9);  // the store's contents before start-up
        host.folder = folder.path();
    }
    // Runs after failed loads too: whatever path a load takes, each suspend needs its resume, and
    // no program may be selected in between.
    void TearDown() override {
        EXPECT_EQ(host.suspends, host.resumes);
        EXPECT_FALSE(host.selectedWhileRunning);
    }
    // Soundpack n's programs carry the tag n + 1, so a quarter shows which pack filled it.
    void writePack(int n, int programs = 256) {
        writeBytes(folder.file("VeltraneSoundpack" + std::to_string(n) + ".bnk"), distinctImage(n + 1, programs));
    }
    std::vector<unsigned char> initial() const { return distinctImage(9, kProgramCount); }

    FakeProgramStoreHost host;
    TempFolder folder;
};

TEST_F(Soundpacks, PresentSoundpacksFillTheQuartersInOrderWithoutGaps) {
    struct Case {
        std::set<int> present;
        bool ok;
        std::vector<int> quarters;  // which soundpack fills quarter 0, 1, ...; the rest keep their contents
    };
    // Pack 0 is required: with 1, 2 and 3 present but not 0, nothing is loaded. Otherwise gaps
    // close up, so {0, 3} puts pack 3 in quarter 1, programs 256 to 511.
    const Case cases[] = {
        {{0, 2}, true, {0, 2}}, {{0, 1, 2, 3}, true, {0, 1, 2, 3}},
        {{0, 3}, true, {0, 3}}, {{0}, true, {0}},
        {{1, 2, 3}, false, {}}, {{}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.present));
        TempFolder packs;
        host.folder = packs.path();
        fillDistinct(host, 9);
        for (int n : c.present)
            writeBytes(packs.file("VeltraneSoundpack" + std::to_string(n) + ".bnk"), distinctImage(n + 1, 256));

        EXPECT_EQ(loadSoundpacks(host), c.ok);
        const auto before = initial();
        for (int q = 0; q < 4; ++q) {
            SCOPED_TRACE(q);
            const auto quarter = recordBytes(host, q * 256, 256);
            if (q < static_cast<int>(c.quarters.size())) {
                EXPECT_EQ(quarter, distinctImage(c.quarters[q] + 1, 256));
            } else {
                // 52224 bytes is one quarter: 256 records of 204 bytes.
                EXPECT_TRUE(std::equal(quarter.begin(), quarter.end(), before.begin() + q * 52224));
            }
        }
        // Each load selects 1 then 0; a failed start selects nothing.
        EXPECT_EQ(host.selections.size(), 2 * c.quarters.size());
        // The host is shared by all the cases, so its list must be emptied or the next count would
        // include these.
        host.selections.clear();
    }
}

TEST_F(Soundpacks, ZeroAndTwoPresentPutSoundpackTwoInProgramsFrom256) {
    writePack(0);
    writePack(2);
    ASSERT_TRUE(loadSoundpacks(host));
    // A name is the tag, then the record's index in its own image: "3 0" is the first program of
    // pack 2, and "9 512" is still the initial content.
    EXPECT_STREQ(host.store[256].name, "3 0");
    EXPECT_STREQ(host.store[511].name, "3 255");
    EXPECT_STREQ(host.store[512].name, "9 512");
    EXPECT_EQ(host.suspends, 2);  // one load per soundpack
}

TEST_F(Soundpacks, LoadSoundpackTakesAShortFileAsFarAsItGoes) {
    auto bytes = distinctImage(5, 256);
    // 1000 bytes end inside a record: four whole ones take 816, and 184 are left for the fifth.
    // The copy keeps that partial record too.
    bytes.resize(1000);
    writeBytes(folder.file("VeltraneSoundpack1.bnk"), bytes);
    const auto before = host.image();

    EXPECT_TRUE(loadSoundpack(host, 1, 256));
    const std::size_t start = 256 * sizeof(ProgramRecord);
    EXPECT_TRUE(std::equal(host.bytes() + start, host.bytes() + start + 1000, bytes.begin()));
    EXPECT_TRUE(std::equal(host.bytes() + start + 1000, host.bytes() + before.size(), before.begin() + start + 1000));
    EXPECT_TRUE(std::equal(host.bytes(), host.bytes() + start, before.begin()));
    EXPECT_EQ(host.selections, (std::vector<int>{1, 0}));
}

TEST_F(Soundpacks, LoadSoundpackNeverWritesPastTheStore) {
    writePack(0);
    // From program 900 only 124 places remain, so the pack's programs 0 to 123 fit and the rest
    // are dropped. A start of 1024 or -1 is refused outright.
    EXPECT_TRUE(loadSoundpack(host, 0, 900));
    EXPECT_STREQ(host.store[900].name, "1 0");
    EXPECT_STREQ(host.store[1023].name, "1 123");
    EXPECT_FALSE(loadSoundpack(host, 0, 1024));
    EXPECT_FALSE(loadSoundpack(host, 0, -1));
}

TEST_F(Soundpacks, MissingSoundpackLoadsNothing) {
    const auto before = host.image();
    EXPECT_FALSE(loadSoundpack(host, 1, 0));
    EXPECT_EQ(host.image(), before);
    EXPECT_TRUE(host.selections.empty());
    // The host is suspended even when the file turns out to be missing, though nothing is
    // selected.
    EXPECT_EQ(host.suspends, 1);
}

TEST_F(Soundpacks, PresenceNeedsAKnownFolderAndANumberFrom0To3) {
    writePack(3);
    EXPECT_TRUE(soundpackPresent(host, 3));
    EXPECT_TRUE(soundpackPresent(folder.path(), 3));
    EXPECT_FALSE(soundpackPresent(host, 2));
    EXPECT_FALSE(soundpackPresent(host, 4));
    EXPECT_FALSE(soundpackPresent(host, -1));
    EXPECT_FALSE(soundpackPresent(std::string(), 3));
    EXPECT_EQ(soundpackPath(folder.path(), 3), folder.file("VeltraneSoundpack3.bnk"));
    EXPECT_EQ(soundpackPath(std::string(), 0), "");
}

TEST(SoundpackSets, RangesAssignEachSetToItsSoundpack) {
    struct Case {
        float set;
        int soundpack;
    };
    // Both ends of a range belong to it. 56.5 and 71.5 fall between two ranges and so count as
    // soundpack 0, as do values below or above them all.
    for (const Case c : {Case{0, 0}, Case{56, 0}, Case{56.5f, 0}, Case{57, 1}, Case{71, 1}, Case{71.5f, 0}, Case{72, 2},
                         Case{81, 2}, Case{82, 3}, Case{90, 3}, Case{91, 1}, Case{99, 1}, Case{100, 2}, Case{110, 2},
                         Case{111, 3}, Case{120, 3}, Case{121, 0}, Case{-60, 0}}) {
        EXPECT_EQ(soundpackOfSetValue(c.set), c.soundpack) << c.set;
    }
}

}  // namespace
}  // namespace veltrane::test
