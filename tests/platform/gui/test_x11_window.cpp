// The X11 backend under a private Xvfb: a child window inside a window of the
// test's own, drawn at idle, compared pixel for pixel with the offscreen render;
// the popup as a real window; the text field with the keyboard; a host that
// destroys its window first.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>

#include "platform/gui/popup_layout.h"
#include "platform/gui/text_edit.h"
#include "test_editor.h"
#include "support/xvfb_server.h"
#include "support/requirements.h"

using namespace guitest;

namespace {

// The host window's place on the root. Popups are placed in root coordinates, so the popup test
// adds these to the menu's rectangle. The two values are non-zero and unequal, so a backend that
// forgets the shift or swaps the axes puts its popup in the wrong place.
constexpr int kParentX = 100, kParentY = 80;

// Errors that reached countForeignError. Xlib keeps one error handler for the whole process, so
// the count is a plain global, and the test that uses it sets it to zero first.
int foreignErrors = 0;
// Takes the place of Xlib's default handler, which would print the error and end the process. Xlib
// ignores the returned value.
int countForeignError(Display*, XErrorEvent*) {
    ++foreignErrors;
    return 0;
}

// Each test gets a server, a connection and a mapped host window of its own. The test and the
// editor talk to the server over separate connections, so what one of them does reaches the other
// only through the server. TearDown closes the display first; the server goes later, with the
// fixture's members.
class X11Window : public ::testing::Test {
protected:
    // Read in SetUp, not in a constructor: by then the object is complete and a derived fixture's
    // override is the one that gets called.
    virtual bool sharedMemory() const { return true; }
    void childWindowShowsExactlyTheOffscreenRender();

    std::unique_ptr<XvfbServer> server;
    Display* display = nullptr;  // the host's connection
    Window parent = 0;

    void SetUp() override {
        server = XvfbServer::start(sharedMemory());
        VELTRANE_REQUIRE(server, XvfbServer::why());
        display = XOpenDisplay(server->display().c_str());
        ASSERT_NE(display, nullptr);
        const int s = DefaultScreen(display);
        // The border width is 0, so the window's content starts exactly at (kParentX, kParentY)
        // and a point in it turns into a root point by plain addition.
        parent = XCreateSimpleWindow(display, RootWindow(display, s), kParentX, kParentY, TestEditor::kWidth,
                                     TestEditor::kHeight, 0, BlackPixel(display, s), WhitePixel(display, s));
        XMapWindow(display, parent);
        // Xlib buffers requests. The round trip makes sure the server has created the window
        // before the editor names it as a parent over another connection.
        XSync(display, False);
    }
    void TearDown() override {
        // gtest runs TearDown even after a fatal failure in SetUp, where display may still be
        // null. Closing the connection also destroys the host window.
        if (display) XCloseDisplay(display);
    }

    // The pointer carries the window's number, not an address, and must not be dereferenced.
    void* parentHandle() const { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)); }

    // Idle the way a host does, letting the server catch up in between.
    static void idleFor(veltrane::AudioEffect& effect, int times = 10) {
        // For places with no condition to wait on: the rounds run in full, 10 of them sleeping at
        // least 50 ms together.
        for (int i = 0; i < times; ++i) {
            effect.dispatcher(veltrane::effEditIdle, 0, 0, nullptr, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Idles until the condition holds (events from the test's connection take a
    // moment to reach the editor's), two seconds at most.
    template <typename Idle, typename Condition>
    bool idleUntil(Idle idle, Condition done) {
        // Gets the test's own pending requests, such as events sent just before, to the server
        // before the first idle.
        XSync(display, False);
        for (int i = 0; i < 400; ++i) {
            // Idling comes before the check, so the editor gets one idle even when the condition
            // already holds.
            idle();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    static auto hostIdle(veltrane::AudioEffect& effect) {
        // The lambda holds the effect by reference and must not outlive it.
        return [&effect] { effect.dispatcher(veltrane::effEditIdle, 0, 0, nullptr, 0); };
    }

    // Reads what a window shows, its visible children included, so a shot of the host's window
    // contains the editor's picture. If no image comes back, the result is the buffer as
    // constructed, in the size asked for, and the caller's comparison decides.
    kit::PixelBuffer screenshot(Window w, int x, int y, int width, int height) {
        XSync(display, False);
        XImage* img = XGetImage(display, w, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                AllPlanes, ZPixmap);
        kit::PixelBuffer out(width, height);
        if (!img) return out;
        for (int j = 0; j < height; ++j)
            for (int i = 0; i < width; ++i) {
                const unsigned long p = XGetPixel(img, i, j);
                // The fixed shifts rely on red in bits 16 to 23, green in 8 to 15 and blue in 0 to
                // 7: a pixel 0x336699 becomes 0x33, 0x66, 0x99. Alpha is set to 255 so that the
                // result can equal an opaque offscreen pixel.
                out.set(i, j,
                        {static_cast<std::uint8_t>((p & img->red_mask) >> 16),
                         static_cast<std::uint8_t>((p & img->green_mask) >> 8),
                         static_cast<std::uint8_t>(p & img->blue_mask), 255});
            }
        XDestroyImage(img);
        return out;
    }

    Window onlyChildOf(Window w) {
        Window root = 0, par = 0, *children = nullptr;
        unsigned n = 0;
        XQueryTree(display, w, &root, &par, &children, &n);
        // Both no child and several children give 0, so a check against 0 also proves that the
        // child is the single one. The id is copied out before the list is freed.
        const Window c = n == 1 ? children[0] : 0;
        if (children) XFree(children);
        return c;
    }

    // Mapped override-redirect windows on the root: the popups.
    std::vector<Window> popups() {
        Window root = 0, par = 0, *children = nullptr;
        unsigned n = 0;
        XQueryTree(display, DefaultRootWindow(display), &root, &par, &children, &n);
        std::vector<Window> out;
        for (unsigned i = 0; i < n; ++i) {
            XWindowAttributes a{};
            // The host's window is a child of the root too, but it was created without
            // override-redirect and so drops out here.
            if (XGetWindowAttributes(display, children[i], &a) && a.override_redirect && a.map_state == IsViewable)
                out.push_back(children[i]);
        }
        if (children) XFree(children);
        return out;
    }

    // Sends a made-up left-button event straight to a window, with x and y counted from that
    // window's own corner. The real pointer doesn't move.
    void sendButton(Window w, int type, int x, int y) {
        XEvent e{};
        e.xbutton.type = type;
        e.xbutton.display = display;
        e.xbutton.window = w;
        e.xbutton.root = DefaultRootWindow(display);
        e.xbutton.x = x;
        e.xbutton.y = y;
        e.xbutton.button = Button1;
        // X reports the button state from just before the event: nothing held at a press, button 1
        // still held at its release.
        e.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
        e.xbutton.same_screen = True;
        // With propagation off, the event goes to the clients that selected this mask on w itself
        // and does not climb to the parent.
        XSendEvent(display, w, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
        XFlush(display);
    }

    void sendKey(Window w, KeySym sym) {
        XEvent e{};
        e.xkey.type = KeyPress;
        e.xkey.display = display;
        e.xkey.window = w;
        e.xkey.root = DefaultRootWindow(display);
        // The event carries a keycode, so the symbol is looked up in the server's keyboard map.
        // The state stays 0, meaning no modifiers, which suits unshifted letters, BackSpace and
        // Return.
        e.xkey.keycode = XKeysymToKeycode(display, sym);
        e.xkey.same_screen = True;
        XSendEvent(display, w, False, KeyPressMask, &e);
        XFlush(display);
    }
};

}  // namespace

namespace {
// The same server without MIT-SHM: the editor falls back to plain XPutImage.
class X11WindowNoShm : public X11Window {
protected:
    bool sharedMemory() const override { return false; }
};
}  // namespace

TEST_F(X11Window, ChildWindowShowsExactlyTheOffscreenRender) { childWindowShowsExactlyTheOffscreenRender(); }
TEST_F(X11WindowNoShm, ChildWindowShowsExactlyTheOffscreenRender) { childWindowShowsExactlyTheOffscreenRender(); }

namespace {
// Brings two editors to the same state, one in the host's window and one offscreen, and compares
// their pictures. Then it closes and reopens the first to show that the same effect can open its
// editor twice.
void X11Window::childWindowShowsExactlyTheOffscreenRender() {
    veltrane::AudioEffect hosted{nullptr, 1, 1};
    auto* editor = attachTestEditor(&hosted);
    veltrane::ERect* r = nullptr;
    ASSERT_EQ(hosted.dispatcher(veltrane::effEditGetRect, 0, 0, &r, 0), 1);
    ASSERT_EQ(hosted.dispatcher(veltrane::effEditOpen, 0, 0, parentHandle(), 0), 1);
    ASSERT_NE(editor->getFrame(), nullptr);
    EXPECT_EQ(dynamic_cast<kit::OffscreenWindow*>(editor->getFrame()->getPlatformWindow()), nullptr)
        << "the frame must be a real X11 child here";
    const Window child = onlyChildOf(parent);
    ASSERT_NE(child, 0u) << "one child window inside the host's window";
    XWindowAttributes a{};
    XGetWindowAttributes(display, child, &a);
    EXPECT_EQ(a.width, r->right - r->left);
    EXPECT_EQ(a.height, r->bottom - r->top);
    EXPECT_EQ(a.map_state, IsViewable);
    // Set after opening, so the new values have to reach the window through a redraw at idle.
    editor->knob->setValue(0.6f);
    editor->menu->setCurrent(99);

    veltrane::AudioEffect offscreen{nullptr, 1, 1};
    auto* reference = attachTestEditor(&offscreen);
    // Opened without a parent, the frame draws into an OffscreenWindow, whose screen() supplies
    // the expected picture.
    offscreen.dispatcher(veltrane::effEditOpen, 0, 0, nullptr, 0);
    reference->knob->setValue(0.6f);
    reference->menu->setCurrent(99);
    offscreen.dispatcher(veltrane::effEditIdle, 0, 0, nullptr, 0);
    const kit::PixelBuffer expected =
        dynamic_cast<kit::OffscreenWindow*>(reference->getFrame()->getPlatformWindow())->screen();
    // The pixel loop below reads expected at the coordinates of shot, so the sizes have to agree
    // first.
    ASSERT_EQ(expected.width(), TestEditor::kWidth);
    ASSERT_EQ(expected.height(), TestEditor::kHeight);

    // The server may still be mapping the window at the first idles; the next
    // expose brings the picture.
    kit::PixelBuffer shot;
    // The result is not checked here: after a timeout the last shot is still in place, and the
    // count below tells how many pixels differ.
    idleUntil(hostIdle(hosted), [&] {
        shot = screenshot(parent, 0, 0, TestEditor::kWidth, TestEditor::kHeight);
        return shot == expected;
    });
    int differing = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) differing += !(shot.at(x, y) == expected.at(x, y));
    EXPECT_EQ(differing, 0);
    // Two equally blank pictures would also match, hence this look at one pixel inside the knob.
    EXPECT_EQ(shot.at(22, 22), stripColour(9));  // the knob's face really is there

    hosted.dispatcher(veltrane::effEditClose, 0, 0, nullptr, 0);
    XSync(display, False);
    EXPECT_EQ(onlyChildOf(parent), 0u) << "close removes the child";
    ASSERT_EQ(hosted.dispatcher(veltrane::effEditOpen, 0, 0, parentHandle(), 0), 1);
    idleFor(hosted, 2);
    EXPECT_NE(onlyChildOf(parent), 0u);
    hosted.dispatcher(veltrane::effEditClose, 0, 0, nullptr, 0);
}
}  // namespace

TEST_F(X11Window, PopupIsARealWindowWithEveryEntryAndAClickChooses) {
    veltrane::AudioEffect hosted{nullptr, 1, 1};
    RecordingListener listener;
    auto* editor = attachTestEditor(&hosted, &listener);
    hosted.dispatcher(veltrane::effEditOpen, 0, 0, parentHandle(), 0);
    // A value set from code is not reported to the listener; the single report expected after the
    // click below depends on that.
    editor->menu->setCurrent(4);
    idleFor(hosted, 3);
    const Window child = onlyChildOf(parent);
    sendButton(child, ButtonPress, 45, 55);
    sendButton(child, ButtonRelease, 45, 55);
    ASSERT_TRUE(idleUntil(hostIdle(hosted), [&] { return popups().size() == 1; }));
    // The popup counts as open once it is mapped. These further idles give it time to be painted
    // before the shot.
    idleFor(hosted, 3);
    const std::vector<Window> open = popups();
    ASSERT_EQ(open.size(), 1u);
    ASSERT_TRUE(editor->getFrame()->getPlatformWindow()->isPopupOpen());

    // Where it should be: below the menu, laid out for this screen, drawn by the kit.
    const kit::CRect anchor = editor->menu->getViewSize().offset(kParentX, kParentY);
    const kit::PopupLayout layout = kit::layoutPopup(editor->menu->getEntries(), anchor, {0, 0, 1024, 768});
    EXPECT_EQ(layout.columns, 3);
    XWindowAttributes a{};
    XGetWindowAttributes(display, open[0], &a);
    EXPECT_EQ(a.x, layout.bounds.left);
    EXPECT_EQ(a.y, layout.bounds.top);
    EXPECT_EQ(a.width, layout.bounds.width());
    EXPECT_EQ(a.height, layout.bounds.height());
    kit::PixelBuffer expected(layout.bounds.width(), layout.bounds.height());
    kit::drawPopup(expected, layout, editor->menu->getEntries(), 4, 4);
    // Taken from the root at the computed place, so it checks the position on the screen along
    // with the pixels.
    const kit::PixelBuffer shot = screenshot(DefaultRootWindow(display), layout.bounds.left, layout.bounds.top,
                                             layout.bounds.width(), layout.bounds.height());
    EXPECT_EQ(shot, expected);

    // Click the last entry, in the third column.
    const kit::CRect cell = layout.entryRect(132);
    sendButton(open[0], ButtonPress, cell.left + 5, cell.top + 5);
    sendButton(open[0], ButtonRelease, cell.left + 5, cell.top + 5);
    EXPECT_TRUE(idleUntil(hostIdle(hosted), [&] { return popups().empty(); }));
    ASSERT_EQ(listener.reports.size(), 1u);
    EXPECT_EQ(listener.reports[0].tag, 27);
    // The report carries the entry's index as a float, not a value scaled to 0..1.
    EXPECT_EQ(listener.reports[0].value, 132.f);
    EXPECT_EQ(editor->menu->getCurrent(), 132);

    // A click outside dismisses the next popup without a report.
    sendButton(child, ButtonPress, 45, 55);
    sendButton(child, ButtonRelease, 45, 55);
    ASSERT_TRUE(idleUntil(hostIdle(hosted), [&] { return popups().size() == 1; }));
    // The event goes to the popup's window with negative coordinates, the form in which an active
    // pointer grab reports a press above and to the left of it.
    sendButton(popups()[0], ButtonPress, -20, -20);
    EXPECT_TRUE(idleUntil(hostIdle(hosted), [&] { return popups().empty(); }));
    EXPECT_EQ(listener.reports.size(), 1u);
    hosted.dispatcher(veltrane::effEditClose, 0, 0, nullptr, 0);
}

// Uses a bare frame without an effect, so the test calls frame.idle() itself. A click starts the
// editing and takes the input focus; Return ends it and hands the focus back.
TEST_F(X11Window, TextFieldTakesTheKeyboardOnlyWhileEditing) {
    RecordingListener listener;
    kit::CFrame frame(kit::CRect(0, 0, TestEditor::kWidth, TestEditor::kHeight), parentHandle(), nullptr);
    auto* field = new kit::CTextEdit(kit::CRect::fromSize(10, 10, 80, 14), &listener, 3, "");
    frame.addView(field);
    frame.idle();
    const Window child = onlyChildOf(parent);
    ASSERT_NE(child, 0u);
    XWindowAttributes a{};
    XGetWindowAttributes(display, child, &a);
    EXPECT_FALSE(a.your_event_mask & KeyPressMask) << "no keys while nothing edits";

    // The field covers x 10 to 90 and y 10 to 24, so (20, 15) falls inside it.
    sendButton(child, ButtonPress, 20, 15);
    sendButton(child, ButtonRelease, 20, 15);
    ASSERT_TRUE(idleUntil([&] { frame.idle(); }, [&] { return field->isEditing(); }));
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    EXPECT_EQ(focus, child);
    // BackSpace removes the first "o" and the next key types it again. Were BackSpace ignored, the
    // text would end as "pianoo".
    for (KeySym k : {XK_p, XK_i, XK_a, XK_n, XK_o, XK_BackSpace, XK_o}) sendKey(child, k);
    sendKey(child, XK_Return);
    EXPECT_TRUE(idleUntil([&] { frame.idle(); }, [&] { return !field->isEditing(); }));
    EXPECT_EQ(field->getText(), "piano");
    // One report for the whole edit, not one for each key.
    EXPECT_EQ(listener.reports.size(), 1u);
    XGetInputFocus(display, &focus, &revert);
    EXPECT_NE(focus, child) << "the keyboard is given back";
}

TEST_F(X11Window, SurvivesTheHostDestroyingItsWindowBeforeClose) {
    // Installed before the editor opens. Setting it later would replace any handler put in place
    // by the opening, since the process has just one.
    XSetErrorHandler(countForeignError);
    foreignErrors = 0;
    veltrane::AudioEffect hosted{nullptr, 1, 1};
    auto* editor = attachTestEditor(&hosted);
    hosted.dispatcher(veltrane::effEditOpen, 0, 0, parentHandle(), 0);
    idleFor(hosted, 3);
    XDestroyWindow(display, parent);  // takes our child with it
    XSync(display, False);
    parent = 0;
    // Gives the editor something to redraw, so the following idles really try to draw.
    editor->knob->setValue(0.9f);
    idleFor(hosted, 5);  // drawing into a window that is gone
    // Drawing directly, outside the idle path, has to survive the lost window as well.
    editor->draw();
    hosted.dispatcher(veltrane::effEditClose, 0, 0, nullptr, 0);
    EXPECT_EQ(editor->getFrame(), nullptr);
    EXPECT_EQ(foreignErrors, 0) << "the editor's errors stay with the editor";
    // Errors of other connections still reach their own handler.
    XDestroyWindow(display, 0x7ffffff);
    // X errors arrive asynchronously. Without this round trip the count could be read before the
    // server has answered the bad request.
    XSync(display, False);
    EXPECT_EQ(foreignErrors, 1);
    // A null handler brings back Xlib's default one, so later tests in this process don't count
    // errors here.
    XSetErrorHandler(nullptr);
}

TEST_F(X11Window, AnUnknownParentFallsBackToAnOffscreenWindow) {
    // The id names no window on this server. The frame still has to come up, and its idle has to
    // work without an X window.
    kit::CFrame frame(kit::CRect(0, 0, 40, 30), reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x7fffff0)),
                      nullptr);
    EXPECT_NE(dynamic_cast<kit::OffscreenWindow*>(frame.getPlatformWindow()), nullptr);
    frame.idle();
}
