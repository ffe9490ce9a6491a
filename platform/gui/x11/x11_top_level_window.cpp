/*
 * Opens a fixed-size top-level window on its own connection and tells its owner when it should
 * close. The open call has to succeed before the other methods mean anything; it traps X errors
 * first, so that a failed request turns into a false result. After that the owner polls
 * closeRequested, which drains the event queue without blocking and latches closing_.
 */
#include "platform/gui/x11/x11_top_level_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/gui/x11/x11_error_trap.h"

namespace kit {

namespace {

class X11TopLevelWindow final : public TopLevelWindow {
public:
    ~X11TopLevelWindow() override {
        if (!display_) return;
        if (window_) XDestroyWindow(display_, window_);
        XSync(display_, False);
        XCloseDisplay(display_);
        // Comes after XCloseDisplay, which can still deliver errors; the pointer serves only as a
        // table key by then.
        x11::untrapErrors(display_);
    }

    bool open(const std::string& title, int width, int height) {
        display_ = XOpenDisplay(nullptr);
        if (!display_) return false;
        x11::trapErrors(display_);
        const int screen = DefaultScreen(display_);
        XSetWindowAttributes a{};
        a.background_pixel = BlackPixel(display_, screen);
        a.event_mask = StructureNotifyMask;
        window_ = XCreateWindow(display_, RootWindow(display_, screen), 0, 0, static_cast<unsigned>(width),
                                static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                CWBackPixel | CWEventMask, &a);

        XStoreName(display_, window_, title.c_str());
        const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
        XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
        XClassHint classHint{};
        // XClassHint holds non-const char pointers, hence these local copies, which must live
        // until XSetClassHint returns.
        std::string instance = "veltrane", className = title;
        classHint.res_name = instance.data();
        classHint.res_class = className.data();
        XSetClassHint(display_, window_, &classHint);

        XSizeHints* size = XAllocSizeHints();
        if (size) {
            size->flags = PMinSize | PMaxSize;
            // Equal limits tell the window manager that the size is fixed: 400 by 300 gives 400
            // for both widths and 300 for both heights.
            size->min_width = size->max_width = width;
            size->min_height = size->max_height = height;
            XSetWMNormalHints(display_, window_, size);
            XFree(size);
        }
        deleteWindow_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
        protocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
        XSetWMProtocols(display_, window_, &deleteWindow_, 1);

        XMapWindow(display_, window_);
        // The editor's own connection looks this window up at once: it has to exist on the server first.
        XSync(display_, False);
        return x11::takeErrors(display_).count == 0;
    }

    void* parentHandle() const override { return reinterpret_cast<void*>(static_cast<uintptr_t>(window_)); }

    bool closeRequested() override {
        while (!closing_ && XPending(display_) > 0) {
            XEvent e;
            XNextEvent(display_, &e);
            // A close button click arrives as a WM_PROTOCOLS message whose first data word is the
            // WM_DELETE_WINDOW atom; the window itself stays until the destructor runs.
            if (e.type == ClientMessage && e.xclient.window == window_ && e.xclient.message_type == protocols_ &&
                static_cast<Atom>(e.xclient.data.l[0]) == deleteWindow_)
                closing_ = true;
            if (e.type == DestroyNotify && e.xdestroywindow.window == window_) {
                closing_ = true;
                // The id is dead now, and zero keeps the destructor from destroying it again.
                window_ = 0;
            }
        }
        x11::takeErrors(display_);
        return closing_;
    }

private:
    Display* display_ = nullptr;
    Window window_ = 0;
    Atom deleteWindow_ = 0;
    Atom protocols_ = 0;
    bool closing_ = false;
};

}  // namespace

std::unique_ptr<TopLevelWindow> createX11TopLevelWindow(const std::string& title, int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    auto w = std::make_unique<X11TopLevelWindow>();
    if (!w->open(title, width, height)) return nullptr;
    return w;
}

}  // namespace kit
