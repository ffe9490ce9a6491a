#pragma once

#include <atomic>

#include "platform/gui/frame.h"
#include "platform/vst2/audio_effect.h"

namespace kit {

// The base of a plug-in's editor on this kit: the VST 2 editor calls turned into
// the kit's frame life. The constructor attaches the editor to its plug-in. The
// derived editor sets `rect` (valid before the first open), builds `frame` in its
// open (after calling this open) and deletes it in its close, setting it back to
// null; a frame still left is deleted by this close and by the destructor.
// Threads: getRect, open, close, idle, update and draw on the host's UI thread;
// postUpdate from any thread (it only raises an atomic flag that idle lowers).
class AEffGUIEditor : public veltrane::AEffEditor {
 public:
  explicit AEffGUIEditor(veltrane::AudioEffect* effect);
  ~AEffGUIEditor() override;

  bool getRect(veltrane::ERect** rect) override;
  // Raises the update flag and keeps the host's window; answers true.
  bool open(void* ptr) override;
  void close() override;
  // Does nothing while an idle is already running (a handler that spins the host's
  // loop). Otherwise drains the window's events, calls update when the update flag
  // was raised (lowering it), then repaints every view that changed and shows it.
  void idle() override;
  virtual void update() {}
  void postUpdate() override { updateFlag.store(true, std::memory_order_release); }
  // Repaints and shows the whole window.
  virtual void draw(veltrane::ERect* area);

  CFrame* getFrame() const { return frame; }
  void* getSystemWindow() const { return systemWindow; }
  bool isUpdatePending() const { return updateFlag.load(std::memory_order_acquire); }

 protected:
  veltrane::ERect rect{};
  CFrame* frame = nullptr;
  std::atomic<bool> updateFlag{false};

 private:
  bool inIdle_ = false;
};

}  // namespace kit
