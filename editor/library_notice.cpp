/*
 * Splits the library notice into two lines, shortens the folder in the first one to the given
 * width, and paints both over the panel. The split happens once, in the view's constructor, and
 * draw only uses the stored lines. Measuring and drawing share kNoticeFont; with different fonts
 * the fitted width would not hold on screen.
 */
#include "editor/library_notice.h"

#include "platform/gui/font.h"

namespace veltrane {
namespace {

constexpr kit::CFontId kNoticeFont = kit::kNormalFontVerySmall;
constexpr kit::CColor kNoticeColour{255, 176, 64, 0};  // the panel's orange headings
constexpr const char* kEllipsis = "\u2026";

float widthOf(const std::string& text) {
    return kit::standardFont().measure(text, static_cast<float>(kit::fontPixelSize(kNoticeFont)));
}

// In UTF-8 the bytes after a character's first have the top bits 10. For C3 A9 this is false for
// C3 and true for A9.
bool continuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

NoticeLines fitLibraryNotice(const std::string& notice, int width) {
    // The folder starts after the first " in " and ends before the last blank-dash.
    const std::size_t start = notice.find(" in ");
    const std::size_t end = notice.rfind(" \u2014");
    if (start == std::string::npos || end == std::string::npos || end <= start + 4) return {notice, {}};
    const std::string head = notice.substr(0, start + 4);
    std::string folder = notice.substr(start + 4, end - start - 4);
    NoticeLines lines{head + folder, notice.substr(end + 1)};
    // Each pass drops one whole character, so no UTF-8 sequence is split. With the folder used up
    // the loop ends, even if the head and ellipsis are still too wide.
    while (!folder.empty() && widthOf(lines.folderLine) > static_cast<float>(width)) {
        std::size_t cut = 1;
        while (cut < folder.size() && continuationByte(folder[cut])) ++cut;
        folder.erase(0, cut);
        lines.folderLine = head + kEllipsis + folder;
    }
    return lines;
}

// Only the plain pointer to the background is kept, so the bitmap must outlive the view.
LibraryNoticeView::LibraryNoticeView(const kit::CRect& size, const kit::CBitmap* background, const std::string& notice)
    : kit::CView(size), background_(background), lines_(fitLibraryNotice(notice, size.width())) {}

void LibraryNoticeView::draw(kit::CDrawContext* context) {
    // The section's own colour, taken beside the menu's box, covers the box.
    if (background_ && background_->getWidth() > size_.left && background_->getHeight() > size_.top) {
        const kit::Rgba section = background_->pixels().at(size_.left, size_.top);
        context->setFillColor({section.r, section.g, section.b, 0});
        context->fillRect(size_);
    }
    context->setFont(kNoticeFont);
    context->setFontColor(kNoticeColour);
    // A height of 25 gives rows of 12 and 13 pixels.
    const int half = size_.height() / 2;
    context->drawString(lines_.folderLine, {size_.left, size_.top, size_.right, size_.top + half}, kit::kLeftText);
    context->drawString(lines_.adviceLine, {size_.left, size_.top + half, size_.right, size_.bottom}, kit::kLeftText);
}

}  // namespace veltrane
