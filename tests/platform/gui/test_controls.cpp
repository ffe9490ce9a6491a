// The stock controls' behaviour, driven through an offscreen frame as a user would.

#include <gtest/gtest.h>

#include <string>

#include "gui_fixtures.h"
#include "platform/gui/anim_knob.h"
#include "platform/gui/kick_button.h"
#include "platform/gui/on_off_button.h"
#include "platform/gui/text_edit.h"

using namespace guitest;
using kit::CPoint;
using kit::CRect;

namespace {

class Controls : public ::testing::Test {
protected:
    // Must stay ahead of the bitmaps: members are built in order of declaration, and this one's
    // constructor registers the pictures whose ids they are made from.
    OffscreenFrame f;
    RecordingListener listener;
    kit::CBitmap* strip = new kit::CBitmap(kStripId);
    kit::CBitmap* twoState = new kit::CBitmap(kTwoStateId);

    // Runs before the frame is destroyed, so controls may still be using the bitmaps. Only the
    // fixture's own references go here; a knob holds another, as
    // ControlsHoldOneReferenceToTheirBitmap checks.
    ~Controls() override {
        strip->forget();
        twoState->forget();
    }
    // The default place spans x 30 to 39 and y 20 to 29, which is why the tests press and probe at
    // (35, 25). Reports arrive under tag 15.
    kit::CAnimKnob* addKnob(CRect r = CRect::fromSize(30, 20, kStripSide, kStripSide)) {
        auto* k = new kit::CAnimKnob(r, &listener, 15, kStripFrames, kStripSide, strip);
        f.frame->addView(k);
        return k;
    }
    // A changed control stays dirty until this runs, so call it before reading pixels from the
    // screen.
    void idle() { f.frame->idle(); }
};

}  // namespace

TEST_F(Controls, KnobShowsTheFaceItsValueChooses) {
    kit::CAnimKnob* knob = addKnob();
    ASSERT_EQ(strip->getHeight(), kStripSide * kStripFrames);
    struct Case {
        float value;
        int face;
    };
    // 0..1 over faces 0..15, nearest face; out-of-range values pin to the ends.
    const Case cases[] = {{0.f, 0}, {1.f, 15}, {0.5f, 8}, {0.2f, 3}, {1.f / 15, 1}, {-3.f, 0}, {7.f, 15}};
    // With 16 faces the value is scaled by 15: 0.5 gives 7.5 and rounds up to face 8, 0.2 gives 3,
    // and -3 and 7 are held at 0 and 15. Neighbouring cases choose different faces, so a picture
    // left over from the previous round cannot pass.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(knob->faceIndex(c.value), c.face);
        knob->setValue(c.value);
        EXPECT_TRUE(knob->isDirty());
        idle();
        EXPECT_FALSE(knob->isDirty());
        // A strip frame has one colour throughout, so a single pixel identifies the face.
        EXPECT_EQ(f.window->screen().at(35, 25), stripColour(c.face));
    }
    // The strip of the panel: 67 faces, 0.5 is the middle one.
    kit::CAnimKnob panelKnob(CRect(0, 0, 22, 22), nullptr, 10, 67, 22, nullptr);
    // 0.5 times 66 is exactly 33. This knob has no bitmap and never joins a frame, as only its
    // arithmetic is asked for.
    EXPECT_EQ(panelKnob.faceIndex(0.5f), 33);
    EXPECT_EQ(panelKnob.faceIndex(1.f), 66);
}

TEST_F(Controls, KnobDragFollowsThePointerWithinZeroToOne) {
    kit::CAnimKnob* knob = addKnob();
    knob->setValue(0.25f);
    const CPoint at{35, 25};
    f.window->injectMouseDown(at);
    // Up raises the value and the full range is worth 1, so a quarter of it takes 0.25 to 0.5. The
    // next two moves overshoot and are held at 1 and 0.
    f.window->injectMouseMoved({35, 25 - kit::CAnimKnob::kDragRange / 4});  // up a quarter of the range
    f.window->injectMouseMoved({35, 25 - kit::CAnimKnob::kDragRange * 2});  // far beyond the top
    f.window->injectMouseMoved({35, 25 + kit::CAnimKnob::kDragRange * 3});  // far below
    f.window->injectMouseUp({35, 25 + kit::CAnimKnob::kDragRange * 3});
    idle();
    // Three moves give three reports: neither the press nor the release at the last position adds
    // one. The values are exact in binary, so they can be compared without a tolerance.
    ASSERT_EQ(listener.values(), (std::vector<float>{0.5f, 1.f, 0.f}));
    EXPECT_EQ(listener.reports[0].tag, 15);
    EXPECT_EQ(knob->getValue(), 0.f);
    // Shift makes the same movement ten times finer.
    listener.reports.clear();
    f.window->injectMouseDown(at);
    // The first drag left the knob at 0. Half the range would normally add 0.5, and a tenth of
    // that is 0.05.
    f.window->injectMouseMoved({35, 25 - kit::CAnimKnob::kDragRange / 2}, kit::kLButton | kit::kShift);
    f.window->injectMouseUp({35, 25 - kit::CAnimKnob::kDragRange / 2}, kit::kLButton | kit::kShift);
    idle();
    ASSERT_EQ(listener.reports.size(), 1u);
    EXPECT_NEAR(knob->getValue(), 0.05f, 1e-6);
}

TEST_F(Controls, KnobControlClickSetsTheDefaultAndReportsIt) {
    kit::CAnimKnob* knob = addKnob();
    knob->setDefaultValue(0.5f);
    knob->setValue(0.9f);
    f.window->injectClick({33, 23}, kit::kLButton | kit::kControl);
    f.window->injectMouseMoved({33, 0}, kit::kLButton | kit::kControl);  // no drag follows a control-click
    idle();
    // A single entry proves two things: the click reported the default, and the move after it
    // added nothing.
    EXPECT_EQ(listener.values(), std::vector<float>{0.5f});
    EXPECT_EQ(knob->getValue(), 0.5f);
    // A right click does nothing.
    f.window->injectClick({33, 23}, kit::kRButton);
    idle();
    EXPECT_EQ(listener.reports.size(), 1u);
}

TEST_F(Controls, KickButtonIsOneOnlyWhileHeldInside) {
    // The button is 12 by 8 and its picture 12 by 16, so one half shows at a time: the upper at
    // value 0, the lower at 1.
    auto* button = new kit::CKickButton(CRect::fromSize(50, 40, 12, 8), &listener, 45, 8, twoState);
    f.frame->addView(button);
    idle();
    EXPECT_EQ(f.window->screen().at(55, 44), kReleasedColour);
    f.window->injectMouseDown({55, 44});
    idle();
    EXPECT_EQ(button->getValue(), 1.f);
    EXPECT_EQ(f.window->screen().at(55, 44), kPressedColour);
    f.window->injectMouseMoved({80, 44});  // leaves
    f.window->injectMouseMoved({81, 45});  // still outside: no report
    f.window->injectMouseMoved({52, 41});  // comes back
    f.window->injectMouseMoved({90, 70});  // leaves again
    f.window->injectMouseUp({90, 70});     // released outside: 0 is reported all the same
    idle();
    // In order: press 1, first exit 0, return 1, second exit 0, release 0. The move from (80, 44)
    // to (81, 45) stays outside and leaves no entry.
    EXPECT_EQ(listener.values(), (std::vector<float>{1.f, 0.f, 1.f, 0.f, 0.f}));
    EXPECT_EQ(f.window->screen().at(55, 44), kReleasedColour);
    for (const auto& r : listener.reports) EXPECT_EQ(r.tag, 45);
}

TEST_F(Controls, OnOffButtonTogglesAtEachClick) {
    auto* button = new kit::COnOffButton(CRect::fromSize(50, 40, 12, 8), &listener, 43, twoState);
    f.frame->addView(button);
    // An odd number of clicks leaves the button on, so the picture checked below differs from the
    // one it started with.
    for (int i = 0; i < 3; ++i) f.window->injectClick({51, 41});
    idle();
    EXPECT_EQ(listener.values(), (std::vector<float>{1.f, 0.f, 1.f}));
    EXPECT_EQ(f.window->screen().at(55, 44), kPressedColour);  // on face
    // A value set from code has to reach the picture too, not just one set by a click.
    button->setValue(0);
    idle();
    EXPECT_EQ(f.window->screen().at(55, 44), kReleasedColour);
}

TEST_F(Controls, ControlsHoldOneReferenceToTheirBitmap) {
    // Measured rather than assumed, so the test does not depend on how many references the fixture
    // itself holds.
    const int before = strip->getNbReference();
    auto* knob = addKnob();
    EXPECT_EQ(strip->getNbReference(), before + 1);
    // From here the knob belongs to the test, which has to delete it. The bitmap's count falls
    // only with that delete, since the knob keeps its reference while it is merely out of the
    // frame.
    ASSERT_TRUE(f.frame->removeView(knob));
    EXPECT_EQ(strip->getNbReference(), before + 1);  // removing does not delete
    delete knob;
    EXPECT_EQ(strip->getNbReference(), before);
}

namespace {

// Adds a text field holding "Old" under tag 3. Its SetUp ends with idle(), so each test starts
// from a drawn screen with nothing being edited.
class TextField : public Controls {
protected:
    kit::CTextEdit* field = nullptr;
    void SetUp() override {
        field = new kit::CTextEdit(CRect::fromSize(10, 10, 80, 14), &listener, 3, "Old");
        field->setFontColor({134, 134, 134, 0});
        field->setFont(kit::kNormalFontSmaller);
        f.frame->addView(field);
        // Gives the tests somewhere else to click, at (55, 44). Without a listener, its presses
        // add nothing to the reports.
        f.frame->addView(new kit::CKickButton(CRect::fromSize(50, 40, 12, 8), nullptr, 45, 8, twoState));
        idle();
    }
    // For keys that are not text. The first field carries a character code with VirtualKey::Text
    // and is 0 here.
    void key(kit::VirtualKey k) { f.window->injectKey({0, k, 0}); }
};

}  // namespace

TEST_F(TextField, EditsInPlaceAndReportsTheNewTextWhenItLosesFocus) {
    EXPECT_FALSE(f.window->hasKeyboardFocus());
    f.window->injectText("ignored");  // keys before the field has the keyboard go nowhere
    f.window->injectClick({20, 15});
    idle();
    ASSERT_TRUE(field->isEditing());
    EXPECT_TRUE(f.window->hasKeyboardFocus());
    EXPECT_EQ(f.frame->getFocusView(), field);
    EXPECT_EQ(field->getEditText(), "Old");
    // The click leaves the caret behind "Old", so three Backs empty the field. Then "Piano"
    // becomes "My Piano" through Home, and End, Left, Delete removes the final "o".
    key(kit::VirtualKey::Back);
    key(kit::VirtualKey::Back);
    key(kit::VirtualKey::Back);
    f.window->injectText("Piano");
    key(kit::VirtualKey::Home);
    f.window->injectText("My ");
    key(kit::VirtualKey::End);
    key(kit::VirtualKey::Left);
    key(kit::VirtualKey::Delete);
    idle();
    EXPECT_EQ(field->getEditText(), "My Pian");
    EXPECT_EQ(field->getText(), "Old");  // not yet: the edit becomes the text on losing focus
    EXPECT_TRUE(listener.reports.empty());
    key(kit::VirtualKey::Return);
    idle();
    EXPECT_FALSE(field->isEditing());
    EXPECT_FALSE(f.window->hasKeyboardFocus());
    EXPECT_EQ(field->getText(), "My Pian");
    ASSERT_EQ(listener.reports.size(), 1u);
    EXPECT_EQ(listener.reports[0].tag, 3);
    // This getText is given no size, so the buffer must have room for the longest text and its
    // terminating zero.
    char copy[kit::CTextEdit::kMaxLength + 1];
    field->getText(copy);
    EXPECT_STREQ(copy, "My Pian");
}

TEST_F(TextField, EveryWayOfLeavingTheField) {
    struct Case {
        const char* what;
        std::string typed;
        int leave;  // 0 click elsewhere, 1 window loses the keyboard, 2 Escape
        std::string expectText;
        size_t expectReports;
    };
    const Case cases[] = {
        {"click elsewhere keeps the edit", "X", 0, "OldX", 1},
        {"focus lost keeps the edit", "Y", 1, "OldY", 1},
        {"escape abandons the edit", "Z", 2, "Old", 0},
        {"unchanged text is not reported", "", 0, "Old", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case may have left "OldX" or "OldY" behind. The reports are cleared after
        // the text is set, so whatever the reset might report is not counted.
        field->setText("Old");
        listener.reports.clear();
        f.window->injectClick({20, 15});
        f.window->injectText(c.typed);
        if (c.leave == 0) f.window->injectClick({55, 44});
        if (c.leave == 1) f.window->injectFocusLost();
        if (c.leave == 2) key(kit::VirtualKey::Escape);
        idle();
        EXPECT_FALSE(field->isEditing());
        EXPECT_FALSE(f.window->hasKeyboardFocus());
        EXPECT_EQ(field->getText(), c.expectText);
        size_t fieldReports = 0;
        // Adds 1 for each report carrying the field's tag and ignores those of other controls.
        for (const auto& r : listener.reports) fieldReports += r.tag == 3;
        EXPECT_EQ(fieldReports, c.expectReports);
    }
}

TEST_F(TextField, TextIsLimitedTo255BytesOfWholeCharacters) {
    field->setText(std::string(300, 'a'));
    EXPECT_EQ(field->getText().size(), 255u);
    field->setText(std::string(254, 'a') + "\xc3\xa9");  // é would end at byte 256
    EXPECT_EQ(field->getText(), std::string(254, 'a'));
    f.window->injectClick({20, 15});
    f.window->injectText("bc");  // 'b' fills the field, 'c' no longer fits
    // The field already holds 254 + 1 = 255 bytes, so this two-byte character is turned away whole
    // instead of being cut.
    f.window->injectKey({0xE9, kit::VirtualKey::Text, 0});
    f.window->injectKey({0x01, kit::VirtualKey::Text, 0});  // control characters are not text
    idle();
    EXPECT_EQ(field->getEditText(), std::string(254, 'a') + "b");
    // Back to 254 bytes, where two more would make 256. The second Back leaves 253, and then the
    // character fits at exactly 255.
    key(kit::VirtualKey::Back);
    f.window->injectKey({0xE9, kit::VirtualKey::Text, 0});  // two bytes do not fit after 254
    key(kit::VirtualKey::Back);
    f.window->injectKey({0xE9, kit::VirtualKey::Text, 0});  // now they do
    key(kit::VirtualKey::Return);
    idle();
    EXPECT_EQ(field->getText(), std::string(253, 'a') + "\xc3\xa9");
}

TEST_F(TextField, DrawsTheEditWithACaretAndTheTextWhenDone) {
    // A copy taken before the click, since the window's screen changes with later drawing.
    const kit::PixelBuffer idleLook = f.window->screen();
    f.window->injectClick({20, 15});
    idle();
    EXPECT_NE(f.window->screen(), idleLook) << "editing must show";
    key(kit::VirtualKey::Escape);
    idle();
    // Leaving the edit must restore every pixel, so no trace of the caret may remain.
    EXPECT_EQ(f.window->screen(), idleLook);
}
