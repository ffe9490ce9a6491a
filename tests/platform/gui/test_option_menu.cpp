// COptionMenu's selection rules and its popup list (layout, hit test, choosing).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui_fixtures.h"
#include "platform/gui/option_menu.h"
#include "platform/gui/popup_layout.h"

using namespace guitest;
using kit::COptionMenu;
using kit::CRect;

namespace {

// Entries are named from e0, so a name tells its original index. No frame is involved, so the
// caller owns the menu. With one entry or more the selection starts at 0, because the first entry
// added becomes current.
std::unique_ptr<COptionMenu> makeMenu(int entries) {
    auto m = std::make_unique<COptionMenu>(CRect::fromSize(0, 0, 50, 12), nullptr, 9);
    for (int i = 0; i < entries; ++i) m->addEntry("e" + std::to_string(i));
    return m;
}

// Names are numbered from 1 while indices start at 0: the entry at index 99 ends in 100.
std::vector<std::string> names(int n, const char* prefix = "Entry ") {
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) v.push_back(prefix + std::to_string(i + 1));
    return v;
}

}  // namespace

TEST(OptionMenu, SelectionRules) {
    struct Case {
        const char* what;
        int entries;
        int selectFirst;  // setCurrent before the step
        int step;         // 0 addEntry(text, arg), 1 removeEntry(arg), 2 setCurrent(arg), 3 removeAllEntry
        int arg;
        bool answer;
        int expectCurrent;
        int expectCount;
    };
    // The selection follows its entry when the list shifts. With three entries and 1 selected,
    // inserting at 1 pushes the selected entry to 2, while inserting at 2 with 0 selected changes
    // nothing. Removing the selected entry steps back one, so 2 becomes 1, but stops at 0 while
    // entries remain; an empty list has selection -1. An insert index of -1 or past the end
    // appends.
    const Case cases[] = {
        {"first entry becomes the selection", 0, -1, 0, -1, true, 0, 1},
        {"append leaves the selection", 3, 1, 0, -1, true, 1, 4},
        {"insert before the selection moves it on", 3, 1, 0, 1, true, 2, 4},
        {"insert before an earlier entry moves it on", 3, 2, 0, 0, true, 3, 4},
        {"insert after the selection leaves it", 3, 0, 0, 2, true, 0, 4},
        {"index past the end appends", 3, 2, 0, 7, true, 2, 4},
        {"remove before the selection moves it back", 4, 2, 1, 0, true, 1, 3},
        {"remove the selection moves it back", 4, 2, 1, 2, true, 1, 3},
        {"remove after the selection leaves it", 4, 1, 1, 3, true, 1, 3},
        {"remove the only entry leaves no selection", 1, 0, 1, 0, true, -1, 0},
        {"remove the first selected entry keeps a selection", 3, 0, 1, 0, true, 0, 2},
        {"remove outside the list does nothing", 3, 1, 1, 3, false, 1, 3},
        {"remove -1 does nothing", 3, 1, 1, -1, false, 1, 3},
        {"setCurrent inside", 5, 0, 2, 4, true, 4, 5},
        {"setCurrent past the end is ignored", 5, 3, 2, 5, false, 3, 5},
        {"setCurrent -1 is ignored", 5, 3, 2, -1, false, 3, 5},
        {"removeAllEntry", 5, 3, 3, 0, true, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto menu = makeMenu(c.entries);
        COptionMenu& m = *menu;
        // The empty menu has nothing to select, and setCurrent would refuse, so -1 skips this
        // step.
        if (c.selectFirst >= 0) {
            ASSERT_TRUE(m.setCurrent(c.selectFirst));
        }
        // Placed between the setup and the step, so that the isDirty check below speaks for the
        // step and not for the calls that filled the menu.
        m.willDraw();
        bool answer = false;
        switch (c.step) {
            case 0: answer = m.addEntry("new", c.arg); break;
            case 1: answer = m.removeEntry(c.arg); break;
            case 2: answer = m.setCurrent(c.arg); break;
            case 3: answer = m.removeAllEntry(); break;
        }
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(m.getCurrent(), c.expectCurrent);
        EXPECT_EQ(m.getNbEntries(), c.expectCount);
        // A refused setCurrent still marks the menu dirty, whereas for a refused removal the flag
        // is left unchecked.
        if (c.answer || c.step == 2) {
            EXPECT_TRUE(m.isDirty()) << "a change, and any setCurrent, marks the menu for redrawing";
        }
    }
}

TEST(OptionMenu, InsertThenRemoveRenamesTheSelectedEntry) {
    // Insert the new name before the selection (which moves onto the old entry),
    // remove the entry now selected (which moves back onto the new name).
    auto menu = makeMenu(64);
    COptionMenu& m = *menu;
    m.setCurrent(6);
    ASSERT_TRUE(m.addEntry("Piano", m.getCurrent()));
    // Piano now sits at 6 and the old e6 at 7, still selected. Removing 7 steps the selection back
    // to 6, which is Piano.
    EXPECT_EQ(m.getCurrent(), 7);
    ASSERT_TRUE(m.removeEntry(m.getCurrent()));
    EXPECT_EQ(m.getCurrent(), 6);
    // The extra character is for the terminating zero of an entry of full length.
    char text[COptionMenu::kMaxEntryLength + 1];
    EXPECT_EQ(m.getCurrent(text), 6);
    EXPECT_STREQ(text, "Piano");
    EXPECT_EQ(m.getNbEntries(), 64);
    EXPECT_EQ(m.getEntry(5), "e5");
    // This entry moved to 8 with the insertion and back to 7 with the removal, so the neighbours
    // end where they began.
    EXPECT_EQ(m.getEntry(7), "e7");
}

TEST(OptionMenu, LimitsOfTheList) {
    auto full = makeMenu(COptionMenu::kMaxEntries);
    // A full list refuses the entry and keeps its count, rather than dropping an older one.
    EXPECT_FALSE(full->addEntry("one too many"));
    EXPECT_EQ(full->getNbEntries(), 1024);
    auto empty = makeMenu(0);
    COptionMenu& n = *empty;
    n.addEntry(std::string(400, 'x'));
    // Text beyond 255 characters is cut off on adding, so callers can rely on a buffer of the
    // maximum length plus one.
    EXPECT_EQ(n.getEntry(0).size(), 255u);
    char text[COptionMenu::kMaxEntryLength + 1] = "junk";
    EXPECT_EQ(n.getCurrent(text), 0);
    EXPECT_EQ(std::string(text), std::string(255, 'x'));
    n.removeAllEntry();
    EXPECT_EQ(n.getCurrent(text), -1);
    // The buffer still held 255 letters from the call above, so an empty string shows that it is
    // cleared even when nothing is selected.
    EXPECT_STREQ(text, "");
    EXPECT_FALSE(n.getEntry(0, text));
    EXPECT_EQ(n.getEntry(-1), "");
}

TEST(PopupLayout, The133EffectsFitInThreeColumnsOf45OnA1024By768Screen) {
    const std::vector<std::string> entries = names(133, "Dist+Sub+XF Fln+FbB2 ");
    const CRect screen{0, 0, 1024, 768};
    // The layout works in screen coordinates, so the menu's place in the window is added to the
    // window's origin, giving (466, 595).
    const CRect anchor = CRect::fromSize(266 + 200, 445 + 150, 139, 10);  // the effect menu, window at (200, 150)
    const kit::PopupLayout l = kit::layoutPopup(entries, anchor, screen);
    EXPECT_EQ(l.columns, 3);
    // At 16 pixels a row plus 2 for the border, 45 rows take 722 of the 768 available. Two columns
    // would need 67 rows, or 1074 pixels, which is too tall; three columns offer 135 cells for 133
    // entries.
    EXPECT_EQ(l.rows, 45);
    EXPECT_EQ(l.count, 133);
    EXPECT_TRUE(l.bounds.intersect(screen) == l.bounds) << "the popup stays on the screen";
    // Every entry can be reached: its cell is on the screen and hit-tests back to it.
    for (int i = 0; i < l.count; ++i) {
        // Cells are relative to the popup's corner, as hitTest expects; adding the corner gives
        // their place on the screen.
        const CRect cell = l.entryRect(i);
        ASSERT_FALSE(cell.isEmpty());
        EXPECT_TRUE(cell.offset(l.bounds.left, l.bounds.top).intersect(screen) ==
                    cell.offset(l.bounds.left, l.bounds.top));
        EXPECT_EQ(l.hitTest({cell.left + cell.width() / 2, cell.top + cell.height() / 2}), i);
        EXPECT_EQ(l.hitTest({cell.left, cell.top}), i);
        // Right and bottom lie just outside a rectangle, so the last pixel of the cell is one less
        // in each direction.
        EXPECT_EQ(l.hitTest({cell.right - 1, cell.bottom - 1}), i);
    }
    // Column-major: the 46th entry heads the second column.
    EXPECT_EQ(l.entryRect(45).top, l.entryRect(0).top);
    // Entry 44 is the last of the first column, row 44; entry 45 starts again at row 0, one column
    // further right.
    EXPECT_GT(l.entryRect(45).left, l.entryRect(44).left);
    // The last column has two empty cells and the border is no entry.
    EXPECT_EQ(l.hitTest({l.entryRect(132).left + 3, l.entryRect(132).bottom + 2}), -1);
    EXPECT_EQ(l.hitTest({0, 0}), -1);
    EXPECT_EQ(l.hitTest({l.bounds.width() - 1, 5}), -1);
    EXPECT_EQ(l.hitTest({-5, 5}), -1);
}

TEST(PopupLayout, OpensBelowFlipsAboveOrIsClampedOntoTheScreen) {
    const CRect screen{0, 0, 1024, 768};
    struct Case {
        const char* what;
        int entries;
        CRect anchor;
        int expectTop;  // -1: just check it is on the screen
        int expectLeft;
    };
    // Fourteen rows of 16 and a border of 1 on each side make 226 pixels.
    const int h14 = 14 * kit::PopupLayout::kRowHeight + 2 * kit::PopupLayout::kBorder;
    // The popup opens at the anchor's bottom edge, 100 + 10 = 110, when it fits. From 710 it would
    // end at 936, so it goes above instead, at 700 - 226 = 474. Forty entries need 642 pixels,
    // which fit neither below 390 nor above 380, so the popup is pushed up to 126 and may cover
    // its menu.
    const Case cases[] = {
        {"room below", 14, CRect::fromSize(100, 100, 52, 10), 110, 100},
        {"no room below: above", 14, CRect::fromSize(100, 700, 52, 10), 700 - h14, 100},
        {"no room either way: clamped", 40, CRect::fromSize(100, 380, 52, 10), 768 - (40 * 16 + 2), 100},
        {"at the right edge: moved left", 14, CRect::fromSize(1000, 100, 52, 10), 110, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const kit::PopupLayout l = kit::layoutPopup(names(c.entries), c.anchor, screen);
        EXPECT_EQ(l.columns, 1);
        EXPECT_EQ(l.bounds.top, c.expectTop);
        // The left edge after a shift depends on the popup's width, so that case relies on the
        // bounds check below.
        if (c.expectLeft >= 0) {
            EXPECT_EQ(l.bounds.left, c.expectLeft);
        }
        EXPECT_TRUE(l.bounds.intersect(screen) == l.bounds);
        EXPECT_GE(l.bounds.width(), c.anchor.width()) << "a one-column popup is at least as wide as its menu";
    }
    // An empty list is accepted and gives a layout without entries.
    EXPECT_EQ(kit::layoutPopup({}, CRect::fromSize(1, 1, 5, 5), screen).count, 0);
}

TEST(PopupLayout, DrawingHighlightsOneEntryAndMarksTheSelection) {
    const std::vector<std::string> entries = names(6);
    const kit::PopupLayout l = kit::layoutPopup(entries, CRect::fromSize(0, 0, 60, 10), {0, 0, 800, 600});
    kit::PixelBuffer plain(l.bounds.width(), l.bounds.height());
    // With -1 for both, no entry is lit or marked, which makes this the reference picture.
    kit::drawPopup(plain, l, entries, -1, -1);
    kit::PixelBuffer lit(l.bounds.width(), l.bounds.height());
    kit::drawPopup(lit, l, entries, 2, 4);
    // Starts empty and grows to the smallest rectangle holding every pixel that differs between
    // the two drawings.
    CRect changed;
    for (int y = 0; y < lit.height(); ++y)
        for (int x = 0; x < lit.width(); ++x)
            if (lit.at(x, y) != plain.at(x, y)) changed = changed.unite(CRect::fromSize(x, y, 1, 1));
    // The differences must stay within the rectangle spanning entries 2 to 4, and the next two
    // checks make sure both named entries took part.
    EXPECT_TRUE(changed.intersect(l.entryRect(2).unite(l.entryRect(4))) == changed);
    EXPECT_TRUE(changed.intersects(l.entryRect(2)));
    EXPECT_TRUE(changed.intersects(l.entryRect(4)));
}

namespace {

class MenuInFrame : public ::testing::Test {
protected:
    OffscreenFrame f;
    RecordingListener listener;
    COptionMenu* menu = nullptr;
    void SetUp() override {
        // The menu covers x 20 to 79 and y 30 to 41 of the frame. Once added it belongs to the
        // frame, so a test deletes it only after removing it.
        menu = new COptionMenu(CRect::fromSize(20, 30, 60, 12), &listener, 27);
        for (const std::string& n : names(133)) menu->addEntry(n);
        menu->setCurrent(12);
        f.frame->addView(menu);
        // The window's origin differs from the screen's, so a mix-up of frame and screen
        // coordinates would show in the popup's position.
        f.window->setScreen({0, 0, 1024, 768}, {200, 150});
        f.frame->idle();
    }
};

}  // namespace

TEST_F(MenuInFrame, AClickOpensThePopupBelowTheMenuAndAChoiceIsReported) {
    f.window->injectClick({30, 35});
    f.frame->idle();
    ASSERT_EQ(f.window->popupRequests().size(), 1u);
    const kit::PopupRequest& r = f.window->popupRequests()[0];
    EXPECT_EQ(r.entries.size(), 133u);
    EXPECT_EQ(r.selected, 12);
    // The request carries the menu's rectangle in frame coordinates, without the window's origin
    // of (200, 150).
    EXPECT_EQ(r.anchor, CRect::fromSize(20, 30, 60, 12));
    EXPECT_TRUE(f.window->isPopupOpen());
    EXPECT_TRUE(menu->isPopupOpen());
    EXPECT_EQ(f.window->popupLayout().columns, 3);
    // Click the 100th entry where the popup shows it on the screen.
    const kit::PopupLayout& l = f.window->popupLayout();
    // With 45 rows a column, entry 99 is in the third column at row 9. Its cell is moved by the
    // popup's corner because the click is given in screen coordinates.
    const CRect cell = l.entryRect(99).offset(l.bounds.left, l.bounds.top);
    f.window->clickPopupAt({cell.left + 4, cell.top + 4});
    f.frame->idle();
    EXPECT_FALSE(f.window->isPopupOpen());
    EXPECT_FALSE(menu->isPopupOpen());
    ASSERT_EQ(listener.reports.size(), 1u);
    EXPECT_EQ(listener.reports[0].tag, 27);
    // The value is the entry's index as a float, not a fraction between 0 and 1, and it agrees
    // with getCurrent.
    EXPECT_EQ(listener.reports[0].value, 99.f);
    EXPECT_EQ(menu->getCurrent(), 99);
    EXPECT_EQ(menu->getValue(), 99.f);
}

TEST_F(MenuInFrame, DismissingThePopupChangesNothing) {
    f.window->injectClick({30, 35});
    f.frame->idle();
    f.window->clickPopupAt({1, 1});  // outside the popup
    f.frame->idle();
    EXPECT_FALSE(f.window->isPopupOpen());
    // A dismissal sends no report at all, not even one repeating the old selection.
    EXPECT_TRUE(listener.reports.empty());
    EXPECT_EQ(menu->getCurrent(), 12);
}

TEST_F(MenuInFrame, ShowsTheSelectedEntrysText) {
    const kit::PixelBuffer before = f.window->screen();
    menu->setCurrent(13);
    f.frame->idle();
    EXPECT_NE(f.window->screen(), before);
    EXPECT_TRUE(f.window->lastPresented().intersect(menu->getViewSize()) == f.window->lastPresented())
        << "only the menu is shown again";
    menu->setCurrent(12);
    f.frame->idle();
    // Going back to the earlier entry must restore the identical picture, so nothing of the other
    // text may remain.
    EXPECT_EQ(f.window->screen(), before);
}

TEST_F(MenuInFrame, RemovingTheMenuWhileItsPopupIsOpenClosesThePopup) {
    f.window->injectClick({30, 35});
    f.frame->idle();
    ASSERT_TRUE(f.window->isPopupOpen());
    ASSERT_TRUE(f.frame->removeView(menu));
    // The popup closes during the removal itself, before any idle, because its answer would
    // otherwise go to a menu the caller is now free to delete.
    EXPECT_FALSE(f.window->isPopupOpen());
    f.window->choosePopupEntry(3);  // a late answer reaches nobody
    f.frame->idle();
    EXPECT_TRUE(listener.reports.empty());
    // The menu is out of the frame, so the test owns it; it is deleted only after the late answer
    // has been tried.
    delete menu;
}
