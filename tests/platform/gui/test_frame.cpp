// CFrame: drawing order, ownership of views and bitmaps, events, repaint of what changed.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "gui_fixtures.h"
#include "platform/gui/bitmap_resources.h"
#include "platform/gui/kick_button.h"
#include "platform/gui/png_codec.h"

using namespace guitest;
using kit::CPoint;
using kit::CRect;

namespace {

// A view painted in one colour, counting its draws and the events it gets.
struct Patch : kit::CView {
    // Pass a counter to observe destruction. It must outlive the view, because the destructor
    // increments it.
    Patch(CRect r, kit::Rgba c, int* deletions = nullptr) : CView(r), colour(c), deleted(deletions) {}
    ~Patch() override {
        if (deleted) ++*deleted;
    }
    void draw(kit::CDrawContext* context) override {
        ++draws;
        // Filling is limited to the clip rectangle, so a partial repaint leaves pixels outside the
        // dirty area as they were.
        context->target().fill(size_, colour, context->getClipRect());
    }
    // Each handler appends one letter, so the string records both which events arrived and their
    // order; only the latest point is kept.
    void onMouseDown(kit::CDrawContext*, CPoint p, long) override { events.push_back('d'), last = p; }
    void onMouseMoved(kit::CDrawContext*, CPoint p, long) override { events.push_back('m'), last = p; }
    void onMouseUp(kit::CDrawContext*, CPoint p, long) override { events.push_back('u'), last = p; }
    kit::Rgba colour;
    int* deleted;
    int draws = 0;
    std::string events;
    CPoint last;
};

constexpr kit::Rgba kOne{250, 0, 0, 255}, kTwo{0, 250, 0, 255}, kThree{0, 0, 250, 255};

}  // namespace

TEST(Bitmap, LoadsRegisteredResourcesAndIsEmptyOtherwise) {
    registerFixtureBitmaps();
    struct Case {
        int id;
        int width, height;
    };
    // A strip's height is its face height times the number of faces. The corrupt resource and the
    // unregistered id both give a 0 by 0 bitmap that still reports the id it was asked for.
    const Case cases[] = {{kStripId, kStripSide, kStripSide * kStripFrames},
                          {kBackgroundId, kBackgroundWidth, kBackgroundHeight},
                          {kCorruptId, 0, 0},
                          {424242, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto* b = new kit::CBitmap(c.id);
        EXPECT_EQ(b->getWidth(), c.width);
        EXPECT_EQ(b->getHeight(), c.height);
        EXPECT_EQ(b->getResourceId(), c.id);
        b->forget();
    }
    kit::CBitmap* b = new kit::CBitmap(kBackgroundId);
    EXPECT_EQ(b->pixels().at(37, 21), backgroundColour(37, 21));
    b->forget();
}

TEST(Bitmap, ReferenceCountingDestroysAtTheLastForget) {
    registerFixtureBitmaps();
    // Live bitmaps are counted against this starting value, so the test does not depend on how
    // many exist already.
    const int live = kit::CBitmap::liveCount();
    auto* b = new kit::CBitmap(kStripId);
    EXPECT_EQ(b->getNbReference(), 1);
    b->remember();
    b->remember();
    // Construction gives one reference and the two remember calls make three. Two forgets bring it
    // back to one, which still keeps the bitmap alive; the third destroys it.
    EXPECT_EQ(b->getNbReference(), 3);
    b->forget();
    b->forget();
    EXPECT_EQ(kit::CBitmap::liveCount(), live + 1);
    b->forget();
    EXPECT_EQ(kit::CBitmap::liveCount(), live);
}

TEST(Frame, DrawsBackgroundThenViewsInTheOrderAdded) {
    OffscreenFrame f;
    // The frame owns each view once it is added, so the test keeps no pointers and deletes
    // nothing.
    f.frame->addView(new Patch(CRect(10, 10, 50, 50), kOne));
    f.frame->addView(new Patch(CRect(30, 30, 70, 70), kTwo));
    f.frame->addView(new Patch(CRect(40, 5, 45, 75), kThree));
    f.frame->idle();
    const kit::PixelBuffer& s = f.window->screen();
    EXPECT_EQ(s.at(5, 5), backgroundColour(5, 5));
    EXPECT_EQ(s.at(100, 70), backgroundColour(100, 70));
    EXPECT_EQ(s.at(15, 15), kOne);
    // The third patch starts at x = 40, so only the first two overlap at (35, 35).
    EXPECT_EQ(s.at(35, 35), kTwo);    // the second covers the first
    EXPECT_EQ(s.at(42, 35), kThree);  // the third covers both
    EXPECT_EQ(s.at(60, 60), kTwo);
    EXPECT_EQ(f.frame->getNbViews(), 3);
    // Valid indices here are 0 to 2; one past the end and a negative index both answer null
    // instead of failing.
    EXPECT_EQ(f.frame->getView(3), nullptr);
    EXPECT_EQ(f.frame->getView(-1), nullptr);
}

TEST(Frame, OwnsItsViewsUntilTheyAreRemovedAndHoldsItsBackground) {
    registerFixtureBitmaps();
    int deletions = 0;
    auto* bg = new kit::CBitmap(kBackgroundId);
    auto* frame = new kit::CFrame(CRect(0, 0, 40, 30), nullptr, nullptr);
    frame->setBackground(bg);
    // One reference is the test's own from construction, the other is the frame's.
    EXPECT_EQ(bg->getNbReference(), 2);
    auto* kept = new Patch(CRect(0, 0, 5, 5), kOne, &deletions);
    auto* left = new Patch(CRect(5, 5, 9, 9), kTwo, &deletions);
    EXPECT_TRUE(frame->addView(kept));
    EXPECT_FALSE(frame->addView(kept)) << "a view is added once";
    EXPECT_TRUE(frame->addView(left));
    EXPECT_TRUE(frame->removeView(kept));
    EXPECT_FALSE(frame->removeView(kept));
    EXPECT_FALSE(frame->isChild(kept));
    EXPECT_EQ(kept->getFrame(), nullptr);
    // Removing a view hands it back alive: it has no frame any more, and the caller must delete
    // it.
    EXPECT_EQ(deletions, 0);
    delete frame;
    EXPECT_EQ(deletions, 1) << "the view still in the frame goes with it";
    // The test kept its own reference, so the bitmap can still be queried after the frame has gone
    // and needs the final forget below.
    EXPECT_EQ(bg->getNbReference(), 1);
    delete kept;
    bg->forget();
}

TEST(Frame, RepaintsOnlyWhatChangedAndWhatARemovedViewUncovered) {
    OffscreenFrame f;
    auto* a = new Patch(CRect(10, 10, 20, 20), kOne);
    auto* b = new Patch(CRect(60, 40, 70, 50), kTwo);
    f.frame->addView(a);
    f.frame->addView(b);
    f.frame->idle();
    // Taken after the first idle has shown everything, so later counts measure only what follows.
    const int presents = f.window->presentCount();
    EXPECT_EQ(a->draws, 1);
    f.frame->idle();
    EXPECT_EQ(f.window->presentCount(), presents) << "nothing changed, nothing shown";
    b->setDirty();
    f.frame->idle();
    // The two patches do not overlap, so repainting the second one's rectangle gives the first no
    // reason to draw.
    EXPECT_EQ(a->draws, 1);
    EXPECT_EQ(b->draws, 2);
    EXPECT_EQ(f.window->lastPresented(), CRect(60, 40, 70, 50));
    // The assertion matters for ownership: the view may be deleted below only if the frame has
    // really let go of it.
    ASSERT_TRUE(f.frame->removeView(b));
    f.frame->idle();
    EXPECT_EQ(f.window->screen().at(65, 45), backgroundColour(65, 45));
    delete b;
}

TEST(Frame, UpdateRedrawsADirtyControlAtOnceThroughTheFrame) {
    OffscreenFrame f;
    auto* bmp = new kit::CBitmap(kTwoStateId);
    auto* button = new kit::CKickButton(CRect::fromSize(5, 5, 12, 8), nullptr, 1, 8, bmp);
    bmp->forget();
    f.frame->addView(button);
    f.frame->idle();
    EXPECT_FALSE(button->isDirty());
    // Setting the value only marks the button dirty; its pixels change when it is next drawn.
    button->setValue(1);
    EXPECT_TRUE(button->isDirty());
    button->update(f.frame->getDrawContext());
    EXPECT_FALSE(button->isDirty());
    // The frame's own buffer is read here, not the window's screen, because no idle has run since
    // the update. The point (8, 8) lies inside the button, which covers x 5 to 16 and y 5 to 12.
    EXPECT_EQ(f.frame->getBuffer().at(8, 8), kPressedColour);
    button->update(f.frame->getDrawContext());  // clean: nothing to do
}

TEST(Frame, MouseGoesToTheTopmostViewAndStaysWithItUntilRelease) {
    OffscreenFrame f;
    auto* under = new Patch(CRect(10, 10, 50, 50), kOne);
    auto* over = new Patch(CRect(30, 30, 60, 60), kTwo);
    f.frame->addView(under);
    f.frame->addView(over);
    // Both patches contain (35, 35); the one added last is on top and takes the press.
    f.window->injectMouseDown({35, 35});
    f.window->injectMouseMoved({15, 15});  // over `under`, but `over` has the press
    f.window->injectMouseUp({5, 5});
    f.window->injectMouseMoved({12, 12});  // no button: nobody tracks
    f.window->injectMouseDown({12, 12});
    f.window->injectMouseUp({12, 12});
    f.window->injectMouseDown({100, 70});  // background only
    f.window->injectMouseUp({100, 70});
    f.frame->idle();
    // The press at (35, 35), the move at (15, 15) and the release at (5, 5) all reach the top
    // patch, although the last two points lie outside it. The lower patch gets just the press and
    // release at (12, 12), as the move there came with no button held.
    EXPECT_EQ(over->events, "dmu");
    EXPECT_EQ(over->last, CPoint(5, 5));
    EXPECT_EQ(under->events, "du");
}

TEST(Frame, AMissingBackgroundLeavesTheWindowBlack) {
    auto* missing = new kit::CBitmap(777777);
    kit::CFrame frame(CRect(0, 0, 20, 10), nullptr, nullptr);
    // An unknown id gives an empty bitmap rather than a null pointer, so it can be set as a
    // background like any other.
    frame.setBackground(missing);
    missing->forget();
    frame.draw();
    // The cast gives null for any other kind of window, and the assertion then stops the test
    // before the pointer is used.
    auto* w = dynamic_cast<kit::OffscreenWindow*>(frame.getPlatformWindow());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->screen().at(7, 7), (kit::Rgba{0, 0, 0, 255}));
    EXPECT_GE(w->presentCount(), 1);
}

TEST(Frame, SnapshotWritesWhatTheWindowShows) {
    OffscreenFrame f;
    f.frame->addView(new Patch(CRect(10, 10, 20, 20), kThree));
    f.frame->idle();
    // A name of its own: other test programs may share the temporary folder.
    const std::string path = ::testing::TempDir() + "/kit_snapshot_" + std::to_string(std::random_device{}()) + ".png";
    ASSERT_TRUE(f.window->writeSnapshot(path));
    const auto back = kit::readPng(path);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->width(), kBackgroundWidth);
    EXPECT_EQ(back->height(), kBackgroundHeight);
    // Comparing whole buffers checks every pixel after the trip through the file; the single point
    // below confirms that the patch was in the picture.
    EXPECT_EQ(*back, f.window->screen());
    EXPECT_EQ(back->at(15, 15), kThree);
    std::remove(path.c_str());
}
