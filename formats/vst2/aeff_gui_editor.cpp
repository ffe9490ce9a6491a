/*
 * Passes the VST 2 host's editor calls on to a kit editor and keeps the window pointer and the
 * rectangle for the host.
 */
#include "formats/vst2/aeff_gui_editor.h"

namespace veltrane {

AEffGUIEditor::AEffGUIEditor(AudioEffect* effect, std::unique_ptr<kit::FrameEditor> editor)
    : AEffEditor(effect), editor_(std::move(editor)) {
    if (effect) effect->setEditor(this);
}

bool AEffGUIEditor::getRect(ERect** rect) {
    if (!rect) return false;
    const kit::CRect& r = editor_->getRect();
    // The host receives a pointer to this member, so it must outlive the call; each call
    // overwrites it.
    rect_ = {static_cast<VstInt16>(r.top), static_cast<VstInt16>(r.left), static_cast<VstInt16>(r.bottom),
             static_cast<VstInt16>(r.right)};
    *rect = &rect_;
    return true;
}

bool AEffGUIEditor::open(void* ptr) {
    systemWindow = ptr;
    return editor_->open(ptr);
}

void AEffGUIEditor::close() {
    editor_->close();
    systemWindow = nullptr;
}

void AEffGUIEditor::idle() { editor_->idle(); }

}  // namespace veltrane
