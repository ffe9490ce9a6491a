// How the open window follows parameter and program changes from the plug-in,
// whichever thread makes them.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fake_plugin.h"

using namespace veltrane;
using editortest::FakePlugin;
using editortest::inOrder;

namespace {

// Checks that the editor's controls and menus track changes made through a fake plug-in. A
// single-threaded test opens the window, makes a change, then compares the plug-in's stored
// values, the controls and the log of calls the fake kept. The threaded tests at the end build a
// plug-in of their own and change it from a second std::thread, while the test's own thread plays
// the UI thread by calling idle.
class Updates : public ::testing::Test {
protected:
    FakePlugin* plugin = new FakePlugin();
    void TearDown() override { delete plugin; }
    SynthEditor& editor() { return *plugin->synthEditor; }
    // The log is taken and dropped after the first idle, so that a test can compare what follows
    // exactly, even with an empty log.
    void open() {
        plugin->openWindow();
        plugin->idle();
        plugin->takeLog();
    }
    std::string selectedText(kit::COptionMenu* menu) {
        char text[256];
        menu->getCurrent(text);
        return text;
    }
};

// There is no open() here on purpose. With the window open, the multisample change alone would log
// a load and a learnAssign.
TEST_F(Updates, WhileClosedTheEditorIgnoresEveryCall) {
    plugin->setParameter(kCutoff, 0.3f);
    plugin->setParameter(kMultisample, 4.0f);
    plugin->setParameter(kIncPatchBtn, 1.0f);
    EXPECT_EQ(plugin->liveParams[kCutoff], 0.3f) << "the plug-in stored it";
    EXPECT_TRUE(plugin->takeLog().empty()) << "no load, no learn step";
}

TEST_F(Updates, ASoundParameterIsStoredAndShown) {
    open();
    // Called on the editor directly, so the checks show that this one call reaches the live
    // parameters, program 0 and the control.
    editor().setParameter(kCutoff, 0.3f);
    EXPECT_EQ(plugin->liveParams[kCutoff], 0.3f);
    EXPECT_EQ(plugin->programs[0].params[kCutoff], 0.3f);
    EXPECT_EQ(editor().findControl(kCutoff)->getValue(), 0.3f);
    const std::vector<std::string> log = plugin->takeLog();
    EXPECT_EQ(log, std::vector<std::string>{"learnAssign 15"});
    EXPECT_TRUE(editor().isUpdatePending());
}

TEST_F(Updates, TheEffectAndShapeParametersMoveTheirMenus) {
    open();
    // The value is the menu position counted from 0, while the entry texts count from 1: 12 shows
    // entry 13, and 7 below shows entry 8.
    plugin->setParameter(kEffType, 12.0f);
    EXPECT_EQ(selectedText(editor().effectMenu), "13. Resonator+FbA2");
    plugin->setParameter(kEffShape, 7.0f);
    EXPECT_EQ(selectedText(editor().shapeMenu), "8. SineRF");
    EXPECT_EQ(editor().findControl(kEffShape)->getValue(), 7.0f);
    EXPECT_EQ(plugin->count(plugin->takeLog(), "resetEngine"), 0);
}

TEST_F(Updates, TheMultisampleParameterLoadsItsSetOnTheCallingThread) {
    struct Case {
        float value;
        int position, set;
    };
    // 7.95 tells two conversions apart: the menu position drops the fraction and stays at 7, while
    // the set loaded is 8. The control keeps the unrounded 7.95.
    for (const Case c : {Case{7.0f, 7, 7}, Case{7.95f, 7, 8}, Case{120.0f, 120, 120}}) {
        open();
        plugin->setParameter(kMultisample, c.value);
        const std::string set = std::to_string(c.set);
        // No idle runs between the change and this line, so the load must have happened inside
        // setParameter itself.
        const std::vector<std::string> log = plugin->takeLog();
        EXPECT_TRUE(inOrder(log, {"allNotesOff", "loading", "pause 100", "resetEngine", "load " + set, "loaded " + set,
                                  "learnAssign 9"}));
        EXPECT_EQ(plugin->count(log, "suspend"), 0);
        EXPECT_EQ(plugin->count(log, "resume"), 0);
        EXPECT_EQ(editor().sampleMenu->getCurrent(), c.position);
        EXPECT_EQ(editor().findControl(kMultisample)->getValue(), c.value);
        EXPECT_EQ(plugin->loadedSampleSet, c.set);
        editor().close();
    }
}

TEST_F(Updates, TheMenusFollowTheCurrentProgramWithItsGroupsNames) {
    plugin->setCurrentProgram(5);
    open();
    ASSERT_EQ(editor().groupMenu->getCurrent(), 0);
    ASSERT_EQ(editor().patchMenu->getCurrent(), 5);
    plugin->setCurrentProgram(200);  // behind the editor's back
    // An unrelated parameter is enough to make the editor catch up with the program. Groups hold
    // 64 programs, so 200 = 3 * 64 + 8 is entry 8 of group 3, whose names run from 192 to 255.
    plugin->setParameter(kReso, 0.5f);
    EXPECT_EQ(editor().groupMenu->getCurrent(), 3);
    EXPECT_EQ(editor().patchMenu->getCurrent(), 8);
    EXPECT_EQ(editor().patchMenu->getEntry(0), "Program 192");
    EXPECT_EQ(editor().patchMenu->getEntry(63), "Program 255");
}

TEST_F(Updates, TheProgramSelectionMovesBothMenusAndTheNamesFollow) {
    open();
    plugin->setProgram(130);
    EXPECT_EQ(editor().groupMenu->getCurrent(), 2);
    EXPECT_EQ(editor().patchMenu->getCurrent(), 2);
    EXPECT_EQ(selectedText(editor().patchMenu), "Program 130");
    const std::vector<std::string> log = plugin->takeLog();
    // Moving the two menus must not select the program again, which would show here as a second
    // applyProgram.
    EXPECT_EQ(plugin->count(log, "applyProgram 130"), 1);
    EXPECT_TRUE(inOrder(log, {"load 0", "learnAssign 44"})) << "the applied parameters reach the editor";
}

TEST_F(Updates, ALearnPairingFromTheEditorSwitchesLearnOff) {
    open();
    plugin->setParameter(kLearn, 1.0f);
    EXPECT_EQ(editor().findControl(kLearn)->getValue(), 1.0f);
    // Pairing needs both learn switched on and a controller number; the next parameter changed,
    // kFRelease, is then bound to controller 7.
    plugin->learnController = 7;  // a controller moved meanwhile
    plugin->setParameter(kFRelease, 0.4f);
    EXPECT_EQ(plugin->controllerMap[7], kFRelease);
    EXPECT_EQ(plugin->liveParams[kLearn], 0.0f);
    EXPECT_EQ(editor().findControl(kLearn)->getValue(), 0.0f) << "the button follows at the next redraw";
}

TEST_F(Updates, AnIndexOutsideTheParametersChangesNothing) {
    open();
    editor().setParameter(60, 1.0f);
    editor().setParameter(-1, 1.0f);
    // An accepted index would at least log a learnAssign, so an empty log shows that both were
    // turned away before that step.
    EXPECT_TRUE(plugin->takeLog().empty());
}

TEST_F(Updates, TheHostCanPressTheButtonParameters) {
    plugin->setCurrentProgram(10);
    open();
    plugin->setParameter(kDecPatchBtn, 1.0f);
    EXPECT_EQ(plugin->currentProgram(), 9);
    plugin->setParameter(kIncEffBtn, 0.5f);  // not above 0.5
    EXPECT_EQ(editor().effectMenu->getCurrent(), 0);
    plugin->setParameter(kIncEffBtn, 0.51f);
    EXPECT_EQ(editor().effectMenu->getCurrent(), 1);
}

// Program changes and a file button from another thread: the menus' marks
// move there, but the names, the dialog and everything else that belongs to the
// UI thread wait for its next idle.
TEST(UpdatesThreaded, ChangesFromAnotherThreadLeaveUiWorkToTheNextIdle) {
    FakePlugin plugin;
    plugin.openWindow();
    plugin.idle();
    const std::thread::id ui = std::this_thread::get_id();
    std::thread::id dialogThread;
    plugin.onFileOperation = [&](FileAction) { dialogThread = std::this_thread::get_id(); };
    std::atomic<bool> done{false};
    std::thread host([&] {
        plugin.setProgram(200);
        done.store(true);
    });
    while (!done.load()) plugin.idle();
    host.join();
    // Joined before the next idle, so the button press is still waiting when the log is checked
    // below.
    std::thread([&] { plugin.setParameter(kOpenBank, 1.0f); }).join();
    EXPECT_EQ(plugin.count(plugin.takeLog(), "file openBank"), 0) << "not on the host's thread";
    // The menus are the user-interface thread's: they follow at its next idle.
    plugin.idle();
    EXPECT_EQ(plugin.synthEditor->groupMenu->getCurrent(), 3);
    EXPECT_EQ(plugin.synthEditor->patchMenu->getEntry(0), "Program 192");
    EXPECT_EQ(plugin.synthEditor->patchMenu->getCurrent(), 8);
    EXPECT_EQ(plugin.count(plugin.takeLog(), "file openBank"), 1);
    // A default std::thread::id matches no running thread, so this also fails if the callback
    // never ran.
    EXPECT_EQ(dialogThread, ui);
}

// The window opens and closes while another thread keeps changing parameters
// and programs: a call that got in before a close finishes before the controls
// go, and one that comes later finds the window closed.
TEST(UpdatesThreaded, OpeningAndClosingWhileAnotherThreadChangesParameters) {
    FakePlugin plugin;
    std::atomic<bool> stop{false};
    std::thread host([&] {
        for (int i = 0; !stop.load(); ++i) {
            plugin.setParameter(kCutoff, static_cast<float>(i % 10) / 10.0f);
            if (i % 64 == 0) plugin.setProgram(i % kProgramCount);
            // Drops the entries now and then, as the loop would otherwise grow the log for as long
            // as the test runs.
            if (i % 256 == 0) plugin.takeLog();
        }
    });
    for (int round = 0; round < 30; ++round) {
        plugin.openWindow();
        plugin.idle();
        // Often lands while the host thread is inside setParameter or setProgram, which is the
        // overlap this test is after.
        plugin.synthEditor->close();
    }
    stop.store(true);
    host.join();
    EXPECT_FALSE(plugin.synthEditor->isOpen());
    // No control may stay registered after the last close, even if a late call arrived during it.
    EXPECT_EQ(plugin.synthEditor->registry->count(), 0);
}

}  // namespace
