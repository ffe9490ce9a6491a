/*
 * Places a child window inside a host's X11 window over a connection of its own, shows pixel
 * buffers in it, turns X events into WindowEventSink calls and runs a popup list. The window, its
 * image and the pixel format are set up in that order by open; after that, present copies a buffer
 * into the image and sends the changed rectangle. Input moves only while processEvents is called,
 * which handles popup events apart from the window's own. The methods share valid_: once the
 * window or its parent is found gone it turns false for good, and drawing, event handling and new
 * popups stop.
 */
#include "platform/gui/x11/x11_window.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XShm.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/popup_layout.h"
#include "platform/gui/x11/x11_error_trap.h"

namespace kit {

namespace {

// How to turn Rgba into the visual's pixels.
struct PixelFormat {
    unsigned long redMask = 0, greenMask = 0, blueMask = 0;
    // Distance to shift an 8-bit channel left; a negative value means a shift to the right.
    int redShift = 0, greenShift = 0, blueShift = 0;
    bool direct32 = false;  // 32 bits per pixel in this machine's byte order: plain stores

    void init(const Visual* visual, const XImage* image) {
        redMask = visual->red_mask;
        greenMask = visual->green_mask;
        blueMask = visual->blue_mask;
        // Place the top 8 bits of each channel at its mask's top.
        auto shift = [](unsigned long mask) {
            // Mask 0xFF0000 is 24 bits long, so its shift is 24 - 8 = 16. A blue mask of 0x1F
            // gives 5 - 8 = -3. The cast fixes the width at 64 bits, as unsigned long may have
            // only 32.
            return mask ? 64 - std::countl_zero(static_cast<std::uint64_t>(mask)) - 8 : 0;
        };
        redShift = shift(redMask);
        greenShift = shift(greenMask);
        blueShift = shift(blueMask);
        const int hostOrder = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
        // Both conditions must hold before present may store whole 32-bit values; otherwise
        // XPutPixel does the packing.
        direct32 = image->bits_per_pixel == 32 && image->byte_order == hostOrder;
    }
    unsigned long pixel(Rgba p) const {
        auto place = [](unsigned v, int s, unsigned long m) {
            // The mask cuts off low bits that a narrow channel cannot hold: for red mask 0xF800
            // the shift is 8, and 0xFF becomes 0xFF00, then 0xF800. With a shift of -3, 0xFF
            // becomes 0x1F.
            return (s >= 0 ? static_cast<unsigned long>(v) << s : static_cast<unsigned long>(v) >> -s) & m;
        };
        return place(p.r, redShift, redMask) | place(p.g, greenShift, greenMask) | place(p.b, blueShift, blueMask);
    }
};

// An XImage of one size, in shared memory when the server offers it.
class Image {
public:
    // Falls back to heap memory when the shared path fails at any step, so false means that
    // neither worked. Call it once per object, since it does not release an earlier image_.
    bool create(Display* d, Visual* visual, int depth, int width, int height, bool tryShm) {
        display_ = d;
        if (tryShm && XShmQueryExtension(d) && createShared(visual, depth, width, height)) return true;
        // Four bytes per pixel are enough for depths up to 32 with the 32-bit row padding
        // requested below: 100 by 50 takes 20000 bytes.
        char* data = static_cast<char*>(std::calloc(static_cast<std::size_t>(width) * height, 4));
        if (!data) return false;
        image_ = XCreateImage(d, visual, static_cast<unsigned>(depth), ZPixmap, 0, data, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), 32, 0);
        // Ownership of data passes to the image only on success, so it is still ours to free here.
        if (!image_) {
            std::free(data);
            return false;
        }
        return true;
    }

    // Needs the connection to be open still. In the shared case the sync makes sure the server has
    // processed the detach before the mapping is removed on this side.
    ~Image() {
        if (!image_) return;
        if (shared_) {
            XShmDetach(display_, &shm_);
            XSync(display_, False);
            XDestroyImage(image_);
            shmdt(shm_.shmaddr);
        } else {
            XDestroyImage(image_);  // frees the calloc'd data too
        }
    }

    XImage* get() const { return image_; }
    bool shared() const { return shared_; }

    // Source and target offsets are the same, so r counts in window and image coordinates alike
    // and must lie inside the image.
    void put(Drawable target, GC gc, const CRect& r) {
        if (shared_) {
            XShmPutImage(display_, target, gc, image_, r.left, r.top, r.left, r.top, static_cast<unsigned>(r.width()),
                         static_cast<unsigned>(r.height()), False);
            // The server reads the segment asynchronously; wait before it is drawn into again.
            XSync(display_, False);
        } else {
            XPutImage(display_, target, gc, image_, r.left, r.top, r.left, r.top, static_cast<unsigned>(r.width()),
                      static_cast<unsigned>(r.height()));
        }
    }

private:
    // Undoes the steps already taken when one fails and leaves image_ null and shared_ false, so
    // that create can go on to the heap path. Xlib keeps the address of shm_ inside the image, so
    // this object must not move while the image exists.
    bool createShared(Visual* visual, int depth, int width, int height) {
        XImage* img = XShmCreateImage(display_, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &shm_,
                                      static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (!img) return false;
        // Sized by bytes_per_line instead of width, because rows may be padded. IPC_PRIVATE makes
        // a new segment on each call.
        shm_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(img->bytes_per_line) * img->height, IPC_CREAT | 0600);
        if (shm_.shmid < 0) {
            XDestroyImage(img);
            return false;
        }
        shm_.shmaddr = img->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
        shm_.readOnly = False;
        if (shm_.shmaddr == reinterpret_cast<char*>(-1)) {
            shmctl(shm_.shmid, IPC_RMID, nullptr);
            // The field holds shmat's failure value, not memory, so it is cleared before the image
            // is destroyed.
            img->data = nullptr;
            XDestroyImage(img);
            return false;
        }
        // Drops errors recorded earlier, so that they are not blamed on the attach. The request is
        // only queued by XShmAttach; a refusal shows up during the XSync that follows it.
        x11::takeErrors(display_);
        const Bool attached = XShmAttach(display_, &shm_);
        XSync(display_, False);
        // Marked for removal now: it goes away with the last detach, even after a crash.
        shmctl(shm_.shmid, IPC_RMID, nullptr);
        if (!attached || x11::takeErrors(display_).count > 0) {  // a remote server cannot attach
            shmdt(shm_.shmaddr);
            img->data = nullptr;
            XDestroyImage(img);
            return false;
        }
        image_ = img;
        shared_ = true;
        return true;
    }

    Display* display_ = nullptr;
    XImage* image_ = nullptr;
    XShmSegmentInfo shm_{};
    bool shared_ = false;
};

long modifiers(unsigned state) {
    long m = 0;
    if (state & ShiftMask) m |= kShift;
    if (state & ControlMask) m |= kControl;
    if (state & Mod1Mask) m |= kAlt;
    return m;
}

// For motion events, which name no button of their own; state lists the ones held down.
long heldButtons(unsigned state) {
    long b = 0;
    if (state & Button1Mask) b |= kLButton;
    if (state & Button2Mask) b |= kMButton;
    if (state & Button3Mask) b |= kRButton;
    return b;
}

// X fills state with what was held just before the event, so a press does not show its own button
// there. It is taken from the button number instead, and 0 makes the callers skip the event.
long buttonBit(unsigned button) {
    switch (button) {
        case Button1: return kLButton;
        case Button2: return kMButton;
        case Button3: return kRButton;
        default: return 0;  // wheel and extra buttons
    }
}

// Fills in virt for a named key or character for text, not both. Named keys return early, so that
// Return or Tab does not also insert its control character. The symbol comes from XLookupString,
// which has already applied Shift and Num Lock.
KeyEvent translateKey(XKeyEvent& e) {
    char text[16] = {};
    KeySym sym = NoSymbol;
    const int n = XLookupString(&e, text, sizeof text - 1, &sym, nullptr);
    KeyEvent k;
    k.modifiers = modifiers(e.state);
    switch (sym) {
        case XK_BackSpace: k.virt = VirtualKey::Back; return k;
        case XK_Delete:
        case XK_KP_Delete: k.virt = VirtualKey::Delete; return k;
        case XK_Left:
        case XK_KP_Left: k.virt = VirtualKey::Left; return k;
        case XK_Right:
        case XK_KP_Right: k.virt = VirtualKey::Right; return k;
        case XK_Up:
        case XK_KP_Up: k.virt = VirtualKey::Up; return k;
        case XK_Down:
        case XK_KP_Down: k.virt = VirtualKey::Down; return k;
        case XK_Home:
        case XK_KP_Home: k.virt = VirtualKey::Home; return k;
        case XK_End:
        case XK_KP_End: k.virt = VirtualKey::End; return k;
        case XK_Return:
        case XK_KP_Enter: k.virt = VirtualKey::Return; return k;
        case XK_Escape: k.virt = VirtualKey::Escape; return k;
        case XK_Tab:
        // Shift+Tab commonly arrives as this symbol; kShift in the modifiers tells the two apart.
        case XK_ISO_Left_Tab: k.virt = VirtualKey::Tab; return k;
        default: break;
    }
    if (e.state & ControlMask) return k;  // shortcuts insert nothing
    // Latin-1 symbols equal their code points: 0xE9 is U+00E9. Symbols starting with 0x01 carry
    // the code point in the low 24 bits, so 0x010020AC gives U+20AC. What is left uses the single
    // Latin-1 byte from XLookupString, as for keypad digits.
    if (sym >= 0x20 && sym <= 0xFF)
        k.character = static_cast<char32_t>(sym);
    else if ((sym & 0xFF000000UL) == 0x01000000UL)
        k.character = static_cast<char32_t>(sym & 0x00FFFFFFUL);
    else if (n == 1)
        k.character = static_cast<unsigned char>(text[0]);
    return k;
}

// Owns its connection and the X resources made on it. The size is set once in open, and image_ is
// allocated to match, so a later change of the window's size is not followed.
class X11Window final : public PlatformWindow {
public:
    ~X11Window() override;

    bool open(Window parent, int width, int height);

    bool isValid() const override { return valid_; }
    unsigned long nativeId() const override { return window_; }
    void present(const PixelBuffer& buffer, const CRect& area) override;
    void processEvents(WindowEventSink& sink) override;
    void setKeyboardFocus(bool take) override;
    bool hasKeyboardFocus() const override { return keyboard_; }
    bool showPopup(const PopupRequest& request) override;
    void closePopup() override;
    bool isPopupOpen() const override { return popup_ != 0; }

private:
    // ButtonMotionMask reports movement only while a button is down, so plain hovering produces no
    // events. StructureNotifyMask brings the DestroyNotify that ends valid_.
    static constexpr long kBaseMask =
        ExposureMask | ButtonPressMask | ButtonReleaseMask | ButtonMotionMask | StructureNotifyMask;
    static constexpr long kKeyMask = KeyPressMask | FocusChangeMask;

    void checkErrors();
    void handlePopupEvent(XEvent& e, WindowEventSink& sink);
    void drawPopup();
    void finishPopup(WindowEventSink& sink, int chosen);

    Display* display_ = nullptr;
    int screen_ = 0;
    Window parent_ = 0;
    Window window_ = 0;
    Visual* visual_ = nullptr;
    int depth_ = 0;
    Colormap colormap_ = 0;
    GC gc_ = nullptr;
    std::unique_ptr<Image> image_ = std::make_unique<Image>();
    PixelFormat format_;
    int width_ = 0, height_ = 0;
    bool valid_ = false;
    long eventMask_ = kBaseMask;
    bool keyboard_ = false;
    // Focus owner and revert mode as they were when the keyboard was taken, to be put back on
    // release.
    Window previousFocus_ = 0;
    int previousRevert_ = RevertToParent;

    Window popup_ = 0;
    PopupLayout layout_;
    std::vector<std::string> entries_;
    // The choice passed in by the caller, which stays put while highlighted_ follows the pointer
    // and the keys; -1 means none.
    int selected_ = -1;
    int highlighted_ = -1;
    bool armed_ = false;  // a release chooses only after the pointer moved onto an entry or pressed inside
    PixelBuffer popupPixels_;
    XImage* popupImage_ = nullptr;
};

// Returns false at the first step that fails and leaves the cleanup to the destructor, which
// checks each resource before it releases it.
bool X11Window::open(Window parent, int width, int height) {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return false;
    x11::trapErrors(display_);
    screen_ = DefaultScreen(display_);
    parent_ = parent;
    width_ = width;
    height_ = height;

    XWindowAttributes parentAttributes{};
    // The id comes from the host and may be stale. This call waits for the server's reply, so a
    // BadWindow has been recorded by the time the errors are read.
    if (!XGetWindowAttributes(display_, parent_, &parentAttributes) || x11::takeErrors(display_).count) return false;

    // An explicit TrueColor visual: CopyFromParent fails under an ARGB parent.
    XVisualInfo info{};
    if (XMatchVisualInfo(display_, screen_, 24, TrueColor, &info)) {
        visual_ = info.visual;
        depth_ = info.depth;
    } else {
        visual_ = DefaultVisual(display_, screen_);
        depth_ = DefaultDepth(display_, screen_);
    }
    colormap_ = XCreateColormap(display_, RootWindow(display_, screen_), visual_, AllocNone);

    XSetWindowAttributes a{};
    a.background_pixmap = None;  // no flash of a background before each expose
    // Border pixel and colormap must be given when the visual or depth differs from the parent's:
    // the defaults copy from the parent, and the server would answer BadMatch.
    a.border_pixel = 0;
    a.colormap = colormap_;
    a.event_mask = eventMask_;
    window_ = XCreateWindow(display_, parent_, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                            depth_, InputOutput, visual_, CWBackPixmap | CWBorderPixel | CWColormap | CWEventMask, &a);
    gc_ = XCreateGC(display_, window_, 0, nullptr);
    XMapWindow(display_, window_);
    // Creating and mapping are only queued until here; without the sync, takeErrors could miss
    // their failure.
    XSync(display_, False);
    if (x11::takeErrors(display_).count) return false;
    if (!image_->create(display_, visual_, depth_, width, height, true)) return false;
    // Has to follow create, because the image's bits per pixel and byte order decide direct32.
    format_.init(visual_, image_->get());
    XFlush(display_);
    valid_ = true;
    return true;
}

X11Window::~X11Window() {
    if (!display_) return;
    if (popup_) {
        XUngrabPointer(display_, CurrentTime);
        XUngrabKeyboard(display_, CurrentTime);
        XDestroyWindow(display_, popup_);
    }
    if (popupImage_) XDestroyImage(popupImage_);
    // Runs while window_ still exists, so that the focus can go back to its earlier owner; with
    // valid_ false the call does nothing.
    if (keyboard_) setKeyboardFocus(false);
    image_.reset();  // detaches shared memory while the connection is still open
    if (gc_) XFreeGC(display_, gc_);
    if (window_) XDestroyWindow(display_, window_);  // fails quietly when the host destroyed it already
    if (colormap_) XFreeColormap(display_, colormap_);
    XSync(display_, False);
    XCloseDisplay(display_);
    // The trap stays until the connection is closed, so that errors from the requests above, or
    // from the close itself, are still caught.
    x11::untrapErrors(display_);
}

// Empties the trap and judges by the latest error alone. A BadWindow that names the popup, for
// example, leaves valid_ as it is, since only the window or its parent counts.
void X11Window::checkErrors() {
    const x11::TrappedErrors e = x11::takeErrors(display_);
    // Our window gone (the host destroyed its own): stop drawing, wait for close.
    const bool gone = e.lastCode == BadWindow || e.lastCode == BadDrawable;
    if (e.count && gone && (e.lastResource == window_ || e.lastResource == parent_)) valid_ = false;
}

// Converts and sends only the clipped area; the rest of image_ keeps its earlier pixels. Buffer
// and window share the same origin.
void X11Window::present(const PixelBuffer& buffer, const CRect& area) {
    if (!valid_) return;
    // Clipping to both keeps reads inside buffer and writes inside the image. In a window 400
    // wide, an area from 390 to 420 shrinks to 390 to 400, less if the buffer is narrower.
    const CRect r = area.intersect({0, 0, width_, height_}).intersect(buffer.bounds());
    if (r.isEmpty()) return;
    XImage* img = image_->get();
    for (int y = r.top; y < r.bottom; ++y) {
        const Rgba* src = buffer.row(y);
        if (format_.direct32) {
            // Rows lie bytes_per_line apart, which may be more than width * 4, so the row address
            // is worked out in bytes before the cast.
            auto* dst =
                reinterpret_cast<std::uint32_t*>(img->data + static_cast<std::ptrdiff_t>(y) * img->bytes_per_line);
            for (int x = r.left; x < r.right; ++x) dst[x] = static_cast<std::uint32_t>(format_.pixel(src[x]));
        } else {
            for (int x = r.left; x < r.right; ++x) XPutPixel(img, x, y, format_.pixel(src[x]));
        }
    }
    image_->put(window_, gc_, r);
    XFlush(display_);
    checkErrors();
}

// Drains the queue without blocking, as XNextEvent is reached only when XPending reports
// something. The loop tests valid_ again before each event, because a handler or a call made by
// the sink can clear it midway.
void X11Window::processEvents(WindowEventSink& sink) {
    if (!display_) return;
    while (valid_ && XPending(display_) > 0) {
        XEvent e;
        XNextEvent(display_, &e);
        // Compared with the current popup_, so leftover events of a destroyed popup match neither
        // window and are dropped.
        if (popup_ && e.xany.window == popup_) {
            handlePopupEvent(e, sink);
            continue;
        }
        if (e.xany.window != window_) continue;
        switch (e.type) {
            case Expose:
                sink.onWindowExposed(CRect::fromSize(e.xexpose.x, e.xexpose.y, e.xexpose.width, e.xexpose.height));
                break;
            case ButtonPress:
                if (long b = buttonBit(e.xbutton.button))
                    sink.onWindowMouseDown({e.xbutton.x, e.xbutton.y}, b | modifiers(e.xbutton.state));
                break;
            case ButtonRelease:
                if (long b = buttonBit(e.xbutton.button))
                    sink.onWindowMouseUp({e.xbutton.x, e.xbutton.y}, b | modifiers(e.xbutton.state));
                break;
            case MotionNotify:
                // Only the latest position of a drag matters.
                while (XCheckTypedWindowEvent(display_, window_, MotionNotify, &e)) {
                }
                // Each match overwrote e, so it now holds the last motion found in the queue, or
                // the one first read if no other was waiting.
                sink.onWindowMouseMoved({e.xmotion.x, e.xmotion.y},
                                        heldButtons(e.xmotion.state) | modifiers(e.xmotion.state));
                break;
            case KeyPress:
                // Key events still queued after the keyboard was given up are dropped here.
                if (keyboard_) sink.onWindowKeyDown(translateKey(e.xkey));
                break;
            case FocusOut:
                // Grabs also produce FocusOut, including the popup's own XGrabKeyboard; without
                // the mode tests, opening a popup would end the edit in progress.
                if (keyboard_ && e.xfocus.detail != NotifyInferior && e.xfocus.detail != NotifyPointer &&
                    e.xfocus.mode != NotifyGrab && e.xfocus.mode != NotifyUngrab) {
                    // Done before the sink is told, so that hasKeyboardFocus already answers false
                    // inside the callback.
                    setKeyboardFocus(false);
                    sink.onWindowFocusLost();
                }
                break;
            case DestroyNotify:
                if (e.xdestroywindow.window == window_) valid_ = false;
                break;
            default: break;
        }
    }
    checkErrors();
}

// Takes or returns the keyboard. A repeated request returns early, which also protects
// previousFocus_: a second take would otherwise record our own window as the one to go back to.
void X11Window::setKeyboardFocus(bool take) {
    if (!valid_ || take == keyboard_) return;
    keyboard_ = take;
    if (take) {
        // The editor listens to keys only while a field edits, so the host's shortcuts
        // keep working whenever the pointer is merely over the window.
        XGetInputFocus(display_, &previousFocus_, &previousRevert_);
        // XSelectInput replaces the whole mask, so the base events have to be included again.
        eventMask_ = kBaseMask | kKeyMask;
        XSelectInput(display_, window_, eventMask_);
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    } else {
        eventMask_ = kBaseMask;
        XSelectInput(display_, window_, eventMask_);
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        // Focus is returned only if we still hold it. If the user has moved to another window,
        // setting it here would pull it away from there. PointerRoot stands in when no window had
        // the focus before.
        if (focus == window_) {
            const Window back = previousFocus_ ? previousFocus_ : static_cast<Window>(PointerRoot);
            XSetInputFocus(display_, back, previousRevert_, CurrentTime);
        }
    }
    XFlush(display_);
    checkErrors();
}

// Returns as soon as the popup is set up; the choice comes later through onPopupClosed, out of
// processEvents. False means that no popup is open.
bool X11Window::showPopup(const PopupRequest& request) {
    if (!valid_ || request.entries.empty()) return false;
    if (popup_) closePopup();
    // Screen positions are translated now, never cached: hosts and window managers
    // move and reparent their windows.
    const Window root = RootWindow(display_, screen_);
    int rx = 0, ry = 0;
    Window child = 0;
    // With our window's corner at (300, 200) on the root, an anchor corner of (10, 20) becomes
    // (310, 220). The popup is a child of the root, so its layout needs root coordinates.
    if (!XTranslateCoordinates(display_, window_, root, request.anchor.left, request.anchor.top, &rx, &ry, &child))
        return false;
    const CRect anchor = CRect::fromSize(rx, ry, request.anchor.width(), request.anchor.height());
    const CRect screen{0, 0, DisplayWidth(display_, screen_), DisplayHeight(display_, screen_)};
    entries_ = request.entries;
    selected_ = request.selected;
    highlighted_ = request.selected;
    armed_ = false;
    layout_ = layoutPopup(entries_, anchor, screen);
    if (layout_.bounds.isEmpty()) return false;

    XSetWindowAttributes a{};
    // Keeps the window manager from framing, placing or focusing the popup.
    a.override_redirect = True;
    a.save_under = True;
    a.background_pixmap = None;
    a.border_pixel = 0;
    a.colormap = colormap_;
    a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask;
    // Uses the same visual and depth as window_, which lets format_, colormap_ and gc_ serve both.
    popup_ = XCreateWindow(
        display_, root, layout_.bounds.left, layout_.bounds.top, static_cast<unsigned>(layout_.bounds.width()),
        static_cast<unsigned>(layout_.bounds.height()), 0, depth_, InputOutput, visual_,
        CWOverrideRedirect | CWSaveUnder | CWBackPixmap | CWBorderPixel | CWColormap | CWEventMask, &a);
    const int w = layout_.bounds.width(), h = layout_.bounds.height();
    char* data = static_cast<char*>(std::calloc(static_cast<std::size_t>(w) * h, 4));
    popupImage_ = data ? XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, data,
                                      static_cast<unsigned>(w), static_cast<unsigned>(h), 32, 0)
                       : nullptr;
    // When XCreateImage fails the pixels are still ours; freeing null is harmless.
    if (!popupImage_) std::free(data);
    popupPixels_ = PixelBuffer(w, h);
    XMapRaised(display_, popup_);
    // Clicks anywhere go to the popup while it is open: outside it they dismiss it.
    XGrabPointer(display_, popup_, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                 GrabModeAsync, None, None, CurrentTime);
    XGrabKeyboard(display_, popup_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    drawPopup();
    XFlush(display_);
    checkErrors();
    return true;
}

// Redraws the whole list on each change, first into popupPixels_ and then into the X image.
// XPutPixel copes with whatever layout that image has, so direct32 is not consulted.
void X11Window::drawPopup() {
    if (!popup_ || !popupImage_) return;
    kit::drawPopup(popupPixels_, layout_, entries_, selected_, highlighted_);
    for (int y = 0; y < popupPixels_.height(); ++y) {
        const Rgba* src = popupPixels_.row(y);
        for (int x = 0; x < popupPixels_.width(); ++x) XPutPixel(popupImage_, x, y, format_.pixel(src[x]));
    }
    XPutImage(display_, popup_, gc_, popupImage_, 0, 0, 0, 0, static_cast<unsigned>(popupPixels_.width()),
              static_cast<unsigned>(popupPixels_.height()));
    XFlush(display_);
}

// Releases both grabs before the popup goes. It does not notify the sink; that is left to
// finishPopup, so a popup replaced by showPopup or closed by the owner reports nothing.
void X11Window::closePopup() {
    if (!popup_) return;
    XUngrabPointer(display_, CurrentTime);
    XUngrabKeyboard(display_, CurrentTime);
    XDestroyWindow(display_, popup_);
    popup_ = 0;
    if (popupImage_) XDestroyImage(popupImage_);
    popupImage_ = nullptr;
    XFlush(display_);
}

// Closes first, so that the sink sees no open popup and may show a new one from its callback. A
// chosen value of -1 means dismissed.
void X11Window::finishPopup(WindowEventSink& sink, int chosen) {
    closePopup();
    sink.onPopupClosed(chosen);
}

void X11Window::handlePopupEvent(XEvent& e, WindowEventSink& sink) {
    const CPoint size{layout_.bounds.width(), layout_.bounds.height()};
    // The grab reports pointer positions relative to the popup even when they lie outside it: a
    // click 30 pixels to its left has x = -30.
    auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < size.h && y < size.v; };
    switch (e.type) {
        case Expose:
            if (e.xexpose.count == 0) drawPopup();
            break;
        case MotionNotify: {
            const int hit = layout_.hitTest({e.xmotion.x, e.xmotion.y});
            // Leaving the entries keeps the last highlight. Moving onto the entry already
            // highlighted does not arm a release, so letting go of the click that opened the popup
            // does not choose at once.
            if (hit >= 0 && hit != highlighted_) {
                highlighted_ = hit;
                armed_ = true;
                drawPopup();
            }
            break;
        }
        case ButtonPress:
            if (!buttonBit(e.xbutton.button)) break;
            if (!inside(e.xbutton.x, e.xbutton.y))
                finishPopup(sink, -1);
            else
                armed_ = true;
            break;
        case ButtonRelease: {
            if (!buttonBit(e.xbutton.button) || !armed_) break;
            const int hit = layout_.hitTest({e.xbutton.x, e.xbutton.y});
            // A release that hits no entry leaves the popup open.
            if (hit >= 0) finishPopup(sink, hit);
            break;
        }
        case KeyPress: {
            const KeyEvent k = translateKey(e.xkey);
            int next = highlighted_;
            switch (k.virt) {
                // Returns at once, because the sink may have opened another popup whose highlight
                // must not be changed below.
                case VirtualKey::Escape: finishPopup(sink, -1); return;
                case VirtualKey::Return:
                    // With nothing highlighted, Return is ignored and the popup stays.
                    if (highlighted_ >= 0) finishPopup(sink, highlighted_);
                    return;
                case VirtualKey::Up: next = highlighted_ - 1; break;
                case VirtualKey::Down: next = highlighted_ + 1; break;
                // Entries run down the columns, so a sideways step is one column of rows: with 10
                // rows, Left from 12 goes to 2 and Right to 22.
                case VirtualKey::Left: next = highlighted_ - layout_.rows; break;
                case VirtualKey::Right: next = highlighted_ + layout_.rows; break;
                default: return;
            }
            // Steps past either end are dropped, not wrapped. From no highlight (-1), Down reaches
            // entry 0, while Up gives -2 and is refused.
            if (next >= 0 && next < layout_.count && next != highlighted_) {
                highlighted_ = next;
                drawPopup();
            }
            break;
        }
        default: break;
    }
}

}  // namespace

// Returns null for a zero parent, an empty size or a failed open; in the last case the half-built
// window cleans up after itself as w goes out of scope.
std::unique_ptr<PlatformWindow> createX11Window(unsigned long parent, int width, int height) {
    if (!parent || width <= 0 || height <= 0) return nullptr;
    auto w = std::make_unique<X11Window>();
    if (!w->open(static_cast<Window>(parent), width, height)) return nullptr;
    return w;
}

}  // namespace kit
