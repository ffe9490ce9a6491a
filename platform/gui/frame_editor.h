#pragma once

#include <atomic>

#include "platform/gui/frame.h"
#include "platform/gui/geometry.h"

namespace kit {

// The base of an editor on this kit, for any front end: a rectangle known before
// the first open, and the frame's life. The derived editor sets `rect`, builds
// `frame` in its open (after calling this open) and deletes it in its close,
// setting it back to null; a frame still left is deleted by this close and by
// the destructor.
// Threads: open, close, idle, update and draw on the user-interface thread;
// postUpdate from any thread (it only raises an atomic flag that idle lowers).
class FrameEditor {
public:
    FrameEditor() = default;
    virtual ~FrameEditor();
    FrameEditor(const FrameEditor&) = delete;
    FrameEditor& operator=(const FrameEditor&) = delete;

    const CRect& getRect() const { return rect; }
    // ptr is the host's native parent window (an X11 window id on Linux). Raises
    // the update flag and keeps the parent; answers true.
    virtual bool open(void* ptr);
    virtual void close();
    // Does nothing while an idle is already running (a handler that spins the host's
    // loop). Otherwise drains the window's events, calls update when the update flag
    // was raised (lowering it), then repaints every view that changed and shows it.
    virtual void idle();
    virtual void update() {}
    void postUpdate() { updateFlag.store(true, std::memory_order_release); }
    // Repaints and shows the whole window.
    virtual void draw();

    CFrame* getFrame() const { return frame; }
    void* getSystemWindow() const { return systemWindow; }
    bool isUpdatePending() const { return updateFlag.load(std::memory_order_acquire); }

protected:
    CRect rect{};
    CFrame* frame = nullptr;
    void* systemWindow = nullptr;
    std::atomic<bool> updateFlag{false};

private:
    bool inIdle_ = false;
};

}  // namespace kit
