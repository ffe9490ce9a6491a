#pragma once

#include <algorithm>

namespace kit {

// Whole pixels; y grows downwards, as on every window system the kit serves.
using CCoord = int;

struct CPoint {
    CCoord h = 0;  // x
    CCoord v = 0;  // y

    constexpr CPoint() = default;
    constexpr CPoint(CCoord x, CCoord y) : h(x), v(y) {}
    constexpr CPoint offset(CCoord dx, CCoord dy) const { return {h + dx, v + dy}; }
    friend constexpr bool operator==(const CPoint&, const CPoint&) = default;
};

// Half-open: a point is inside when left <= x < right and top <= y < bottom.
struct CRect {
    CCoord left = 0;
    CCoord top = 0;
    CCoord right = 0;
    CCoord bottom = 0;

    constexpr CRect() = default;
    constexpr CRect(CCoord l, CCoord t, CCoord r, CCoord b) : left(l), top(t), right(r), bottom(b) {}
    static constexpr CRect fromSize(CCoord l, CCoord t, CCoord w, CCoord h) { return {l, t, l + w, t + h}; }

    constexpr CCoord width() const { return right - left; }
    constexpr CCoord height() const { return bottom - top; }
    constexpr bool isEmpty() const { return right <= left || bottom <= top; }
    constexpr CPoint topLeft() const { return {left, top}; }

    constexpr bool pointInside(CPoint p) const { return p.h >= left && p.h < right && p.v >= top && p.v < bottom; }
    constexpr CRect offset(CCoord dx, CCoord dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    constexpr CRect inset(CCoord dx, CCoord dy) const { return {left + dx, top + dy, right - dx, bottom - dy}; }

    // Empty rectangles come out as (0, 0, 0, 0), so unions and comparisons stay simple.
    constexpr CRect intersect(const CRect& o) const {
        CRect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
        return r.isEmpty() ? CRect{} : r;
    }
    constexpr bool intersects(const CRect& o) const { return !intersect(o).isEmpty(); }
    constexpr CRect unite(const CRect& o) const {
        if (isEmpty()) return o;
        if (o.isEmpty()) return *this;
        return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom)};
    }
    friend constexpr bool operator==(const CRect&, const CRect&) = default;
};

}  // namespace kit
