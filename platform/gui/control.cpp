/*
 * Gives controls their bitmap reference, their repaint test and their change reports, and gives
 * text controls a shared back and text drawing on top of that.
 */
#include "platform/gui/control.h"

namespace kit {

CControl::CControl(const CRect& size, CControlListener* listener, int tag, CBitmap* background)
    : CView(size), listener_(listener), tag_(tag) {
    setBackground(background);
}

CControl::~CControl() {
    if (background_) background_->forget();
}

void CControl::setBackground(CBitmap* background) {
    // The new bitmap is remembered before the old one is forgotten: when both are the same object
    // holding one reference, the other order would delete it.
    if (background) background->remember();
    if (background_) background_->forget();
    background_ = background;
    setDirty();
}

bool CControl::isDirty() const { return CView::isDirty() || getValue() != drawnValue_; }

void CControl::willDraw() {
    CView::willDraw();
    // Taken before drawing, so a value stored by another thread afterwards differs from
    // drawnValue_ and isDirty asks for another repaint.
    drawnValue_ = getValue();
}

void CControl::reportChange(CDrawContext* context) {
    if (listener_) listener_->valueChanged(context, this);
}

CParamDisplay::CParamDisplay(const CRect& size, CControlListener* listener, int tag, CBitmap* background, int style)
    : CControl(size, listener, tag, background), style_(style) {}

void CParamDisplay::drawBack(CDrawContext* context) {
    if (background_ && background_->getWidth() > 0) {
        context->drawBitmap(*background_, size_);
        return;
    }
    context->setFillColor(backColor_);
    context->fillRect(size_);
    context->setFrameColor(frameColor_);
    context->drawRect(size_);
}

void CParamDisplay::drawText(CDrawContext* context, std::string_view text) {
    context->setFont(font_);
    context->setFontColor(fontColor_);
    // Centred text may use the whole width: "G16" needs all 16 pixels at 9 px.
    context->drawString(text, align_ == kCenterText ? size_ : size_.inset(1, 0), align_);
}

}  // namespace kit
