/*
 * Flips the value on the press itself and reports it at once; draw then picks the matching face.
 */
#include "platform/gui/on_off_button.h"

namespace kit {

COnOffButton::COnOffButton(const CRect& size, CControlListener* listener, int tag, CBitmap* background, int style)
    : CControl(size, listener, tag, background), style_(style) {
    setDefaultValue(0);
}

void COnOffButton::draw(CDrawContext* context) {
    if (!background_) return;
    const int face = drawnValue() > 0.5f ? 1 : 0;
    context->drawBitmap(*background_, size_, {0, face * size_.height()});
}

void COnOffButton::onMouseDown(CDrawContext* context, CPoint, long buttons) {
    if (!(buttons & kLButton)) return;
    // Any value is taken as on or off by the 0.5 line: 0.3 goes to 1 and 0.7 to 0.
    setValue(getValue() > 0.5f ? 0.f : 1.f);
    reportChange(context);
}

}  // namespace kit
