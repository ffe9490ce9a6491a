/*
 * Shows a value as one image of a strip and turns mouse drags into value changes. A press stores
 * the start point and value, and each move recomputes from that pair instead of the previous move,
 * so rounding does not build up.
 */
#include "platform/gui/anim_knob.h"

#include <algorithm>
#include <cmath>

namespace kit {

CAnimKnob::CAnimKnob(const CRect& size, CControlListener* listener, int tag, int subPixmaps, int heightOfOneImage,
                     CBitmap* background, CPoint offset)
    : CControl(size, listener, tag, background),
      subPixmaps_(std::max(1, subPixmaps)),
      heightOfOneImage_(heightOfOneImage),
      offset_(offset) {}

int CAnimKnob::faceIndex(float value) const {
    if (!(value > 0)) return 0;  // also NaN
    if (value >= 1) return subPixmaps_ - 1;
    // With 101 faces, 0.254 gives 25.4 and so face 25.
    return std::clamp(static_cast<int>(std::lround(value * static_cast<float>(subPixmaps_ - 1))), 0, subPixmaps_ - 1);
}

void CAnimKnob::draw(CDrawContext* context) {
    if (!background_) return;
    const int face = faceIndex(drawnValue());
    context->drawBitmap(*background_, size_, offset_.offset(0, face * heightOfOneImage_));
}

void CAnimKnob::onMouseDown(CDrawContext* context, CPoint where, long buttons) {
    if (!(buttons & kLButton)) return;
    if (buttons & kControl) {
        setValue(getDefaultValue());
        reportChange(context);
        // Returns before dragging_ is set, so later moves leave the default alone.
        return;
    }
    dragging_ = true;
    dragStart_ = where;
    dragStartValue_ = getValue();
}

void CAnimKnob::onMouseMoved(CDrawContext* context, CPoint where, long buttons) {
    if (!dragging_) return;
    const float range = static_cast<float>(kDragRange) * ((buttons & kShift) ? 10.f : 1.f);
    // Vertical positions grow downwards: from 0.5, 50 pixels up give 0.75, or 0.525 with Shift.
    const float next = std::clamp(dragStartValue_ + static_cast<float>(dragStart_.v - where.v) / range, 0.f, 1.f);
    if (next == getValue()) return;
    setValue(next);
    reportChange(context);
}

void CAnimKnob::onMouseUp(CDrawContext* context, CPoint where, long buttons) {
    if (!dragging_) return;
    onMouseMoved(context, where, buttons);
    dragging_ = false;
}

}  // namespace kit
