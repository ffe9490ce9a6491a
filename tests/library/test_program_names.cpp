/*
 * Checks how a program gets its name: an effect word, a blank and a part of the sound set's
 * display name, with a number added when the name is already taken. The word and the stem are
 * first tested alone, then together through a host whose display names the test supplies. The
 * remaining tests cover the 24 byte name field, both when names are cut to fit and when a stored
 * name has no closing zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "library/program_names.h"
#include "test_program_files_host.h"

namespace veltrane::test {
namespace {

TEST(EffectWord, EachEffectTypeRangeHasItsWord) {
    struct Case {
        float effType;
        const char* word;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Whole types from 29 to 46 give XFade, from 50 to 76 Sub, and large ones Dist. Values between
    // two whole types, such as 10.5, fall through to Sonic, as do negative numbers and NaN, which
    // compares false with everything.
    for (const Case c :
         {Case{0, "Reso"},   Case{11, "Reso"},    Case{18, "Reso"},     Case{27, "Reso"},     Case{28, "Reso"},
          Case{1, "Flange"}, Case{19, "Flange"},  Case{26, "Flange"},   Case{2, "FBank"},     Case{5, "FBank"},
          Case{8, "FBank"},  Case{9, "FBank"},    Case{6, "Bandp"},     Case{7, "Bandp"},     Case{10, "Reverb"},
          Case{29, "XFade"}, Case{46, "XFade"},   Case{47, "Sub"},      Case{50, "Sub"},      Case{76, "Sub"},
          Case{48, "Amp"},   Case{77, "Dist"},    Case{132, "Dist"},    Case{1e9f, "Dist"},   Case{49, "Sonic"},
          Case{-1, "Sonic"}, Case{0.5f, "Sonic"}, Case{10.5f, "Sonic"}, Case{76.5f, "Sonic"}, Case{nan, "Sonic"}}) {
        EXPECT_EQ(effectWord(c.effType), c.word) << c.effType;
    }
}

TEST(NameStem, EvenProgramsTakeTheFirstWordOddOnesTheRest) {
    struct Case {
        int program;
        const char* display;
        const char* stem;
    };
    // The cut comes before the first capital after the opening letter, so ABc gives A and Bc, and
    // later capitals do not matter. With no such capital, both programs of a pair take the whole
    // name.
    for (const Case c :
         {Case{0, "DarkPad", "Dark"}, Case{1, "DarkPad", "Pad"}, Case{2, "SoftBrassEns", "Soft"},
          Case{3, "SoftBrassEns", "BrassEns"}, Case{0, "Strings", "Strings"}, Case{1, "Strings", "Strings"},
          Case{0, "ABc", "A"}, Case{1, "ABc", "Bc"}, Case{1, "", ""}, Case{0, "lowerCase", "lower"}}) {
        EXPECT_EQ(nameStem(c.program, c.display), c.stem) << c.program << " " << c.display;
    }
}

class ProgramNames : public ::testing::Test {
protected:
    // This sets only the two parameters a name is made from; the name itself changes when a naming
    // function runs.
    void use(int program, float effType, int set) {
        host.store[program].params[kEffType] = effType;
        host.store[program].params[kMultisample] = static_cast<float>(set);
    }
    std::string name(int program) const { return std::string(programName(host.store[program])); }

    FakeProgramStoreHost host;
};

TEST_F(ProgramNames, PairsSplitARunTogetherName) {
    host.displayNames[4] = "DarkPad";
    use(0, 0, 4);
    use(1, 0, 4);
    makeProgramName(host, 0);
    makeProgramName(host, 1);
    EXPECT_EQ(name(0), "Reso Dark");
    EXPECT_EQ(name(1), "Reso Pad");
}

TEST_F(ProgramNames, RepeatedNamesAreNumberedFromTwo) {
    host.displayNames[3] = "WarmStrings";
    host.displayNames[8] = "Choir";
    // Each program gets set 8 first, then three are moved to set 3. That leaves 1024 - 3 = 1021
    // programs called Sonic Choir, since Choir has no second capital to split at, and so the last
    // one is numbered 1021.
    for (int p = 0; p < kProgramCount; ++p) use(p, 49, 8);
    for (int p : {0, 2, 4}) use(p, 10, 3);
    changeProgramNames(host);
    EXPECT_EQ(name(0), "Reverb Warm");
    EXPECT_EQ(name(2), "Reverb Warm 2");
    EXPECT_EQ(name(4), "Reverb Warm 3");
    EXPECT_EQ(name(1), "Sonic Choir");
    EXPECT_EQ(name(3), "Sonic Choir 2");
    EXPECT_EQ(name(1023), "Sonic Choir 1021");
}

TEST_F(ProgramNames, LongNamesAreCutTo23Characters) {
    host.displayNames[1] = "Supercalifragilistic";  // "Reverb " + 20 = 27 characters
    host.displayNames[2] = "Fifteenletterss";       // "Reverb " + 15 = 22: " 2" is cut to " "
    use(0, 10, 1);
    use(2, 10, 2);
    use(4, 10, 2);
    // The order matters: program 2 gets its name first and keeps it plain, so it is program 4 that
    // finds it taken.
    for (int p : {0, 2, 4}) makeProgramName(host, p);
    EXPECT_EQ(name(0), "Reverb Supercalifragili");
    EXPECT_EQ(name(2), "Reverb Fifteenletterss");
    EXPECT_EQ(name(4), "Reverb Fifteenletterss ");
    EXPECT_EQ(host.store[4].name[23], '\0');
}

TEST_F(ProgramNames, SetsWithoutADisplayNameGiveTheWordAndABlank) {
    struct Case {
        float set;
        int asked;  // the set number handed to setDisplayName
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The set number is cut towards zero, so -3.7 asks for -3. NaN and 1e20 have no int value and
    // a plain conversion would be undefined, so they ask for -1.
    for (const Case c : {Case{500.7f, 500}, Case{-3.7f, -3}, Case{7.9f, 7}, Case{nan, -1}, Case{1e20f, -1}}) {
        SCOPED_TRACE(c.set);
        host.askedSets.clear();
        host.store[6].params[kMultisample] = c.set;
        host.store[6].params[kEffType] = 48;
        makeProgramName(host, 6);
        EXPECT_EQ(host.askedSets, std::vector<int>{c.asked});
        // The blank stays although nothing follows it. From the second row on, the program already
        // bears this name, and its own old name does not count as a repeat.
        EXPECT_EQ(name(6), "Amp ");
    }
}

// Names arrive unchecked from files and chunks: one that fills its 24 bytes with
// no zero must not run on into the parameters after it.
TEST_F(ProgramNames, NamesAreReadWithinTheirTwentyFourBytes) {
    ProgramRecord& unterminated = host.store[0];
    std::memcpy(unterminated.name, "xxxxxxxxxxxxxxxxxxxxReso", 24);
    // These bytes directly follow the name, so a read that ran on would see the x's and then Reso
    // Dark, ending in the very name that program 2 is about to get.
    std::memcpy(&unterminated.params[0], " Dar", 4);
    std::memcpy(&unterminated.params[1], "k\0\0\0", 4);
    EXPECT_EQ(programName(unterminated), "xxxxxxxxxxxxxxxxxxxxReso");

    host.displayNames[4] = "DarkPad";
    use(2, 0, 4);
    makeProgramName(host, 2);
    EXPECT_EQ(name(2), "Reso Dark");  // "Reso Dark 2" would mean the name was read past 24 bytes
}

TEST(ProgramNameText, StoringKeepsAtMost23CharactersAndAZero) {
    ProgramRecord record;
    // Filling the record with a nonzero byte shows which bytes the store call really writes.
    std::memset(&record, 0x7F, sizeof record);
    storeProgramName(record, "abcdefghijklmnopqrstuvwxyz0123");
    EXPECT_EQ(programName(record), "abcdefghijklmnopqrstuvw");
    storeProgramName(record, "ab");
    EXPECT_EQ(programName(record), "ab");
    // The rest of the field is cleared, not just ended with one zero, so nothing of the longer
    // name before it remains.
    for (int i = 2; i < 24; ++i) EXPECT_EQ(record.name[i], '\0');
    // The first parameter still has its fill, so even the name that was too long did not write
    // past the field.
    EXPECT_EQ(std::memcmp(&record.params[0], "\x7F\x7F\x7F\x7F", 4), 0);
}

}  // namespace
}  // namespace veltrane::test
