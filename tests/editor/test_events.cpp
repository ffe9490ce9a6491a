// What the user's controls do: each change reaches the plug-in as automation,
// and the action controls run their steps in order when the change comes back.

#include <gtest/gtest.h>

#include "fake_plugin.h"

using namespace veltrane;
using editortest::FakePlugin;
using editortest::inOrder;

namespace {

// Every test works on a fake plug-in whose window is open. A mouse or key event injected into the
// window reaches a control, the resulting change is recorded in plugin->automated, and the steps
// run on its behalf are written as lines to a log that takeLog() hands over and empties.
class Events : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so no program, parameter or log line carries
    // over from one test to the next; cases looped inside one test do share it.
    FakePlugin* plugin = new FakePlugin();
    void TearDown() override { delete plugin; }
    SynthEditor& editor() { return *plugin->synthEditor; }
    // Opens on `program`, with the group menu showing its group.
    void openOn(int program) {
        // The program and the group value go in before openWindow(), because the menus are filled
        // and positioned while the window is being built.
        plugin->setCurrentProgram(program);
        // Integer division gives the group: program 130 is in group 2, program 1023 in group 15.
        plugin->liveParams[kGroupSelect] = static_cast<float>(program / 64);
        plugin->openWindow();
        plugin->idle();
        // Opening may log and automate things of its own; dropping both leaves a test with just
        // what its own clicks cause.
        plugin->takeLog();
        plugin->automated.clear();
    }
    // The reverse of the split in openOn: group 2 with slot 2 reads as 2 * 64 + 2 = 130.
    int shownProgram() { return editor().groupMenu->getCurrent() * 64 + editor().patchMenu->getCurrent(); }
};

TEST_F(Events, AMovedKnobBecomesAnAutomatedChangeOfItsParameter) {
    openOn(0);
    const kit::CPoint knob = plugin->centreOf(kCutoff);
    plugin->window()->injectMouseDown(knob);
    // Y grows downwards, so -50 drags up. From 0 the value becomes 50 / 200 = 0.25, which a float
    // holds exactly, so the checks can compare with EXPECT_EQ.
    plugin->window()->injectMouseMoved(knob.offset(0, -50));  // a quarter of the knob's 200-pixel travel
    plugin->window()->injectMouseUp(knob.offset(0, -50));
    plugin->idle();
    // back() on an empty vector is undefined, so the test has to stop here when nothing arrived.
    ASSERT_FALSE(plugin->automated.empty());
    EXPECT_EQ(plugin->automated.back().index, kCutoff);
    // A drag may report several values on its way, so the last one is the one that counts.
    EXPECT_EQ(plugin->automated.back().value, 0.25f);
    EXPECT_EQ(plugin->liveParams[kCutoff], 0.25f);
    // The change must reach the stored program as well as the live value; openOn(0) made program 0
    // the current one.
    EXPECT_EQ(plugin->programs[0].params[kCutoff], 0.25f);
    EXPECT_TRUE(inOrder(plugin->takeLog(), {"learnAssign 15"}));

    // Without this the drag's changes would still be counted in the size check below.
    plugin->automated.clear();
    plugin->click(kCutoff, kit::kLButton | kit::kControl);
    ASSERT_EQ(plugin->automated.size(), 1u);
    EXPECT_EQ(plugin->automated[0].value, 0.5f) << "a Control-click sets the default";
}

TEST_F(Events, ATagOutsideTheParametersNeverReachesThePlugin) {
    openOn(0);
    // The button is never added to the window, so its changes are handed to valueChanged by hand.
    // Tag 60 lies above the panel's highest tag, 52.
    kit::CKickButton stray(kit::CRect(0, 0, 5, 5), &editor(), 60, 2, nullptr);
    editor().valueChanged(nullptr, &stray);
    stray.setTag(-1);
    editor().valueChanged(nullptr, &stray);
    // A null control has no tag to read, so the editor has to test the pointer first.
    editor().valueChanged(nullptr, nullptr);
    EXPECT_TRUE(plugin->automated.empty());
    EXPECT_TRUE(plugin->takeLog().empty());
}

TEST_F(Events, TheProgramArrowsStepAndWrapAndTheMenusFollow) {
    struct Case {
        int start, tag, next;
    };
    // The first two cases wrap at the ends of the 1024 programs; the third steps inside group 1
    // and must leave the group alone.
    for (const Case c : {Case{1023, kIncPatchBtn, 0}, Case{0, kDecPatchBtn, 1023}, Case{70, kIncPatchBtn, 71}}) {
        openOn(c.start);
        plugin->click(c.tag);
        const std::vector<std::string> log = plugin->takeLog();
        // Notes are stopped and processing suspended before the engine is reset and the program
        // applied, and processing resumes only after that.
        EXPECT_TRUE(inOrder(log, {"allNotesOff", "suspend", "pause 100", "resetEngine",
                                  "applyProgram " + std::to_string(c.next), "resume"}));
        // inOrder would also accept a second selection later in the log, so the exact count is
        // checked as well.
        EXPECT_EQ(plugin->count(log, "applyProgram " + std::to_string(c.next)), 1) << "the release does nothing";
        EXPECT_EQ(plugin->currentProgram(), c.next);
        EXPECT_EQ(editor().groupMenu->getCurrent(), c.next / 64);
        EXPECT_EQ(editor().patchMenu->getCurrent(), c.next % 64);
        // The first entry proves that the list was refilled for the new group: for 1023 it is 1023
        // / 64 * 64 = 960, for 71 it is 64.
        EXPECT_EQ(editor().patchMenu->getEntry(0), "Program " + std::to_string(c.next / 64 * 64));
        // One click gives two changes, 1.0 for the press and 0.0 for the release. The menus move
        // without automating anything.
        ASSERT_EQ(plugin->automated.size(), 2u) << "the host hears of the button only";
        EXPECT_EQ(plugin->automated[0].index, c.tag);
        EXPECT_EQ(plugin->automated[0].value, 1.0f);
        EXPECT_EQ(plugin->automated[1].value, 0.0f);
        // The cases share one plug-in, so the window is closed to let the next openOn build it
        // from its own start program.
        editor().close();
    }
}

TEST_F(Events, TheMultisampleArrowsLoadTheNextSetOnThisThread) {
    struct Case {
        float start;
        int tag, next;
    };
    // There are 121 sets, 0 to 120: a step down from 0 wraps to 120 and a step up from 120 wraps
    // to 0.
    for (const Case c : {Case{0, kDecSampBtn, 120}, Case{120, kIncSampBtn, 0}, Case{7, kIncSampBtn, 8}}) {
        // Set ahead of openOn, so that the window opens with the starting set selected.
        plugin->liveParams[kMultisample] = c.start;
        openOn(3);
        plugin->click(c.tag);
        const std::string next = std::to_string(c.next);
        const std::vector<std::string> log = plugin->takeLog();
        // The whole load, from "loading" to "loaded", lies between suspend and resume, so
        // processing stays suspended while the set is exchanged.
        EXPECT_TRUE(inOrder(log, {"allNotesOff", "suspend", "loading", "pause 100", "resetEngine", "load " + next,
                                  "loaded " + next, "resume"}));
        EXPECT_EQ(plugin->count(log, "load " + next), 1);
        EXPECT_EQ(editor().sampleMenu->getCurrent(), c.next);
        EXPECT_EQ(plugin->liveParams[kMultisample], static_cast<float>(c.next));
        // openOn(3) made program 3 current, so the new set is written there as well as to the live
        // value.
        EXPECT_EQ(plugin->programs[3].params[kMultisample], static_cast<float>(c.next));
        EXPECT_EQ(plugin->loadedSampleSet, c.next);
        // The first thing the host hears of is the arrow's own tag, not the multisample parameter
        // it changes.
        EXPECT_EQ(plugin->automated.front().index, c.tag);
        editor().close();
    }
}

TEST_F(Events, TheEffectAndShapeArrowsStepWithoutAPause) {
    struct Case {
        int parameter;
        float start;
        int tag, next;
        bool resets;
    };
    // Effect types run from 0 to 132 and shapes from 0 to 13, and each row crosses one end. For
    // the shape, kDecShapeBtn steps up and kIncShapeBtn steps down, so rely on the expected values
    // rather than the names.
    const Case cases[] = {
        {kEffType, 132, kIncEffBtn, 0, true},
        {kEffType, 0, kDecEffBtn, 132, true},
        {kEffShape, 13, kDecShapeBtn, 0, false},  // 52 is the right arrow
        {kEffShape, 0, kIncShapeBtn, 13, false},  // 51 the left
    };
    for (const Case& c : cases) {
        plugin->liveParams[static_cast<std::size_t>(c.parameter)] = c.start;
        openOn(0);
        plugin->click(c.tag);
        kit::COptionMenu* menu = c.parameter == kEffType ? editor().effectMenu : editor().shapeMenu;
        EXPECT_EQ(menu->getCurrent(), c.next) << c.tag;
        EXPECT_EQ(plugin->liveParams[static_cast<std::size_t>(c.parameter)], static_cast<float>(c.next));
        EXPECT_EQ(plugin->programs[0].params[c.parameter], static_cast<float>(c.next));
        const std::vector<std::string> log = plugin->takeLog();
        // A new effect type resets the engine exactly once; a new shape must not reset it at all.
        EXPECT_EQ(plugin->count(log, "resetEngine"), c.resets ? 1 : 0) << c.tag;
        // These steps belong to program and multisample changes; here their absence shows that the
        // sound is not interrupted.
        for (const char* none : {"allNotesOff", "suspend", "pause 100"}) EXPECT_EQ(plugin->count(log, none), 0) << none;
        editor().close();
    }
}

TEST_F(Events, TheRenameArrowNamesTheCurrentProgramFromTheField) {
    // Program 70 is slot 6 of group 1, since 70 = 64 + 6, which is why entry 6 is checked below.
    openOn(70);
    plugin->click(kChangeName);
    // A rename is logged as "rename " plus the name, so an empty name would leave just this text.
    EXPECT_EQ(plugin->count(plugin->takeLog(), "rename "), 0);
    EXPECT_EQ(plugin->programName(70), "Program 70") << "an empty field changes nothing";

    // The click puts the keyboard focus in the field, the text goes in, and Return ends the edit.
    // The arrow is clicked only after that, because it takes the name from the field.
    plugin->click(kPatchName);
    plugin->window()->injectText("Piano");
    plugin->window()->injectKey({0, kit::VirtualKey::Return, 0});
    plugin->idle();
    plugin->click(kChangeName);
    EXPECT_EQ(plugin->count(plugin->takeLog(), "rename Piano"), 1);
    EXPECT_EQ(plugin->programName(70), "Piano");
    // Still 64 entries, and both neighbours unchanged: the name was replaced in its slot, not
    // appended or shifted.
    EXPECT_EQ(editor().patchMenu->getNbEntries(), 64);
    EXPECT_EQ(editor().patchMenu->getEntry(6), "Piano");
    EXPECT_EQ(editor().patchMenu->getEntry(5), "Program 69");
    EXPECT_EQ(editor().patchMenu->getEntry(7), "Program 71");
    EXPECT_EQ(editor().patchMenu->getCurrent(), 6);
    EXPECT_EQ(dynamic_cast<kit::CTextEdit*>(editor().findControl(kPatchName))->getText(), "Piano");
}

TEST_F(Events, AFileButtonRunsItsOperationAndSelectsTheShownProgramFourTimes) {
    openOn(130);
    plugin->setParameter(kOpenPatch, 0.9f);
    EXPECT_EQ(plugin->count(plugin->takeLog(), "file openPatch"), 0) << "only 1.0 is a press";

    struct Case {
        int tag;
        const char* operation;
    };
    for (const Case c : {Case{kOpenPatch, "file openPatch"}, Case{kSavePatch, "file savePatch"},
                         Case{kOpenBank, "file openBank"}, Case{kSaveBank, "file saveBank"}}) {
        plugin->click(c.tag);
        const std::vector<std::string> log = plugin->takeLog();
        // The file operation runs while processing is suspended; the four selections of the shown
        // program follow once it has resumed.
        EXPECT_TRUE(inOrder(log, {"suspend", "pause 100", c.operation, "resume", "applyProgram 130", "applyProgram 130",
                                  "applyProgram 130", "applyProgram 130"}));
        EXPECT_EQ(plugin->count(log, c.operation), 1);
        EXPECT_EQ(plugin->count(log, "applyProgram 130"), 4);
        // One wait for the operation plus four selections of two waits each: 1 + 4 * 2 = 9.
        EXPECT_EQ(plugin->count(log, "pause 100"), 9) << "900 ms: the operation's wait and two per selection";
    }

    // An operation that selects a program itself: the menus have moved, and
    // the re-selections apply that program.
    plugin->onFileOperation = [this](FileAction) { plugin->setProgram(300); };
    plugin->click(kOpenBank);
    const std::vector<std::string> log = plugin->takeLog();
    // One selection comes from the callback's setProgram(300) and four from the button's own
    // re-selections. Had the button remembered 130 from before the operation, these would apply
    // the wrong program.
    EXPECT_EQ(plugin->count(log, "applyProgram 300"), 5);
    EXPECT_EQ(plugin->currentProgram(), 300);
    // Group 4 and slot 44: 4 * 64 + 44 = 300.
    EXPECT_EQ(shownProgram(), 300);
}

TEST_F(Events, ManualAndUpdateActOnThePressOnly) {
    openOn(0);
    plugin->click(kManual);
    plugin->click(kUpdate);
    // Each click sends a press and a release, so a count of one shows that the release did
    // nothing.
    const std::vector<std::string> log = plugin->takeLog();
    EXPECT_EQ(plugin->count(log, "manual"), 1);
    EXPECT_EQ(plugin->count(log, "update"), 1);
    // setParameter changes the value without a mouse press, and the action depends on the button
    // being held down.
    plugin->setParameter(kManual, 1.0f);  // the host: the button itself is not held
    plugin->setParameter(kUpdate, 1.0f);
    EXPECT_EQ(plugin->count(plugin->takeLog(), "manual"), 0);
}

TEST_F(Events, SwitchingLearnOnEmptiesTheCapturesAndOffLeavesThem) {
    openOn(0);
    // Both captures start filled, so that the -1 below, meaning nothing captured, can only come
    // from switching Learn on.
    plugin->learnController = 5;
    plugin->learnParameter = 12;
    plugin->click(kLearn);
    EXPECT_EQ(plugin->liveParams[kLearn], 1.0f);
    EXPECT_EQ(plugin->learnController, -1);
    EXPECT_EQ(plugin->learnParameter, -1);
    // Filled again while Learn is on; the second click switches it off and must keep this 7.
    plugin->learnController = 7;
    plugin->click(kLearn);
    EXPECT_EQ(plugin->liveParams[kLearn], 0.0f);
    EXPECT_EQ(plugin->learnController, 7);
    EXPECT_EQ(editor().findControl(kLearn)->getValue(), 0.0f);
}

TEST_F(Events, ChoosingFromTheMenusSetsTheirParametersOrSelectsAProgram) {
    openOn(70);
    plugin->click(kEffType);
    ASSERT_TRUE(plugin->window()->isPopupOpen());
    // The automated value is the entry's position itself, 12.0, not a fraction of the menu's
    // length.
    plugin->window()->choosePopupEntry(12);
    plugin->idle();
    ASSERT_FALSE(plugin->automated.empty());
    EXPECT_EQ(plugin->automated.back().index, kEffType);
    EXPECT_EQ(plugin->automated.back().value, 12.0f);
    EXPECT_EQ(plugin->liveParams[kEffType], 12.0f);
    EXPECT_EQ(editor().effectMenu->getCurrent(), 12);

    // The patch menu's choice selects program group x 64 + slot of the menus.
    plugin->takeLog();
    plugin->click(kPatchSelect);
    // The group menu still shows group 1, so slot 5 selects 1 * 64 + 5 = 69.
    plugin->window()->choosePopupEntry(5);
    plugin->idle();
    EXPECT_TRUE(inOrder(plugin->takeLog(),
                        {"allNotesOff", "suspend", "pause 100", "resetEngine", "applyProgram 69", "resume"}));
    EXPECT_EQ(plugin->currentProgram(), 69);

    // The group menu's choice keeps the slot and lists the new group's names.
    plugin->click(kGroupSelect);
    // Slot 5 is kept, so group 2 selects 2 * 64 + 5 = 133, and the patch menu's list now starts at
    // program 128.
    plugin->window()->choosePopupEntry(2);
    plugin->idle();
    EXPECT_TRUE(inOrder(plugin->takeLog(), {"applyProgram 133"}));
    EXPECT_EQ(plugin->currentProgram(), 133);
    EXPECT_EQ(editor().patchMenu->getEntry(0), "Program 128");
    EXPECT_EQ(editor().patchMenu->getCurrent(), 5);
}

}  // namespace
