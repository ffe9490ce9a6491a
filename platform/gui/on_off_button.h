#pragma once

#include "platform/gui/control.h"

namespace kit {

// A switch: each left click toggles the value between 0 and 1 and reports it.
// The bitmap holds the off face on top and the on face below, each as tall as the
// control. UI thread, except the value (see CControl).
class COnOffButton : public CControl {
public:
    COnOffButton(const CRect& size, CControlListener* listener, int tag, CBitmap* background, int style = 0);

    int getStyle() const { return style_; }
    void draw(CDrawContext* context) override;
    void onMouseDown(CDrawContext* context, CPoint where, long buttons) override;

private:
    int style_;
};

}  // namespace kit
