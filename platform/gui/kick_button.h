#pragma once

#include "platform/gui/control.h"

namespace kit {

// A momentary button: value 1 while the left button is held with the pointer
// inside, 0 otherwise; each change is reported, and the release always reports 0.
// Shows the released face (heightOfOneImage pixels from offset) at value 0 and the
// pressed face just below it at value 1. UI thread, except the value (see CControl).
class CKickButton : public CControl {
public:
    CKickButton(const CRect& size, CControlListener* listener, int tag, int heightOfOneImage, CBitmap* background,
                CPoint offset = {});

    void draw(CDrawContext* context) override;
    void onMouseDown(CDrawContext* context, CPoint where, long buttons) override;
    void onMouseMoved(CDrawContext* context, CPoint where, long buttons) override;
    void onMouseUp(CDrawContext* context, CPoint where, long buttons) override;

private:
    int heightOfOneImage_;
    CPoint offset_;
    bool tracking_ = false;
};

}  // namespace kit
