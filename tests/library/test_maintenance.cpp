/*
 * Checks the maintenance commands that work on the whole program store: counting the users of a
 * sample set, renaming programs, and moving programs with soundpack sets into the quarter of 256
 * programs their set belongs to. Some tests call these functions directly. Others go through
 * openBank, where a command word typed as the file name in the dialog runs the command in place of
 * loading a bank. The fixtures give every program base set 3, so a test changes a few programs and
 * can tell what moved. Random draws are passed in as a function, which lets a script decide where
 * a program lands.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "library/maintenance.h"
#include "library/program_files.h"
#include "library/program_names.h"
#include "test_program_files_host.h"

namespace veltrane::test {
namespace {

// Draws from a script, then from its last value again and again; counts the draws.
struct ScriptedDraws {
    std::deque<int> script;
    int last = 0;
    int made = 0;
    DrawSource source() {
        // The function captures this object by pointer, so the object must outlive it and stay
        // where it is.
        return [this] {
            ++made;
            if (!script.empty()) {
                last = script.front();
                script.pop_front();
            }
            return last;
        };
    }
};

class Maintenance : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to run before the loop, which then overrides two parameters; the records still
        // differ, for example in their names.
        fillDistinct(host, 1);
        for (auto& record : host.store) {
            record.params[kMultisample] = 3;  // a base set everywhere
            record.params[kEffType] = 0;
        }
        host.folder = folder.path();
    }
    float setOf(int program) const { return host.store[program].params[kMultisample]; }

    FakeProgramStoreHost host;
    TempFolder folder;
};

// A group has 64 programs: program 130 is 2 * 64 + 2 and is written as group 2, position 2.
TEST_F(Maintenance, CountWritesGroupAndPositionOfEveryUser) {
    host.store[7].params[kMultisample] = 7;
    host.store[130].params[kMultisample] = 7;
    host.store[131].params[kMultisample] = 7.5f;  // compared as a real: not set 7
    ASSERT_TRUE(countSetUse(host, 7, folder.file("count.txt")));
    EXPECT_EQ(readText(folder.file("count.txt")), "G: 0\nP: 7\n\nG: 2\nP: 2\n\n");

    // A count without users still succeeds and replaces the earlier file with an empty one.
    ASSERT_TRUE(countSetUse(host, 99, folder.file("count.txt")));
    EXPECT_EQ(readText(folder.file("count.txt")), "");
    EXPECT_FALSE(countSetUse(host, 7, folder.file("missing/count.txt")));
    EXPECT_FALSE(countSetUse(host, 7, ""));
}

TEST(CountedSet, TheNumberAfterTheWordReadsAsAtoiReadsIt) {
    struct Case {
        const char* path;
        int set;
    };
    // The first occurrence of the word decides, even inside a folder name. Without digits after it
    // the set is 0, and numbers too large for an int stop at its limits.
    for (const Case c :
         {Case{"/b/countwaveforms12", 12}, Case{"/b/countwaveforms", 0}, Case{"/b/countwaveforms.bnk", 0},
          Case{"/b/countwaveforms 3x", 3}, Case{"/b/countwaveforms-4", -4}, Case{"/b/countwaveforms+5", 5},
          Case{"/countwaveforms5/countwaveforms6", 5}, Case{"/b/countwaveforms99999999999999999999", INT_MAX},
          Case{"/b/countwaveforms-99999999999999999999", INT_MIN}}) {
        EXPECT_EQ(countedSetOfPath(c.path), c.set) << c.path;
    }
}

// HOME points at the test's folder, where the count's file then goes.
class MaintenanceThroughOpenBank : public Maintenance {
protected:
    void SetUp() override {
        Maintenance::SetUp();
        // Copies the value, because the setenv below may invalidate the pointer from getenv. An
        // unset HOME leaves savedHome empty, and TearDown then unsets it again instead of setting
        // it to "".
        if (const char* home = std::getenv("HOME")) savedHome = home;
        setenv("HOME", folder.path().c_str(), 1);
    }
    void TearDown() override {
        if (savedHome)
            setenv("HOME", savedHome->c_str(), 1);
        else
            unsetenv("HOME");
        // Checked after every test of this fixture: each suspend of the host needs its resume,
        // also when a command runs in place of a load.
        EXPECT_EQ(host.suspends, host.resumes);
        EXPECT_TRUE(host.selections.empty()) << "commands select no program";
    }
    std::optional<std::string> savedHome;
};

TEST_F(MaintenanceThroughOpenBank, TypedCountCommandWritesTheFileAndLoadsNothing) {
    EXPECT_EQ(setCountOutputPath(), folder.file("vtOccurences.txt"));
    host.store[7].params[kMultisample] = 7;
    host.store[130].params[kMultisample] = 7;
    // Taken after the two edits above, so an equal image later proves that the command changed no
    // program.
    const auto before = host.image();
    host.dialogAnswer = folder.file("countwaveforms7");
    EXPECT_FALSE(openBank(host));
    EXPECT_EQ(readText(folder.file("vtOccurences.txt")), "G: 0\nP: 7\n\nG: 2\nP: 2\n\n");
    EXPECT_EQ(host.image(), before);
}

// All programs use set 3, so their names all draw on "DarkPad". Program 0 takes "Dark", program 1
// "Pad", and program 2 comes back to "Dark" and gets the number 2 to stay distinct.
TEST_F(MaintenanceThroughOpenBank, TypedNamesCommandRenamesEveryProgram) {
    host.displayNames[3] = "DarkPad";
    host.dialogAnswer = folder.file("changepatchnames");
    EXPECT_FALSE(openBank(host));
    EXPECT_EQ(programName(host.store[0]), "Reso Dark");  // EffType 0 in every program
    EXPECT_EQ(programName(host.store[1]), "Reso Pad");
    EXPECT_EQ(programName(host.store[2]), "Reso Dark 2");
}

TEST_F(MaintenanceThroughOpenBank, OnlyTheFirstCommandInOrderRuns) {
    host.store[10].params[kMultisample] = 60;
    // The word order in the typed name does not matter. Program 10 loses its misplaced set 60,
    // which shows that the placement check ran, and the absent count file shows that the count did
    // not.
    host.dialogAnswer = folder.file("countwaveforms3checkwaveforms");
    EXPECT_FALSE(openBank(host));
    EXPECT_EQ(setOf(10), 3.0f) << "checkwaveforms comes before countwaveforms";
    EXPECT_FALSE(std::filesystem::exists(folder.file("vtOccurences.txt")));

    host.store[20].params[kMultisample] = 60;
    host.displayNames[3] = "Pad";
    host.dialogAnswer = folder.file("checkwaveforms-changepatchnames");
    EXPECT_FALSE(openBank(host));
    EXPECT_EQ(setOf(20), 60.0f) << "changepatchnames comes first";
    EXPECT_EQ(programName(host.store[0]), "Reso Pad");
}

TEST_F(MaintenanceThroughOpenBank, CommandWordsAreCaseSensitive) {
    const auto before = host.image();
    for (const char* path : {"CountWaveforms7", "ChangePatchNames", "CHECKWAVEFORMS"}) {
        EXPECT_FALSE(runMaintenanceCommand(host, folder.file(path))) << path;
    }
    EXPECT_EQ(host.image(), before);
    EXPECT_FALSE(std::filesystem::exists(folder.file("vtOccurences.txt")));
}

TEST_F(Maintenance, MisplacedProgramMovesOntoABaseSetProgramOfItsQuarter) {
    host.store[10].params[kMultisample] = 60;  // soundpack 1
    host.store[256].params[kMultisample] = 65;
    // Copied beforehand, as the placement exchanges records inside the store.
    const ProgramRecord moving = host.store[10];
    ScriptedDraws draws{{0, 32767}};  // 256 uses a soundpack set: drawn again, then 256 + 254
    checkSetPlacement(host, draws.source());
    EXPECT_EQ(draws.made, 2);
    EXPECT_EQ(std::memcmp(&host.store[510], &moving, sizeof moving), 0);
    // The record that stood at 510 is now at 10, so the move is an exchange and no program is
    // lost.
    EXPECT_STREQ(host.store[10].name, "1 510");
    EXPECT_EQ(setOf(10), 3.0f);
    EXPECT_EQ(setOf(256), 65.0f);
}

TEST_F(Maintenance, EverySoundpackSetGoesToItsOwnQuarter) {
    host.store[10].params[kMultisample] = 57;    // soundpack 1, from quarter 0
    host.store[300].params[kMultisample] = 100;  // soundpack 2, from quarter 1
    host.store[900].params[kMultisample] = 120;  // soundpack 3, already home
    host.store[20].params[kMultisample] = 56;    // a base set stays
    // The draws must lie in 0 to 32767, the range that is scaled to a position in the quarter. The
    // checks below hold wherever in its quarter a program lands.
    checkSetPlacement(host, [] { return std::rand() % 32768; });
    int inPlace[4] = {};
    for (int p = 0; p < kProgramCount; ++p) {
        const float set = setOf(p);
        if (set == 57) {
            EXPECT_EQ(p / 256, 1) << p;
        }
        if (set == 100) {
            EXPECT_EQ(p / 256, 2) << p;
        }
        if (set == 3) ++inPlace[p / 256];
    }
    EXPECT_EQ(setOf(900), 120.0f);
    EXPECT_EQ(setOf(20), 56.0f);
    EXPECT_EQ(inPlace[0], 255);  // all of quarter 0 but program 20; 10 took a base-set program
    EXPECT_EQ(setOf(10), 3.0f);
    EXPECT_EQ(setOf(300), 3.0f);
}

// The last program of a quarter is never drawn, and a quarter with nothing to
// draw leaves the program where it is instead of drawing for ever.
TEST_F(Maintenance, PlacementDrawIsBounded) {
    // Fills quarter 1 with a set that is at home there, leaving 511 as its one base-set program.
    // Even the highest draw, 32767, reaches just 256 + 254 = 510, so 511 is out of reach and no
    // draw is made.
    for (int p = 256; p < 512; ++p) host.store[p].params[kMultisample] = 70;
    host.store[511].params[kMultisample] = 3;
    host.store[10].params[kMultisample] = 60;
    ScriptedDraws none{{32767}};
    checkSetPlacement(host, none.source());
    EXPECT_EQ(setOf(10), 60.0f);
    EXPECT_EQ(setOf(511), 3.0f);
    EXPECT_EQ(none.made, 0);

    // One drawable program, at 256 + 254, that the draws keep missing.
    host.store[510].params[kMultisample] = 3;
    // Each draw of 0 picks program 256, which uses set 70 and is refused. Program 10 is the one
    // misplaced program, so the number of draws equals the limit for a single program.
    ScriptedDraws missing{{0}};
    checkSetPlacement(host, missing.source());
    EXPECT_EQ(setOf(10), 60.0f);
    EXPECT_EQ(missing.made, kPlacementDrawLimit);
}

TEST_F(Maintenance, SwapExchangesNamesAndParameters) {
    // Both records are copied before the swap, since afterwards neither original is left in its
    // place to compare with.
    const ProgramRecord a = host.store[3];
    const ProgramRecord b = host.store[700];
    swapPrograms(host, 3, 700);
    EXPECT_EQ(std::memcmp(&host.store[3], &b, sizeof b), 0);
    EXPECT_EQ(std::memcmp(&host.store[700], &a, sizeof a), 0);
}

}  // namespace
}  // namespace veltrane::test
