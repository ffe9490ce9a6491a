/*
 * Fills, copies and blends pixel rectangles. copy and blend both let clipTransfer settle the
 * destination rectangle and its source point first, so their row loops need no bounds tests.
 * Blending rests on compositeOver, whose colours are not premultiplied by alpha.
 */
#include "platform/gui/pixel_buffer.h"

namespace kit {

// One side of zero or less makes both 0, so the dimensions agree with the pixel count. pixels_ is
// sized from width_ and height_, which must therefore be declared before it.
PixelBuffer::PixelBuffer(int width, int height, Rgba fill)
    : width_(width > 0 && height > 0 ? width : 0),
      height_(width > 0 && height > 0 ? height : 0),
      pixels_(static_cast<std::size_t>(width_) * height_, fill) {}

void PixelBuffer::fill(const CRect& area, Rgba colour, const CRect& clip) {
    const CRect r = area.intersect(clip).intersect(bounds());
    for (int y = r.top; y < r.bottom; ++y) {
        Rgba* p = row(y);
        for (int x = r.left; x < r.right; ++x) p[x] = colour;
    }
}

namespace {

// The destination rectangle reduced to what both buffers and the clip allow, and
// the source point that its top-left corner reads.
bool clipTransfer(const PixelBuffer& dst, const PixelBuffer& src, CPoint srcOrigin, const CRect& dest,
                  const CRect& clip, CRect& out, CPoint& srcAt) {
    // The source's extent in destination coordinates: srcOrigin.h 5 and dest.left 20 put its left
    // edge at 15.
    const CRect srcInDest = CRect::fromSize(dest.left - srcOrigin.h, dest.top - srcOrigin.v, src.width(), src.height());
    out = dest.intersect(clip).intersect(dst.bounds()).intersect(srcInDest);
    if (out.isEmpty()) return false;
    // Whatever clipping took off the left or top is skipped in the source too: if 20 became 23,
    // reading starts at 8 instead of 5.
    srcAt = {srcOrigin.h + (out.left - dest.left), srcOrigin.v + (out.top - dest.top)};
    return true;
}

// Rounds to nearest for v of 0 or more: 127 gives 0, 128 gives 1.
inline std::uint8_t div255(int v) { return static_cast<std::uint8_t>((v + 127) / 255); }

}  // namespace

Rgba compositeOver(Rgba dst, Rgba src) {
    if (src.a == 255) return src;
    // Also keeps two fully clear pixels away from the general case, where oa would be 0 and mix
    // would divide by it.
    if (src.a == 0) return dst;
    if (dst.a == 255) {
        const int sa = src.a, ia = 255 - sa;
        return {div255(src.r * sa + dst.r * ia), div255(src.g * sa + dst.g * ia), div255(src.b * sa + dst.b * ia), 255};
    }
    // General case: out alpha = sa + da (1 - sa), colours weighted by their alphas.
    const int sa = src.a;
    const int da = dst.a * (255 - sa);  // scaled by 255
    // With both alphas 128, da is 16256 and oa 48896, which div255 turns into an alpha of 192.
    const int oa = sa * 255 + da;       // scaled by 255
    auto mix = [&](int s, int d) { return static_cast<std::uint8_t>((s * sa * 255 + d * da + oa / 2) / oa); };
    return {mix(src.r, dst.r), mix(src.g, dst.g), mix(src.b, dst.b), div255(oa)};
}

void PixelBuffer::copy(const PixelBuffer& src, CPoint srcOrigin, const CRect& dest, const CRect& clip) {
    CRect r;
    CPoint s;
    if (!clipTransfer(*this, src, srcOrigin, dest, clip, r, s)) return;
    for (int y = r.top; y < r.bottom; ++y) {
        const Rgba* from = src.row(s.v + (y - r.top)) + s.h;
        std::copy(from, from + r.width(), row(y) + r.left);
    }
}

void PixelBuffer::blend(const PixelBuffer& src, CPoint srcOrigin, const CRect& dest, const CRect& clip) {
    CRect r;
    CPoint s;
    if (!clipTransfer(*this, src, srcOrigin, dest, clip, r, s)) return;
    for (int y = r.top; y < r.bottom; ++y) {
        const Rgba* from = src.row(s.v + (y - r.top)) + s.h;
        Rgba* to = row(y) + r.left;
        for (int x = 0; x < r.width(); ++x) to[x] = compositeOver(to[x], from[x]);
    }
}

void PixelBuffer::blendPixel(int x, int y, Rgba colour, int coverage) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || coverage <= 0) return;
    // Coverage scales the alpha, not the colours: alpha 200 at coverage 128 becomes 100.
    colour.a = static_cast<std::uint8_t>(coverage >= 255 ? colour.a : colour.a * coverage / 255);
    Rgba& p = row(y)[x];
    p = compositeOver(p, colour);
}

}  // namespace kit
