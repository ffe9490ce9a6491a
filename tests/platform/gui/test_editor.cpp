/*
 * Builds a small window holding a knob and a menu over a background bitmap on every open, and on
 * close takes both controls out of the frame and deletes them before the base class finishes
 * closing.
 */
#include "test_editor.h"

namespace guitest {

TestEditor::TestEditor(kit::CControlListener* l) : listener(l) { rect = kit::CRect(0, 0, kWidth, kHeight); }

bool TestEditor::open(void* ptr) {
    FrameEditor::open(ptr);
    registerFixtureBitmaps();
    auto* background = new kit::CBitmap(kBackgroundId);
    auto* strip = new kit::CBitmap(kStripId);
    frame = new kit::CFrame(kit::CRect(0, 0, kWidth, kHeight), ptr, this);
    frame->setBackground(background);
    // The frame holds its own reference by now, so dropping this one leaves the frame to keep the
    // bitmap alive.
    background->forget();
    knob = new kit::CAnimKnob(kit::CRect::fromSize(20, 20, kStripSide, kStripSide), listener, 7, kStripFrames,
                              kStripSide, strip);
    strip->forget();
    frame->addView(knob);
    menu = new kit::COptionMenu(kit::CRect::fromSize(40, 50, 60, 12), listener, 27);
    for (int i = 0; i < 133; ++i) menu->addEntry(std::to_string(i + 1) + ". Effect");
    menu->setFontColor({134, 134, 134, 0});
    menu->setFont(kit::kNormalFontSmaller);
    frame->addView(menu);
    ++opens;
    return true;
}

void TestEditor::close() {
    if (frame) {
        // A removed view belongs to the caller again, which makes the deletes below the only ones.
        frame->removeView(knob);
        frame->removeView(menu);
        delete knob;
        delete menu;
        knob = nullptr;
        menu = nullptr;
    }
    FrameEditor::close();
}

void TestEditor::update() {
    ++updates;
    if (idleFromUpdate) idle();
}

}  // namespace guitest
