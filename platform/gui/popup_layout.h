#pragma once

#include <string>
#include <vector>

#include "platform/gui/font.h"
#include "platform/gui/geometry.h"
#include "platform/gui/pixel_buffer.h"

namespace kit {

// Where a popup list goes on the screen and where each entry sits in it. Entries
// run down the first column, then the next: a list taller than the screen is
// spread over as many columns as it needs, with the rows balanced, so every entry
// can be reached. The popup opens below its control, flips above it when there is
// no room below, and is clamped onto the screen when neither fits. Pure geometry:
// any thread.
struct PopupLayout {
    static constexpr int kRowHeight = 16;
    static constexpr int kBorder = 1;
    static constexpr int kPadding = 8;     // left and right of each entry's text
    static constexpr int kMarkWidth = 10;  // room for the selection mark
    static constexpr CFontId kFont = kNormalFontSmall;

    CRect bounds;  // screen coordinates
    int count = 0;
    int rows = 0;
    int columns = 0;
    int columnWidth = 0;

    // The entry's cell in popup coordinates (0, 0 = the popup's top-left).
    CRect entryRect(int index) const;
    // The entry under a point in popup coordinates, -1 for the border, an empty cell
    // of the last column or outside.
    int hitTest(CPoint local) const;
};

// anchor: the control's rectangle in screen coordinates; screen: the usable area.
PopupLayout layoutPopup(const std::vector<std::string>& entries, const CRect& anchor, const CRect& screen);

// Paints the popup into a buffer of the layout's size.
void drawPopup(PixelBuffer& out, const PopupLayout& layout, const std::vector<std::string>& entries, int selected,
               int highlighted);

}  // namespace kit
