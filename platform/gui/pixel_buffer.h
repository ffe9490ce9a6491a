#pragma once

#include <cstdint>
#include <vector>

#include "platform/gui/color.h"
#include "platform/gui/geometry.h"

namespace kit {

// One pixel in memory order R, G, B, A (as PNG stores it); alpha is straight,
// not premultiplied.
struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend constexpr bool operator==(const Rgba&, const Rgba&) = default;
};

inline constexpr Rgba toRgba(CColor c) { return {c.red, c.green, c.blue, 255}; }

// A width × height image of Rgba pixels, rows top to bottom. Every operation clips
// to the buffer and to the rectangle it is given, so callers may pass rectangles
// that stick out. Not shared between threads: the owner draws into it.
class PixelBuffer {
public:
    PixelBuffer() = default;
    PixelBuffer(int width, int height, Rgba fill = {});

    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return width_ <= 0 || height_ <= 0; }
    CRect bounds() const { return {0, 0, width_, height_}; }

    Rgba* row(int y) { return pixels_.data() + static_cast<std::size_t>(y) * width_; }
    const Rgba* row(int y) const { return pixels_.data() + static_cast<std::size_t>(y) * width_; }
    Rgba at(int x, int y) const { return row(y)[x]; }
    void set(int x, int y, Rgba p) { row(y)[x] = p; }
    const std::vector<Rgba>& pixels() const { return pixels_; }

    void fill(const CRect& area, Rgba colour, const CRect& clip);
    void fill(const CRect& area, Rgba colour) { fill(area, colour, bounds()); }

    // Copies the part of src that starts at srcOrigin onto dest (its size is the size
    // copied), within clip. copy replaces pixels; blend composites src over them.
    void copy(const PixelBuffer& src, CPoint srcOrigin, const CRect& dest, const CRect& clip);
    void blend(const PixelBuffer& src, CPoint srcOrigin, const CRect& dest, const CRect& clip);

    // Composites colour at x, y with coverage 0..255 (text, antialiased edges).
    void blendPixel(int x, int y, Rgba colour, int coverage);

    friend bool operator==(const PixelBuffer&, const PixelBuffer&) = default;

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<Rgba> pixels_;
};

// Straight-alpha "source over destination".
Rgba compositeOver(Rgba dst, Rgba src);

}  // namespace kit
