/*
 * Each drawing call passes the current clip to the pixel buffer or text code, then adds its
 * clipped rectangle to the damage.
 */
#include "platform/gui/draw_context.h"

namespace kit {

void CDrawContext::fillRect(const CRect& r) {
    target_.fill(r, toRgba(fillColor_), clip_);
    touch(r);
}

void CDrawContext::drawRect(const CRect& r) {
    if (r.isEmpty()) return;
    const Rgba c = toRgba(frameColor_);
    // Right and bottom are exclusive, hence the - 1: a rectangle from 0 to 10 has its last column
    // at 9.
    target_.fill({r.left, r.top, r.right, r.top + 1}, c, clip_);
    target_.fill({r.left, r.bottom - 1, r.right, r.bottom}, c, clip_);
    target_.fill({r.left, r.top, r.left + 1, r.bottom}, c, clip_);
    target_.fill({r.right - 1, r.top, r.right, r.bottom}, c, clip_);
    touch(r);
}

void CDrawContext::drawBitmap(const CBitmap& bitmap, const CRect& dest, CPoint offset) {
    target_.blend(bitmap.pixels(), offset, dest, clip_);
    touch(dest);
}

void CDrawContext::drawString(std::string_view text, const CRect& r, CHoriTxtAlign align) {
    drawTextInRect(target_, clip_, r, text, font_, fontColor_, align);
    touch(r);
}

}  // namespace kit
