#pragma once

#include "platform/gui/control.h"

namespace kit {

// A knob drawn from a film strip: subPixmaps faces of heightOfOneImage pixels
// stacked vertically from offset. Value 0..1 picks face 0..subPixmaps − 1
// (nearest). Dragging up raises and down lowers the value, kDragRange pixels for
// the whole range (Shift: ten times finer), clamped to 0..1, each change reported
// to the listener; a left click with Control held sets the default value and
// reports it. UI thread, except the value (see CControl).
class CAnimKnob : public CControl {
public:
    static constexpr int kDragRange = 200;

    CAnimKnob(const CRect& size, CControlListener* listener, int tag, int subPixmaps, int heightOfOneImage,
              CBitmap* background, CPoint offset = {});

    int getNumSubPixmaps() const { return subPixmaps_; }
    int getHeightOfOneImage() const { return heightOfOneImage_; }
    // The face that a value shows.
    int faceIndex(float value) const;

    void draw(CDrawContext* context) override;
    void onMouseDown(CDrawContext* context, CPoint where, long buttons) override;
    void onMouseMoved(CDrawContext* context, CPoint where, long buttons) override;
    void onMouseUp(CDrawContext* context, CPoint where, long buttons) override;

private:
    int subPixmaps_;
    int heightOfOneImage_;
    CPoint offset_;
    bool dragging_ = false;
    CPoint dragStart_;
    float dragStartValue_ = 0;
};

}  // namespace kit
