/*
 * Draws smooth-edged shapes into a pixel buffer from signed distances. A Shape returns how far a
 * point lies from its outline, negative inside, and a Paint returns the colour at a point; both
 * carry copies of their values, so they can be combined and passed on freely. fill and glow
 * evaluate them at pixel centres and give blendPixel a strength from 0 to 255. Nothing is stored
 * between calls, so the order of calls alone decides what lies on top.
 */
#include "resources/artwork/raster.h"

#include <algorithm>
#include <cmath>

namespace artwork {

Shape circle(float cx, float cy, float r) {
    return [=](float x, float y) { return std::hypot(x - cx, y - cy) - r; };
}

Shape ring(float cx, float cy, float inner, float outer) {
    return [=](float x, float y) {
        const float d = std::hypot(x - cx, y - cy);
        // Negative just between the two radii: with 12 and 14, d = 13 gives -1.
        return std::max(d - outer, inner - d);
    };
}

Shape roundedRect(float left, float top, float right, float bottom, float radius) {
    const float cx = (left + right) / 2, cy = (top + bottom) / 2;
    // Half the size of the inner rectangle that the radius is added around, so the radius must not
    // exceed half the shorter side.
    const float hx = (right - left) / 2 - radius, hy = (bottom - top) / 2 - radius;
    return [=](float x, float y) {
        const float qx = std::abs(x - cx) - hx, qy = std::abs(y - cy) - hy;
        return std::hypot(std::max(qx, 0.f), std::max(qy, 0.f)) + std::min(std::max(qx, qy), 0.f) - radius;
    };
}

Shape segment(float x0, float y0, float x1, float y1, float halfWidth) {
    return [=](float x, float y) {
        const float dx = x1 - x0, dy = y1 - y0;
        const float len2 = dx * dx + dy * dy;
        // Clamping t gives the line round ends. A line of no length becomes a dot instead of
        // dividing by zero.
        const float t = len2 > 0 ? std::clamp(((x - x0) * dx + (y - y0) * dy) / len2, 0.f, 1.f) : 0.f;
        return std::hypot(x - (x0 + t * dx), y - (y0 + t * dy)) - halfWidth;
    };
}

Shape triangle(float ax, float ay, float bx, float by, float cx, float cy) {
    return [=](float x, float y) {
        // Distance to the closest edge, negative when inside all three.
        auto edge = [&](float px, float py, float qx, float qy) {
            const float ex = qx - px, ey = qy - py;
            const float len = std::hypot(ex, ey);
            // Measures to the endless line through the edge, so corners stay sharp; the two points
            // must differ.
            return ((x - px) * ey - (y - py) * ex) / len;
        };
        float e0 = edge(ax, ay, bx, by), e1 = edge(bx, by, cx, cy), e2 = edge(cx, cy, ax, ay);
        const float orientation = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
        // Corners given in the opposite order flip all three signs, so they are turned back to
        // negative inside.
        if (orientation < 0) {
            e0 = -e0;
            e1 = -e1;
            e2 = -e2;
        }
        return std::max({e0, e1, e2});
    };
}

Shape unite(Shape a, Shape b) {
    return [=](float x, float y) { return std::min(a(x, y), b(x, y)); };
}

Shape subtract(Shape a, Shape b) {
    return [=](float x, float y) { return std::max(a(x, y), -b(x, y)); };
}

Paint solid(Rgba c) {
    return [=](float, float) { return c; };
}

Rgba mix(Rgba a, Rgba b, float t) {
    t = std::clamp(t, 0.f, 1.f);
    auto m = [t](int u, int v) { return static_cast<std::uint8_t>(std::lround(u + (v - u) * t)); };
    return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}

Rgba withAlpha(Rgba c, int alpha) {
    c.a = static_cast<std::uint8_t>(std::clamp(alpha, 0, 255));
    return c;
}

Paint vertical(Rgba a, Rgba b, float y0, float y1) {
    // The minimum of 1 prevents division by zero, and mix holds the end colours beyond y0 and y1.
    return [=](float, float y) { return mix(a, b, (y - y0) / std::max(1.f, y1 - y0)); };
}

void fill(kit::PixelBuffer& canvas, const Shape& shape, const Paint& paint, float left, float top, float right,
          float bottom) {
    // The extra pixel leaves room for the soft edge; the canvas limits allow boxes that reach
    // outside it.
    const int x0 = std::max(0, static_cast<int>(std::floor(left)) - 1);
    const int y0 = std::max(0, static_cast<int>(std::floor(top)) - 1);
    const int x1 = std::min(canvas.width(), static_cast<int>(std::ceil(right)) + 1);
    const int y1 = std::min(canvas.height(), static_cast<int>(std::ceil(bottom)) + 1);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
            // The edge fades over 1 px: distance -0.5 is full, 0 is half, 0.5 is nothing.
            const float coverage = std::clamp(0.5f - shape(px, py), 0.f, 1.f);
            if (coverage <= 0) continue;
            canvas.blendPixel(x, y, paint(px, py), static_cast<int>(std::lround(coverage * 255)));
        }
    }
}

void fill(kit::PixelBuffer& canvas, const Shape& shape, const Paint& paint) {
    fill(canvas, shape, paint, 0, 0, static_cast<float>(canvas.width()), static_cast<float>(canvas.height()));
}

void glow(kit::PixelBuffer& canvas, const Shape& shape, Rgba colour, float soft, float left, float top, float right,
          float bottom) {
    const int x0 = std::max(0, static_cast<int>(std::floor(left - soft)));
    const int y0 = std::max(0, static_cast<int>(std::floor(top - soft)));
    const int x1 = std::min(canvas.width(), static_cast<int>(std::ceil(right + soft)));
    const int y1 = std::min(canvas.height(), static_cast<int>(std::ceil(bottom + soft)));
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const float d = shape(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
            // Full strength inside, then a squared fade: with soft 6, distance 3 gives 0.25, or 64
            // of 255. soft must be above 0.
            const float t = std::clamp(1.f - d / soft, 0.f, 1.f);
            if (t <= 0) continue;
            canvas.blendPixel(x, y, colour, static_cast<int>(std::lround(t * t * 255)));
        }
    }
}

}  // namespace artwork
