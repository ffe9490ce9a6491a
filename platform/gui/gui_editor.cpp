/*
 * Turns the host's editor calls into frame calls: open keeps the parent window, idle drains
 * events, runs a flagged update and then repaints, and close drops the frame.
 */
#include "platform/gui/gui_editor.h"

namespace kit {

AEffGUIEditor::AEffGUIEditor(veltrane::AudioEffect* effect) : veltrane::AEffEditor(effect) {
  if (effect) effect->setEditor(this);
}

AEffGUIEditor::~AEffGUIEditor() {
  delete frame;
  frame = nullptr;
}

bool AEffGUIEditor::getRect(veltrane::ERect** out) {
  if (!out) return false;
  *out = &rect;
  return true;
}

bool AEffGUIEditor::open(void* ptr) {
  systemWindow = ptr;
  updateFlag.store(true, std::memory_order_release);
  return true;
}

void AEffGUIEditor::close() {
  delete frame;
  frame = nullptr;
  systemWindow = nullptr;
}

void AEffGUIEditor::idle() {
  if (inIdle_) return;
  inIdle_ = true;
  if (frame) frame->handleEvents();
  // The exchange comes before the call, so a request raised while update runs survives to the next
  // idle.
  if (updateFlag.exchange(false, std::memory_order_acq_rel)) update();
  if (frame) frame->redrawChanged();
  inIdle_ = false;
}

void AEffGUIEditor::draw(veltrane::ERect*) {
  if (frame) frame->draw();
}

}  // namespace kit
