/*
 * Works out a popup list's columns, cells and screen position, and paints it. layoutPopup fixes
 * the numbers once; entryRect turns an index into a cell and hitTest turns a point back into an
 * index with the same column-first arithmetic, so the two must change together. drawPopup places
 * each entry through entryRect.
 */
#include "platform/gui/popup_layout.h"

#include <algorithm>
#include <cmath>

namespace kit {

CRect PopupLayout::entryRect(int index) const {
    if (index < 0 || index >= count || rows <= 0) return {};
    const int column = index / rows;
    const int row = index % rows;
    return CRect::fromSize(kBorder + column * columnWidth, kBorder + row * kRowHeight, columnWidth, kRowHeight);
}

int PopupLayout::hitTest(CPoint local) const {
    if (rows <= 0 || columnWidth <= 0) return -1;
    const int x = local.h - kBorder;
    const int y = local.v - kBorder;
    // Negative offsets must go before the divisions, which round toward zero: x = -1 would
    // otherwise count as column 0.
    if (x < 0 || y < 0 || x >= columns * columnWidth || y >= rows * kRowHeight) return -1;
    const int index = (x / columnWidth) * rows + y / kRowHeight;
    return index < count ? index : -1;
}

PopupLayout layoutPopup(const std::vector<std::string>& entries, const CRect& anchor, const CRect& screen) {
    PopupLayout l;
    l.count = static_cast<int>(entries.size());
    if (l.count == 0) return l;
    const int maxRows = std::max(1, (screen.height() - 2 * PopupLayout::kBorder) / PopupLayout::kRowHeight);
    // Both divisions round up. With 100 entries and a screen 1080 high, maxRows is 1078 / 16 = 67,
    // which gives 2 columns, then 50 rows in each rather than 67 and 33.
    l.columns = (l.count + maxRows - 1) / maxRows;
    l.rows = (l.count + l.columns - 1) / l.columns;

    const TrueTypeFont& font = standardFont();
    const float px = static_cast<float>(fontPixelSize(PopupLayout::kFont));
    float widest = 0;
    for (const std::string& e : entries) widest = std::max(widest, font.measure(e, px));
    l.columnWidth = static_cast<int>(std::ceil(widest)) + 2 * PopupLayout::kPadding + PopupLayout::kMarkWidth;
    // A single column is at least as wide as its control, borders included; several columns keep
    // the width of their text.
    if (l.columns == 1) l.columnWidth = std::max(l.columnWidth, anchor.width() - 2 * PopupLayout::kBorder);
    const int maxColumnWidth = (screen.width() - 2 * PopupLayout::kBorder) / l.columns;
    // The screen limit wins over the text width, and the minimum of 1 keeps hitTest from rejecting
    // every point.
    l.columnWidth = std::max(1, std::min(l.columnWidth, maxColumnWidth));

    const int width = l.columns * l.columnWidth + 2 * PopupLayout::kBorder;
    const int height = l.rows * PopupLayout::kRowHeight + 2 * PopupLayout::kBorder;
    int top = anchor.bottom;
    if (top + height > screen.bottom) {
        // Above the control if the whole popup fits there, otherwise pushed up from the screen's
        // bottom edge, but not past its top.
        top = anchor.top - height >= screen.top ? anchor.top - height : std::max(screen.top, screen.bottom - height);
    }
    int left = std::min(anchor.left, screen.right - width);
    // Applied last, so the left edge stays visible if the popup is wider than the screen.
    left = std::max(left, screen.left);
    l.bounds = CRect::fromSize(left, top, width, height);
    return l;
}

void drawPopup(PixelBuffer& out, const PopupLayout& layout, const std::vector<std::string>& entries, int selected,
               int highlighted) {
    const Rgba border{110, 110, 110, 255};
    const Rgba back{28, 28, 30, 255};
    const Rgba hilite{196, 120, 40, 255};
    const Rgba rule{50, 50, 54, 255};
    // The border is what remains of this fill once the background is painted inside it.
    out.fill(out.bounds(), border);
    out.fill(out.bounds().inset(PopupLayout::kBorder, PopupLayout::kBorder), back);
    for (int c = 1; c < layout.columns; ++c) {
        const int x = PopupLayout::kBorder + c * layout.columnWidth;
        out.fill({x, PopupLayout::kBorder, x + 1, out.height() - PopupLayout::kBorder}, rule);
    }
    // The layout may have been made for a different list, so the shorter count keeps entries in
    // range.
    const int count = std::min<int>(layout.count, static_cast<int>(entries.size()));
    for (int i = 0; i < count; ++i) {
        const CRect cell = layout.entryRect(i);
        const bool lit = i == highlighted;
        if (lit) out.fill(cell.inset(1, 0), hilite);
        const CColor ink = lit ? CColor{20, 20, 20, 0} : CColor{214, 214, 214, 0};
        if (i == selected) {
            // A small square marks the entry that is selected now.
            const int y = cell.top + (cell.height() - 4) / 2;
            out.fill(CRect::fromSize(cell.left + 4, y, 4, 4), toRgba(ink));
        }
        const CRect text{cell.left + PopupLayout::kMarkWidth + PopupLayout::kPadding / 2, cell.top,
                         cell.right - PopupLayout::kPadding / 2, cell.bottom};
        drawTextInRect(out, cell, text, entries[static_cast<std::size_t>(i)], PopupLayout::kFont, ink, kLeftText);
    }
}

}  // namespace kit
