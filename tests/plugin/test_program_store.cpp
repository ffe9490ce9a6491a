/*
 * Covers the store of 1024 programs: their names as the host reads and writes them, and what
 * selecting a program does. A selection moves the current index, copies part of the program into
 * the live values, ends the voices and leaves requests for a reset and a reload, which later
 * blocks carry out. Edits go straight into the selected program, so no separate save step is
 * needed.
 */
#include <cstring>
#include <string>

#include "support/plugin_fixture.h"

namespace veltrane::testing {
namespace {

class ProgramStore : public PluginFixture {
protected:
    std::string indexedName(VstInt32 index) {
        char text[64] = {};
        EXPECT_TRUE(host->getProgramNameIndexed(0, index, text));
        return text;
    }
};

TEST_F(ProgramStore, WithoutSoundpacksEveryProgramHasItsDefaultName) {
    EXPECT_EQ(indexedName(0), "Veltrane 1");
    // Indices count from 0 and default names from 1, so the last program, 1023, is number 1024.
    EXPECT_EQ(indexedName(1023), "Veltrane 1024");
    for (const ProgramRecord& record : plugin->programs()) {
        EXPECT_EQ(record.params[kPatchSelect], 0.0f);
        EXPECT_EQ(record.params[kGroupSelect], 0.0f);
        EXPECT_EQ(record.params[kChangeName], 0.0f);
    }
}

TEST_F(ProgramStore, IndexedNamesOutsideTheStoreWriteNothing) {
    for (VstInt32 index : {-1, 1024, 5000}) {
        char text[32] = "untouched";
        EXPECT_FALSE(host->getProgramNameIndexed(0, index, text)) << index;
        EXPECT_STREQ(text, "untouched");
    }
    char text[32] = {};
    EXPECT_TRUE(host->getProgramNameIndexed(-1, 5, text)) << "whatever the category";
    EXPECT_STREQ(text, "Veltrane 6");
}

TEST_F(ProgramStore, NamesAreCutAt23Characters) {
    char longName[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcd";  // 30 characters
    host->setProgramName(longName);
    char text[64];
    std::memset(text, 'x', sizeof text);
    host->getProgramName(text);
    EXPECT_STREQ(text, "ABCDEFGHIJKLMNOPQRSTUVW");
    // 23 characters fill bytes 0 to 22 and the terminator byte 23, so byte 24 is the first that
    // must keep its fill.
    EXPECT_EQ(text[24], 'x') << "24 bytes written at most";

    // A host's text without a terminator is read no further than 23 characters.
    char unterminated[23];
    // The array holds exactly 23 bytes, so looking for a terminator beyond them would read past
    // its end.
    std::memset(unterminated, 'q', sizeof unterminated);
    host->setProgramName(unterminated);
    host->getProgramName(text);
    EXPECT_EQ(std::string(text), std::string(23, 'q'));
}

TEST_F(ProgramStore, ARecordNameWithoutTerminatorIsReadWithinItsBytes) {
    std::memset(plugin->programs()[9].name, 'n', sizeof plugin->programs()[9].name);  // as a bank image may hold
    char text[64];
    std::memset(text, 'x', sizeof text);
    ASSERT_TRUE(host->getProgramNameIndexed(0, 9, text));
    EXPECT_EQ(std::string(text), std::string(23, 'n'));
    EXPECT_EQ(text[24], 'x');
}

TEST_F(ProgramStore, SelectingAppliesParameters9To44AndKeeps0To8) {
    // Each slot gets its own value, 0.01 to 0.45, so a value applied at the wrong index shows up.
    for (int i = 0; i < kProgramParamCount; ++i) plugin->programs()[130].params[i] = 0.01f * static_cast<float>(i + 1);
    for (int i = 0; i < 9; ++i) plugin->setParameter(i, 0.9f);
    plugin->setProgram(130);
    EXPECT_EQ(plugin->currentProgram(), 130);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(internals(*plugin).liveParams[i], 0.9f) << "param " << i;
    for (int i = 9; i < kProgramParamCount; ++i)
        EXPECT_EQ(internals(*plugin).liveParams[i], 0.01f * static_cast<float>(i + 1)) << "param " << i;
    // The engine's pointer moves to the whole new program, so parameters 0 to 8 differ between the
    // two sources: 0.01 to 0.09 through this pointer, 0.9 in the live copy.
    EXPECT_EQ(internals(*plugin).ctx.programParams.load(), plugin->programs()[130].params);
    // With 64 programs to a group, 130 = 2 * 64 + 2.
    EXPECT_EQ(plugin->currentProgram() / kProgramsPerGroup, 2);
    EXPECT_EQ(plugin->currentProgram() % kProgramsPerGroup, 2);
}

TEST_F(ProgramStore, EditsAreStoredInTheProgramAtOnce) {
    plugin->setParameter(kSustain, 0.3f);
    plugin->setProgram(5);
    // Program 5 was never edited, so its own 0.0 replaces the 0.3 in the live copy.
    EXPECT_EQ(plugin->getParameter(kSustain), 0.0f);
    plugin->setProgram(0);
    EXPECT_EQ(plugin->getParameter(kSustain), 0.3f);
    EXPECT_EQ(plugin->programs()[0].params[kSustain], 0.3f);
}

TEST_F(ProgramStore, SelectionEndsVoicesRequestsAResetAndAReload) {
    warmUp();
    // A value the selection has to overwrite, so the 2 below cannot be left over from before.
    internals(*plugin).sampleSetLoadDelay.store(-4);
    plugin->setProgram(77);
    EXPECT_EQ(stages->notesOff.load(), 1);
    EXPECT_EQ(internals(*plugin).loadedSampleSet.load(), kSampleSetReloadRequested);
    EXPECT_EQ(internals(*plugin).sampleSetLoadDelay.load(), 2);
    EXPECT_EQ(stages->resets, 0) << "left to the audio thread";
    renderReplacing(64);
    EXPECT_EQ(stages->resets, 1);
}

TEST_F(ProgramStore, NumbersOutsideTheStoreChangeNothing) {
    warmUp();
    plugin->setProgram(12);
    renderReplacing(64);
    renderReplacing(64);
    // The valid selection of 12 has already ended voices once, so the count is compared with this
    // value and not with zero.
    const int notesOff = stages->notesOff.load();
    for (VstInt32 program : {-1, 1024, 1 << 30}) {
        plugin->setProgram(program);
        EXPECT_EQ(plugin->currentProgram(), 12);
        // Still the set loaded for program 12; an accepted selection would have put the reload
        // request here.
        EXPECT_EQ(internals(*plugin).loadedSampleSet.load(), 0);
        EXPECT_EQ(stages->notesOff.load(), notesOff);
    }
}

}  // namespace
}  // namespace veltrane::testing
