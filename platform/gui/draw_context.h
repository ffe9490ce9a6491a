#pragma once

#include <string_view>

#include "platform/gui/bitmap.h"
#include "platform/gui/color.h"
#include "platform/gui/font.h"
#include "platform/gui/geometry.h"
#include "platform/gui/pixel_buffer.h"

namespace kit {

// Draws into a frame's pixel buffer (window coordinates) and remembers the area it
// touched, which the frame then hands to its window. UI thread only.
class CDrawContext {
public:
    explicit CDrawContext(PixelBuffer& target) : target_(target), clip_(target.bounds()) {}

    PixelBuffer& target() { return target_; }

    void setClipRect(const CRect& clip) { clip_ = clip.intersect(target_.bounds()); }
    CRect getClipRect() const { return clip_; }
    void resetClipRect() { clip_ = target_.bounds(); }

    void setFillColor(CColor c) { fillColor_ = c; }
    void setFrameColor(CColor c) { frameColor_ = c; }
    void setFontColor(CColor c) { fontColor_ = c; }
    void setFont(CFontId f) { font_ = f; }

    void fillRect(const CRect& r);
    void drawRect(const CRect& r);  // a one-pixel outline just inside r
    // Composites the part of the bitmap that starts at offset onto dest.
    void drawBitmap(const CBitmap& bitmap, const CRect& dest, CPoint offset = {});
    void drawString(std::string_view text, const CRect& r, CHoriTxtAlign align = kCenterText);

    CRect damage() const { return damage_; }
    CRect takeDamage() {
        CRect d = damage_;
        damage_ = {};
        return d;
    }

private:
    void touch(const CRect& r) { damage_ = damage_.unite(r.intersect(clip_)); }

    PixelBuffer& target_;
    CRect clip_;
    CRect damage_;
    CColor fillColor_ = kBlackCColor;
    CColor frameColor_ = kBlackCColor;
    CColor fontColor_ = kWhiteCColor;
    CFontId font_ = kNormalFont;
};

}  // namespace kit
