/*
 * Follows a press through tracking_: mouse down sets it, moves change the value only as the
 * pointer crosses the edge, and mouse up clears it.
 */
#include "platform/gui/kick_button.h"

namespace kit {

CKickButton::CKickButton(const CRect& size, CControlListener* listener, int tag, int heightOfOneImage,
                         CBitmap* background, CPoint offset)
    : CControl(size, listener, tag, background), heightOfOneImage_(heightOfOneImage), offset_(offset) {
    setDefaultValue(0);
}

void CKickButton::draw(CDrawContext* context) {
    if (!background_) return;
    const int face = drawnValue() > 0.5f ? 1 : 0;
    // With heightOfOneImage 20 and an offset of (0, 5), value 0 reads from row 5 and value 1 from
    // row 25.
    context->drawBitmap(*background_, size_, offset_.offset(0, face * heightOfOneImage_));
}

void CKickButton::onMouseDown(CDrawContext* context, CPoint, long buttons) {
    if (!(buttons & kLButton)) return;
    tracking_ = true;
    setValue(1);
    reportChange(context);
}

void CKickButton::onMouseMoved(CDrawContext* context, CPoint where, long) {
    if (!tracking_) return;
    const float inside = size_.pointInside(where) ? 1.f : 0.f;
    // Moves that stay on the same side of the edge send the listener nothing.
    if (inside == getValue()) return;
    setValue(inside);
    reportChange(context);
}

void CKickButton::onMouseUp(CDrawContext* context, CPoint, long) {
    if (!tracking_) return;
    tracking_ = false;
    setValue(0);
    reportChange(context);
}

}  // namespace kit
