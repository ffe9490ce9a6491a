// AEffGUIEditor as a host drives it through the VST 2 dispatcher.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "test_editor.h"

using namespace guitest;

namespace {

// Gives each test a fresh effect with a test editor attached but not opened. Tests send host
// opcodes through dispatch and look at the result through window and editor.
class Editor : public ::testing::Test {
protected:
    veltrane::AudioEffect effect{nullptr, 1, 1};
    // Members are initialised in declaration order, so the effect must stay above the editor,
    // which is attached to it here.
    TestEditor* editor = attachTestEditor(&effect);  // the effect deletes it

    veltrane::VstIntPtr dispatch(veltrane::VstInt32 opcode, void* ptr = nullptr) {
        return effect.dispatcher(opcode, 0, 0, ptr, 0);
    }
    // Answers null while the editor is closed, as there is no frame then. Fetch it again after
    // each open, because closing discards the frame.
    kit::OffscreenWindow* window() {
        return editor->getFrame() ? dynamic_cast<kit::OffscreenWindow*>(editor->getFrame()->getPlatformWindow())
                                  : nullptr;
    }
};

}  // namespace

TEST_F(Editor, AttachesItselfAndKnowsItsRectangleBeforeOpen) {
    ASSERT_NE(effect.getEditor(), nullptr);
    EXPECT_EQ(&static_cast<veltrane::AEffGUIEditor*>(effect.getEditor())->frameEditor(), editor);
    EXPECT_TRUE(effect.getAeffect()->flags & veltrane::effFlagsHasEditor);
    // The host passes the address of a pointer, and the editor points it at a rectangle; the
    // caller allocates none.
    veltrane::ERect* r = nullptr;
    ASSERT_EQ(dispatch(veltrane::effEditGetRect, &r), 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->top, 0);
    EXPECT_EQ(r->left, 0);
    EXPECT_EQ(r->bottom, TestEditor::kHeight);
    EXPECT_EQ(r->right, TestEditor::kWidth);
}

TEST_F(Editor, OpenCloseAndOpenAgainGiveTheSameWindowAndReleaseEveryBitmap) {
    const int bitmaps = kit::CBitmap::liveCount();
    ASSERT_EQ(dispatch(veltrane::effEditOpen), 1);
    ASSERT_NE(editor->getFrame(), nullptr);
    dispatch(veltrane::effEditIdle);
    // This is a copy, so it survives the close and can be compared with the screen of the second
    // opening.
    const kit::PixelBuffer first = window()->screen();
    EXPECT_EQ(first.at(3, 3), backgroundColour(3, 3));
    // The two are the background, kept by the frame, and the strip, kept by the knob; the editor
    // dropped its own references while opening.
    EXPECT_EQ(kit::CBitmap::liveCount(), bitmaps + 2);
    dispatch(veltrane::effEditClose);
    EXPECT_EQ(editor->getFrame(), nullptr);
    EXPECT_EQ(kit::CBitmap::liveCount(), bitmaps);
    dispatch(veltrane::effEditClose);  // twice is harmless
    dispatch(veltrane::effEditIdle);   // so is an idle while closed
    ASSERT_EQ(dispatch(veltrane::effEditOpen), 1);
    dispatch(veltrane::effEditIdle);
    EXPECT_EQ(window()->screen(), first);
    EXPECT_EQ(editor->opens, 2);
    dispatch(veltrane::effEditClose);
    EXPECT_EQ(kit::CBitmap::liveCount(), bitmaps);
}

TEST_F(Editor, IdleCallsUpdateOnlyWhenAnUpdateWasPosted) {
    dispatch(veltrane::effEditOpen);
    EXPECT_TRUE(editor->isUpdatePending()) << "open raises the flag";
    dispatch(veltrane::effEditIdle);
    dispatch(veltrane::effEditIdle);
    // The first idle used up the flag raised by open, so the second found nothing to do.
    EXPECT_EQ(editor->updates, 1);
    EXPECT_FALSE(editor->isUpdatePending());
    editor->postUpdate();
    editor->postUpdate();
    dispatch(veltrane::effEditIdle);
    // Two posts before one idle merge into a single update, because a flag is raised rather than a
    // count.
    EXPECT_EQ(editor->updates, 2);
    // An idle reached from inside idle does nothing.
    editor->idleFromUpdate = true;
    editor->postUpdate();
    // Here update calls idle again while the outer idle is still running. The count rises by just
    // one, from 2 to 3, so the inner call did not start another update.
    dispatch(veltrane::effEditIdle);
    EXPECT_EQ(editor->updates, 3);
    dispatch(veltrane::effEditClose);
}

TEST_F(Editor, AValueSetOnAControlShowsAtTheNextIdle) {
    dispatch(veltrane::effEditOpen);
    dispatch(veltrane::effEditIdle);
    editor->knob->setValue(1.f);
    // The knob starts at (20, 20), so (22, 22) samples its face. The old face stays on screen
    // until an idle repaints it.
    EXPECT_EQ(window()->screen().at(22, 22), stripColour(0));
    dispatch(veltrane::effEditIdle);
    EXPECT_EQ(window()->screen().at(22, 22), stripColour(kStripFrames - 1));
    dispatch(veltrane::effEditClose);
}

TEST_F(Editor, DrawShowsTheWholeWindow) {
    dispatch(veltrane::effEditOpen);
    dispatch(veltrane::effEditIdle);
    const int presents = window()->presentCount();
    // Presents the full rectangle at once, with no idle needed and nothing marked dirty
    // beforehand.
    editor->draw();
    EXPECT_EQ(window()->presentCount(), presents + 1);
    EXPECT_EQ(window()->lastPresented(), kit::CRect(0, 0, TestEditor::kWidth, TestEditor::kHeight));
    dispatch(veltrane::effEditClose);
}

// Another thread sets a control's value and posts updates while the UI thread
// idles: the values and the flag are the only things the two share.
TEST(EditorThreaded, ValuesAndUpdatesFromAnotherThreadReachTheWindow) {
    veltrane::AudioEffect effect{nullptr, 1, 1};
    auto* editor = attachTestEditor(&effect);
    // Opening comes before the thread starts because the thread uses the knob, which exists only
    // while the editor is open. For the same reason the close waits until after the join.
    effect.dispatcher(veltrane::effEditOpen, 0, 0, nullptr, 0);
    std::atomic<bool> done{false};
    std::thread other([&] {
        for (int i = 0; i <= 2000; ++i) {
            editor->knob->setValue(static_cast<float>(i % 16) / 15.f);
            editor->postUpdate();
        }
        // The loop ends on 0, since 2000 % 16 is 0, so this last value is clearly different and
        // picks the last face.
        editor->knob->setValue(1.f);
        editor->postUpdate();
        // Stored last, so the idling loop cannot end before the final value and update have been
        // posted.
        done.store(true);
    });
    while (!done.load()) effect.dispatcher(veltrane::effEditIdle, 0, 0, nullptr, 0);
    other.join();
    // The final post may land after the loop's last idle, so one more is needed to show it.
    effect.dispatcher(veltrane::effEditIdle, 0, 0, nullptr, 0);
    auto* w = dynamic_cast<kit::OffscreenWindow*>(editor->getFrame()->getPlatformWindow());
    EXPECT_EQ(w->screen().at(22, 22), stripColour(kStripFrames - 1));
    EXPECT_FALSE(editor->isUpdatePending());
    // How many posts merge into one update depends on thread timing, so no exact count can be
    // expected.
    EXPECT_GE(editor->updates, 1);
    effect.dispatcher(veltrane::effEditClose, 0, 0, nullptr, 0);
}
