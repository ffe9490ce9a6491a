#pragma once

#include <functional>

#include "platform/gui/pixel_buffer.h"

namespace artwork {

using kit::Rgba;

// Shapes as signed distances (pixels; negative inside), so every edge comes out
// antialiased with one rule: coverage = clamp(0.5 − distance).
using Shape = std::function<float(float x, float y)>;
using Paint = std::function<Rgba(float x, float y)>;

Shape circle(float cx, float cy, float r);
Shape ring(float cx, float cy, float inner, float outer);
Shape roundedRect(float left, float top, float right, float bottom, float radius);
Shape segment(float x0, float y0, float x1, float y1, float halfWidth);
Shape triangle(float ax, float ay, float bx, float by, float cx, float cy);
Shape unite(Shape a, Shape b);
Shape subtract(Shape a, Shape b);

Paint solid(Rgba c);
// Top-to-bottom blend from a to b between y0 and y1.
Paint vertical(Rgba a, Rgba b, float y0, float y1);

Rgba mix(Rgba a, Rgba b, float t);
Rgba withAlpha(Rgba c, int alpha);

// Composites paint over the canvas wherever the shape covers a pixel, looking only
// inside the box (left, top, right, bottom) for speed.
void fill(kit::PixelBuffer& canvas, const Shape& shape, const Paint& paint, float left, float top, float right,
          float bottom);
void fill(kit::PixelBuffer& canvas, const Shape& shape, const Paint& paint);

// A soft blurred copy of a shape (shadows and glows): coverage fades over `soft` pixels.
void glow(kit::PixelBuffer& canvas, const Shape& shape, Rgba colour, float soft, float left, float top, float right,
          float bottom);

}  // namespace artwork
