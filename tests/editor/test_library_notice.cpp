// A panel whose installation folder holds no sound library says so in place of
// the multisample name, and changes nothing else; the line fits its place.

#include <gtest/gtest.h>

#include "editor/library_notice.h"
#include "fake_plugin.h"
#include "platform/gui/font.h"

using namespace veltrane;
using editortest::FakePlugin;

namespace {

// A fixed lead, the folder, then an em dash and the advice. fitLibraryNotice breaks the text into
// two lines at the dash, which opens the second line.
const std::string kNotice = "No sound library in /opt/Veltrane \u2014 see the manual, Installing";

// Counts the pixels in which red is strong and both red and green stand well above blue. A grey
// such as 134, 134, 134 has equal channels and never counts. The right and bottom edges are
// outside the area.
int noticeColouredPixels(const kit::PixelBuffer& screen, const kit::CRect& r) {
    int count = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const kit::Rgba p = screen.at(x, y);
            if (p.r > 160 && p.r > p.b + 80 && p.g > p.b + 30) ++count;  // orange, not grey
        }
    return count;
}

// Renders one window and returns a copy of its pixels, so the plug-in can be deleted before the
// return. The notice is set before the window opens.
kit::PixelBuffer panelShown(const std::string& notice) {
    FakePlugin* plugin = new FakePlugin();
    plugin->notice = notice;
    plugin->openWindow();
    plugin->idle();
    kit::PixelBuffer screen = plugin->window()->screen();
    delete plugin;
    return screen;
}

TEST(LibraryNotice, TheLineStandsInPlaceOfTheMultisampleNameAndNothingElseChanges) {
    const kit::PixelBuffer plain = panelShown("");
    const kit::PixelBuffer bare = panelShown(kNotice);
    const kit::CRect r = kLibraryNoticeRect;
    EXPECT_EQ(noticeColouredPixels(plain, r), 0) << "an installed library shows the menu as ever";
    EXPECT_GT(noticeColouredPixels(bare, r), 100) << "the line is drawn where the multisample name was";
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            if (!r.pointInside({x, y})) {
                // ASSERT ends the test at the first differing pixel instead of reporting thousands
                // of them.
                ASSERT_EQ(plain.at(x, y), bare.at(x, y)) << "at " << x << "," << y;
            }
}

TEST(LibraryNotice, ALongFolderLosesItsStartToAnEllipsisAndTheLineStillFits) {
    const int width = kLibraryNoticeRect.width();
    // The widths below are measured at the pixel size of this font, so they hold only while the
    // notice is drawn in it.
    const float px = static_cast<float>(kit::fontPixelSize(kit::kNormalFontVerySmall));
    const NoticeLines whole = fitLibraryNotice(kNotice, width);
    EXPECT_EQ(whole.folderLine, "No sound library in /opt/Veltrane") << "a short folder is shown whole";
    EXPECT_EQ(whole.adviceLine, "\u2014 see the manual, Installing");

    const std::string folder = "/home/someone/with/a/rather/long/path/to/where/the/plug-ins/live/Veltrane";
    const NoticeLines fitted =
        fitLibraryNotice("No sound library in " + folder + " \u2014 see the manual, Installing", width);
    EXPECT_LE(kit::standardFont().measure(fitted.folderLine, px), static_cast<float>(width)) << fitted.folderLine;
    EXPECT_LE(kit::standardFont().measure(fitted.adviceLine, px), static_cast<float>(width)) << fitted.adviceLine;
    // rfind with start 0 can match only at the very beginning, so a result of 0 means that the
    // line starts with this text.
    EXPECT_EQ(fitted.folderLine.rfind("No sound library in \u2026", 0), 0u) << fitted.folderLine;
    // The end of the path is what tells one folder from another, so the cut is made at its start.
    EXPECT_NE(fitted.folderLine.find("live/Veltrane"), std::string::npos) << fitted.folderLine;
    EXPECT_EQ(fitted.adviceLine, "\u2014 see the manual, Installing");
}

}  // namespace
