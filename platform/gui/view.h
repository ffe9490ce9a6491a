#pragma once

#include <atomic>

#include "platform/gui/draw_context.h"
#include "platform/gui/events.h"
#include "platform/gui/geometry.h"

namespace kit {

class CFrame;

// A rectangle of a frame (window coordinates) that draws itself and may take the
// mouse and the keyboard. The frame calls willDraw then draw whenever the area
// is repainted. Threads: setDirty and isDirty may be called from any thread; all
// else, and every event, on the UI thread that owns the frame.
class CView {
public:
    explicit CView(const CRect& size);
    virtual ~CView();
    CView(const CView&) = delete;
    CView& operator=(const CView&) = delete;

    virtual void draw(CDrawContext* context);
    // Repaints the view at once through its frame when it changed since it was last
    // drawn; a view outside a frame draws straight into the context.
    virtual void update(CDrawContext* context);
    virtual bool isDirty() const { return dirty_.load(std::memory_order_acquire); }
    virtual void setDirty(bool dirty = true) { dirty_.store(dirty, std::memory_order_release); }
    // Called right before draw; clears the dirty state first so that a change made
    // while drawing is seen at the next repaint.
    virtual void willDraw() { setDirty(false); }

    // The frame sends every event of a press to the view that took its button-down
    // (capture), even when the pointer leaves it.
    virtual void onMouseDown(CDrawContext* context, CPoint where, long buttons);
    virtual void onMouseMoved(CDrawContext* context, CPoint where, long buttons);
    virtual void onMouseUp(CDrawContext* context, CPoint where, long buttons);
    // Keys reach only the view that holds the keyboard focus. Answers whether it used the key.
    virtual bool onKeyDown(CDrawContext* context, const KeyEvent& key);
    virtual void takeFocus(CDrawContext* context);
    virtual void looseFocus(CDrawContext* context);

    const CRect& getViewSize() const { return size_; }
    void getViewSize(CRect& out) const { out = size_; }
    virtual void setViewSize(const CRect& size);

    CFrame* getFrame() const { return frame_; }
    void attached(CFrame* frame) { frame_ = frame; }  // by CFrame::addView / removeView

protected:
    CRect size_;
    CFrame* frame_ = nullptr;

private:
    std::atomic<bool> dirty_{true};
};

}  // namespace kit
