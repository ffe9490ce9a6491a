#pragma once

#include <string>

#include "platform/gui/bitmap.h"
#include "platform/gui/view.h"

namespace veltrane {

// Where the notice stands: the multisample menu's row and the one below it,
// across their section, so it covers the menu and its arrows, which have
// nothing to offer without a library.
inline constexpr kit::CRect kLibraryNoticeRect{14, 100, 232, 125};

// The notice as the panel shows it, in two lines of width pixels in its smallest
// font: the folder's line, and from the dash on. The folder is whole when it
// fits, else it loses its leading characters to an ellipsis.
struct NoticeLines {
    std::string folderLine, adviceLine;
};
NoticeLines fitLibraryNotice(const std::string& notice, int width);

// The line a panel shows when its installation folder holds no sound library:
// the section's colour over the menu's box, then the text. It takes no events.
class LibraryNoticeView : public kit::CView {
public:
    LibraryNoticeView(const kit::CRect& size, const kit::CBitmap* background, const std::string& notice);

    void draw(kit::CDrawContext* context) override;

private:
    const kit::CBitmap* background_;
    NoticeLines lines_;
};

}  // namespace veltrane
