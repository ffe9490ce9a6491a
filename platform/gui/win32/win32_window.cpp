#include "platform/gui/win32/win32_window.h"

#include <windows.h>
#include <windowsx.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "platform/gui/popup_layout.h"

namespace kit {

namespace {

constexpr wchar_t kChildClass[] = L"VeltraneKitWindow";
constexpr wchar_t kPopupClass[] = L"VeltraneKitPopup";

// An address inside this module: windows and classes belong to the plug-in DLL,
// not to the host's executable.
const char kInThisModule = 0;

HINSTANCE thisModule() {
    HMODULE module = nullptr;
    ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         &kInThisModule, &module);
    return module;
}

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The two window classes, registered while any window of ours exists: a DLL's
// classes outlive it otherwise, and a reloaded copy would find a stale one.
class WindowClasses {
public:
    bool acquire() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (users_ == 0 && !registerBoth()) return false;
        ++users_;
        return true;
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (users_ == 0 || --users_ > 0) return;
        ::UnregisterClassW(kChildClass, thisModule());
        ::UnregisterClassW(kPopupClass, thisModule());
    }

private:
    bool registerBoth() {
        WNDCLASSEXW c{};
        c.cbSize = sizeof c;
        c.lpfnWndProc = windowProc;
        c.hInstance = thisModule();
        c.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        c.hbrBackground = nullptr;  // no erase before each paint: no flash
        c.lpszClassName = kChildClass;
        if (!::RegisterClassExW(&c) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
        c.lpszClassName = kPopupClass;
        c.style = CS_SAVEBITS;  // the popup is short-lived: let the system keep what it covers
        if (!::RegisterClassExW(&c) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            ::UnregisterClassW(kChildClass, thisModule());
            return false;
        }
        return true;
    }

    std::mutex mutex_;
    int users_ = 0;
};

WindowClasses& windowClasses() {
    static WindowClasses classes;
    return classes;
}

long modifiers() {
    long m = 0;
    if (::GetKeyState(VK_SHIFT) < 0) m |= kShift;
    if (::GetKeyState(VK_CONTROL) < 0) m |= kControl;
    if (::GetKeyState(VK_MENU) < 0) m |= kAlt;
    return m;
}

long heldButtons(WPARAM wParam) {
    long b = 0;
    if (wParam & MK_LBUTTON) b |= kLButton;
    if (wParam & MK_MBUTTON) b |= kMButton;
    if (wParam & MK_RBUTTON) b |= kRButton;
    return b;
}

long buttonOf(UINT message) {
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP: return kLButton;
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP: return kMButton;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP: return kRButton;
        default: return 0;
    }
}

bool translateVirtualKey(WPARAM vk, VirtualKey& out) {
    switch (vk) {
        case VK_BACK: out = VirtualKey::Back; return true;
        case VK_DELETE: out = VirtualKey::Delete; return true;
        case VK_LEFT: out = VirtualKey::Left; return true;
        case VK_RIGHT: out = VirtualKey::Right; return true;
        case VK_UP: out = VirtualKey::Up; return true;
        case VK_DOWN: out = VirtualKey::Down; return true;
        case VK_HOME: out = VirtualKey::Home; return true;
        case VK_END: out = VirtualKey::End; return true;
        case VK_RETURN: out = VirtualKey::Return; return true;
        case VK_ESCAPE: out = VirtualKey::Escape; return true;
        case VK_TAB: out = VirtualKey::Tab; return true;
        default: return false;
    }
}

CPoint pointOf(LPARAM lParam) { return {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

// A top-down 32-bit DIB of one band of rows, for SetDIBitsToDevice.
BITMAPINFO bandInfo(int width, int rows) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -rows;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// Pixels as GDI wants them: B, G, R, unused, rows top to bottom.
class BgraImage {
public:
    void resize(int width, int height) {
        width_ = width;
        height_ = height;
        pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    }
    void copy(const PixelBuffer& from, const CRect& r) {
        for (int y = r.top; y < r.bottom; ++y) {
            const Rgba* src = from.row(y);
            std::uint32_t* dst = pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
            for (int x = r.left; x < r.right; ++x)
                dst[x] =
                    static_cast<std::uint32_t>(src[x].r) << 16 | static_cast<std::uint32_t>(src[x].g) << 8 | src[x].b;
        }
    }
    // Paints r of the image at the same place in the DC: the band of rows r covers,
    // described from its first row, so no DIB origin convention comes into play.
    void paint(HDC dc, const CRect& area) const {
        const CRect r = area.intersect({0, 0, width_, height_});
        if (r.isEmpty()) return;
        const BITMAPINFO info = bandInfo(width_, r.height());
        const std::uint32_t* band = pixels_.data() + static_cast<std::size_t>(r.top) * static_cast<std::size_t>(width_);
        ::SetDIBitsToDevice(dc, r.left, r.top, static_cast<DWORD>(r.width()), static_cast<DWORD>(r.height()), r.left, 0,
                            0, static_cast<UINT>(r.height()), band, &info, DIB_RGB_COLORS);
    }

private:
    int width_ = 0, height_ = 0;
    std::vector<std::uint32_t> pixels_;
};

class Win32Window final : public PlatformWindow {
public:
    ~Win32Window() override;

    bool open(HWND parent, int width, int height);

    bool isValid() const override { return valid_ && hwnd_ && ::IsWindow(hwnd_); }
    void present(const PixelBuffer& buffer, const CRect& area) override;
    void processEvents(WindowEventSink& sink) override;
    void setKeyboardFocus(bool take) override;
    bool hasKeyboardFocus() const override { return keyboard_; }
    bool showPopup(const PopupRequest& request) override;
    void closePopup() override;
    bool isPopupOpen() const override { return popup_ != nullptr; }

    LRESULT handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

private:
    struct MouseDown {
        CPoint where;
        long buttons;
    };
    struct MouseMoved {
        CPoint where;
        long buttons;
    };
    struct MouseUp {
        CPoint where;
        long buttons;
    };
    struct FocusLost {};
    struct PopupClosed {
        int chosen;
    };
    using Event = std::variant<MouseDown, MouseMoved, MouseUp, KeyEvent, FocusLost, PopupClosed>;

    LRESULT handleChild(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handlePopup(UINT message, WPARAM wParam, LPARAM lParam);
    void popupKey(WPARAM vk);
    void drawPopup();
    void finishPopup(int chosen);
    void dropQueuedPopupResults();
    // The keyboard is ours while a field edits or a popup is open; given back when neither.
    void takeFocus();
    void giveFocusBack();

    HWND hwnd_ = nullptr;
    int width_ = 0, height_ = 0;
    bool valid_ = false;
    bool classes_ = false;
    BgraImage image_;
    std::deque<Event> queue_;

    bool keyboard_ = false;   // a text field edits
    bool hasFocus_ = false;   // we took the focus and owe it back
    bool releasing_ = false;  // our own focus changes are not the user's
    HWND previousFocus_ = nullptr;
    char32_t pendingHighSurrogate_ = 0;  // the first half of a character beyond the BMP

    HWND popup_ = nullptr;
    PopupLayout layout_;
    std::vector<std::string> entries_;
    int selected_ = -1;
    int highlighted_ = -1;
    bool armed_ = false;  // a release chooses only after the pointer moved onto an entry or pressed inside
    PixelBuffer popupPixels_;
    BgraImage popupImage_;
};

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return ::DefWindowProcW(hwnd, message, wParam, lParam);
    return self->handle(hwnd, message, wParam, lParam);
}

bool Win32Window::open(HWND parent, int width, int height) {
    if (!windowClasses().acquire()) return false;
    classes_ = true;
    width_ = width;
    height_ = height;
    image_.resize(width, height);
    hwnd_ = ::CreateWindowExW(0, kChildClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, width, height, parent,
                              nullptr, thisModule(), this);
    if (!hwnd_) return false;
    valid_ = true;
    return true;
}

Win32Window::~Win32Window() {
    closePopup();
    if (keyboard_) setKeyboardFocus(false);
    giveFocusBack();
    // Null already when the host destroyed its window, and ours with it.
    if (hwnd_) ::DestroyWindow(hwnd_);
    if (classes_) windowClasses().release();
}

LRESULT Win32Window::handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (hwnd == popup_ && popup_) return handlePopup(message, wParam, lParam);
    if (hwnd == hwnd_ && hwnd_) return handleChild(message, wParam, lParam);
    if (message == WM_NCDESTROY) ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT Win32Window::handleChild(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            // What was presented last: the backing image is always the whole window.
            PAINTSTRUCT ps;
            HDC dc = ::BeginPaint(hwnd_, &ps);
            image_.paint(dc, {ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom});
            ::EndPaint(hwnd_, &ps);
            return 0;
        }
        case WM_ERASEBKGND: return 1;
        case WM_LBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_RBUTTONDOWN:
            ::SetCapture(hwnd_);  // a drag keeps its control when it leaves the window
            queue_.push_back(MouseDown{pointOf(lParam), buttonOf(message) | modifiers()});
            return 0;
        case WM_LBUTTONUP:
        case WM_MBUTTONUP:
        case WM_RBUTTONUP:
            if (!heldButtons(wParam) && ::GetCapture() == hwnd_) ::ReleaseCapture();
            queue_.push_back(MouseUp{pointOf(lParam), buttonOf(message) | modifiers()});
            return 0;
        case WM_MOUSEMOVE: {
            const long held = heldButtons(wParam);
            if (!held) return 0;  // as on X11: moves matter only to a drag
            const MouseMoved move{pointOf(lParam), held | modifiers()};
            // Only the latest position of a drag matters.
            if (!queue_.empty() && std::holds_alternative<MouseMoved>(queue_.back()))
                queue_.back() = move;
            else
                queue_.push_back(move);
            return 0;
        }
        case WM_GETDLGCODE:
            // Hosts that route keys through IsDialogMessage keep arrows, Tab and Return
            // for themselves unless told otherwise.
            return keyboard_ || popup_ ? DLGC_WANTALLKEYS | DLGC_WANTCHARS : 0;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: {
            if (popup_) {
                popupKey(wParam);
                return 0;
            }
            VirtualKey virt;
            if (keyboard_ && translateVirtualKey(wParam, virt)) {
                queue_.push_back(KeyEvent{0, virt, modifiers()});
                return 0;
            }
            break;
        }
        case WM_CHAR: {
            if (!keyboard_ || popup_) return 0;
            // Control characters come as virtual keys above; shortcuts insert nothing.
            const auto unit = static_cast<char32_t>(wParam);
            if (unit < 0x20 || unit == 0x7F || (::GetKeyState(VK_CONTROL) < 0 && ::GetKeyState(VK_MENU) >= 0)) return 0;
            if (unit >= 0xD800 && unit < 0xDC00) {
                pendingHighSurrogate_ = unit;
                return 0;
            }
            char32_t c = unit;
            if (unit >= 0xDC00 && unit < 0xE000) {
                if (!pendingHighSurrogate_) return 0;
                c = 0x10000 + ((pendingHighSurrogate_ - 0xD800) << 10) + (unit - 0xDC00);
            }
            pendingHighSurrogate_ = 0;
            queue_.push_back(KeyEvent{c, VirtualKey::Text, modifiers()});
            return 0;
        }
        case WM_KILLFOCUS:
            if (releasing_) break;
            hasFocus_ = false;  // the focus went elsewhere: nothing to give back
            previousFocus_ = nullptr;
            if (popup_) finishPopup(-1);
            if (keyboard_) {
                keyboard_ = false;
                queue_.push_back(FocusLost{});
            }
            break;
        case WM_DESTROY:
            // The host destroyed its window, and ours with it: stop drawing, wait for close.
            valid_ = false;
            if (popup_) {
                const HWND p = popup_;
                popup_ = nullptr;
                ::DestroyWindow(p);
            }
            break;
        case WM_NCDESTROY: {
            const HWND w = hwnd_;
            ::SetWindowLongPtrW(w, GWLP_USERDATA, 0);
            hwnd_ = nullptr;
            hasFocus_ = false;
            keyboard_ = false;
            return ::DefWindowProcW(w, message, wParam, lParam);
        }
        default: break;
    }
    return ::DefWindowProcW(hwnd_, message, wParam, lParam);
}

void Win32Window::present(const PixelBuffer& buffer, const CRect& area) {
    if (!isValid()) return;
    const CRect r = area.intersect({0, 0, width_, height_}).intersect(buffer.bounds());
    if (r.isEmpty()) return;
    image_.copy(buffer, r);
    if (HDC dc = ::GetDC(hwnd_)) {
        image_.paint(dc, r);
        ::ReleaseDC(hwnd_, dc);
    }
    // What is shown now needs no paint message of its own.
    RECT done{r.left, r.top, r.right, r.bottom};
    ::ValidateRect(hwnd_, &done);
}

void Win32Window::processEvents(WindowEventSink& sink) {
    // Events that handlers cause now wait for the next drain, as on X11.
    std::deque<Event> events;
    events.swap(queue_);
    for (const Event& e : events) {
        if (!isValid()) return;
        if (auto* d = std::get_if<MouseDown>(&e))
            sink.onWindowMouseDown(d->where, d->buttons);
        else if (auto* m = std::get_if<MouseMoved>(&e))
            sink.onWindowMouseMoved(m->where, m->buttons);
        else if (auto* u = std::get_if<MouseUp>(&e))
            sink.onWindowMouseUp(u->where, u->buttons);
        else if (auto* k = std::get_if<KeyEvent>(&e)) {
            if (keyboard_) sink.onWindowKeyDown(*k);
        } else if (std::holds_alternative<FocusLost>(e))
            sink.onWindowFocusLost();
        else if (auto* c = std::get_if<PopupClosed>(&e))
            sink.onPopupClosed(c->chosen);
    }
}

void Win32Window::takeFocus() {
    if (hasFocus_ || !isValid()) return;
    const HWND current = ::GetFocus();
    if (current == hwnd_) return;
    previousFocus_ = current;
    hasFocus_ = true;
    releasing_ = true;
    ::SetFocus(hwnd_);
    releasing_ = false;
}

void Win32Window::giveFocusBack() {
    if (!hasFocus_) return;
    hasFocus_ = false;
    const HWND back = previousFocus_;
    previousFocus_ = nullptr;
    if (!hwnd_ || ::GetFocus() != hwnd_) return;
    releasing_ = true;
    // The host's window had it before, or its top-level window when that one is gone.
    ::SetFocus(back && ::IsWindow(back) ? back : ::GetAncestor(hwnd_, GA_ROOT));
    releasing_ = false;
}

void Win32Window::setKeyboardFocus(bool take) {
    if (!isValid() || take == keyboard_) return;
    keyboard_ = take;
    pendingHighSurrogate_ = 0;
    // The editor listens to keys only while a field edits, so the host's shortcuts
    // keep working whenever the pointer is merely over the window.
    if (take)
        takeFocus();
    else if (!popup_)
        giveFocusBack();
}

bool Win32Window::showPopup(const PopupRequest& request) {
    if (!isValid() || request.entries.empty()) return false;
    if (popup_) closePopup();
    // Screen positions are translated now, never cached: hosts move their windows.
    POINT origin{request.anchor.left, request.anchor.top};
    if (!::ClientToScreen(hwnd_, &origin)) return false;
    const CRect anchor = CRect::fromSize(origin.x, origin.y, request.anchor.width(), request.anchor.height());
    CRect screen{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (::GetMonitorInfoW(::MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor))
        screen = {monitor.rcMonitor.left, monitor.rcMonitor.top, monitor.rcMonitor.right, monitor.rcMonitor.bottom};
    entries_ = request.entries;
    selected_ = request.selected;
    highlighted_ = request.selected;
    armed_ = false;
    layout_ = layoutPopup(entries_, anchor, screen);
    if (layout_.bounds.isEmpty()) return false;
    const int w = layout_.bounds.width(), h = layout_.bounds.height();
    popupPixels_ = PixelBuffer(w, h);
    popupImage_.resize(w, h);
    dropQueuedPopupResults();

    // Keys go to our child window, which passes them on. Taken first: focusing
    // activates the host's window, which would come up over a popup already shown.
    takeFocus();
    // Owned by the host's top-level window: stays above it, goes with it, takes
    // no activation from it.
    popup_ = ::CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, kPopupClass, L"", WS_POPUP,
                               layout_.bounds.left, layout_.bounds.top, w, h, ::GetAncestor(hwnd_, GA_ROOT), nullptr,
                               thisModule(), this);
    if (!popup_) {
        if (!keyboard_) giveFocusBack();
        return false;
    }
    kit::drawPopup(popupPixels_, layout_, entries_, selected_, highlighted_);
    popupImage_.copy(popupPixels_, popupPixels_.bounds());
    ::SetWindowPos(popup_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    ::UpdateWindow(popup_);
    // Clicks anywhere go to the popup while it is open: outside it they dismiss it.
    ::SetCapture(popup_);
    return true;
}

void Win32Window::drawPopup() {
    if (!popup_) return;
    kit::drawPopup(popupPixels_, layout_, entries_, selected_, highlighted_);
    popupImage_.copy(popupPixels_, popupPixels_.bounds());
    if (HDC dc = ::GetDC(popup_)) {
        popupImage_.paint(dc, popupPixels_.bounds());
        ::ReleaseDC(popup_, dc);
    }
}

void Win32Window::closePopup() {
    if (!popup_) return;
    const HWND p = popup_;
    popup_ = nullptr;  // first: the capture change and destroy messages below are ours
    if (::GetCapture() == p) ::ReleaseCapture();
    ::DestroyWindow(p);
    dropQueuedPopupResults();
    if (!keyboard_) giveFocusBack();
}

void Win32Window::dropQueuedPopupResults() {
    // A result still queued belongs to a popup that is gone.
    std::erase_if(queue_, [](const Event& e) { return std::holds_alternative<PopupClosed>(e); });
}

void Win32Window::finishPopup(int chosen) {
    closePopup();
    queue_.push_back(PopupClosed{chosen});
}

void Win32Window::popupKey(WPARAM vk) {
    VirtualKey k;
    if (!translateVirtualKey(vk, k)) return;
    int next = highlighted_;
    switch (k) {
        case VirtualKey::Escape: finishPopup(-1); return;
        case VirtualKey::Return:
            if (highlighted_ >= 0) finishPopup(highlighted_);
            return;
        case VirtualKey::Up: next = highlighted_ - 1; break;
        case VirtualKey::Down: next = highlighted_ + 1; break;
        case VirtualKey::Left: next = highlighted_ - layout_.rows; break;
        case VirtualKey::Right: next = highlighted_ + layout_.rows; break;
        default: return;
    }
    if (next >= 0 && next < layout_.count && next != highlighted_) {
        highlighted_ = next;
        drawPopup();
    }
}

LRESULT Win32Window::handlePopup(UINT message, WPARAM wParam, LPARAM lParam) {
    const HWND p = popup_;
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = ::BeginPaint(p, &ps);
            popupImage_.paint(dc, {ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom});
            ::EndPaint(p, &ps);
            return 0;
        }
        case WM_ERASEBKGND: return 1;
        case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
        case WM_MOUSEMOVE: {
            // With the capture, points outside the popup arrive too, in its coordinates.
            const int hit = layout_.hitTest(pointOf(lParam));
            if (hit >= 0 && hit != highlighted_) {
                highlighted_ = hit;
                armed_ = true;
                drawPopup();
            }
            return 0;
        }
        case WM_LBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_RBUTTONDOWN: {
            const CPoint at = pointOf(lParam);
            if (!CRect(0, 0, layout_.bounds.width(), layout_.bounds.height()).pointInside(at))
                finishPopup(-1);
            else
                armed_ = true;
            return 0;
        }
        case WM_LBUTTONUP:
        case WM_MBUTTONUP:
        case WM_RBUTTONUP: {
            if (!armed_) return 0;
            const int hit = layout_.hitTest(pointOf(lParam));
            if (hit >= 0) finishPopup(hit);
            return 0;
        }
        case WM_CAPTURECHANGED:
            // Another window took the mouse (the user switched away): dismissed.
            if (reinterpret_cast<HWND>(lParam) != p) finishPopup(-1);
            return 0;
        case WM_NCDESTROY:
            // Destroyed with the host's top-level window, not by us.
            ::SetWindowLongPtrW(p, GWLP_USERDATA, 0);
            popup_ = nullptr;
            queue_.push_back(PopupClosed{-1});
            return ::DefWindowProcW(p, message, wParam, lParam);
        default: break;
    }
    return ::DefWindowProcW(p, message, wParam, lParam);
}

}  // namespace

std::unique_ptr<PlatformWindow> createWin32Window(void* parent, int width, int height) {
    const HWND parentWindow = static_cast<HWND>(parent);
    if (!parentWindow || !::IsWindow(parentWindow) || width <= 0 || height <= 0) return nullptr;
    auto w = std::make_unique<Win32Window>();
    if (!w->open(parentWindow, width, height)) return nullptr;
    return w;
}

}  // namespace kit
