/*
 * Keeps a frame's life between open and close; idle lets input and a flagged update change the
 * views first, so one repaint shows both.
 */
#include "platform/gui/frame_editor.h"

namespace kit {

FrameEditor::~FrameEditor() {
    delete frame;
    frame = nullptr;
}

bool FrameEditor::open(void* ptr) {
    systemWindow = ptr;
    updateFlag.store(true, std::memory_order_release);
    return true;
}

void FrameEditor::close() {
    delete frame;
    frame = nullptr;
    systemWindow = nullptr;
}

void FrameEditor::idle() {
    if (inIdle_) return;
    inIdle_ = true;
    if (frame) frame->handleEvents();
    // Lowering the flag before update runs keeps a postUpdate made during it for the next idle.
    if (updateFlag.exchange(false, std::memory_order_acq_rel)) update();
    if (frame) frame->redrawChanged();
    inIdle_ = false;
}

void FrameEditor::draw() {
    if (frame) frame->draw();
}

}  // namespace kit
