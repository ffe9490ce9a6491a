#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gui/events.h"
#include "platform/gui/font.h"
#include "platform/gui/geometry.h"
#include "platform/gui/pixel_buffer.h"

namespace kit {

// What a window reports, in window coordinates, while the sink's owner drains its
// events (PlatformWindow::processEvents). UI thread.
class WindowEventSink {
public:
    virtual ~WindowEventSink() = default;
    virtual void onWindowMouseDown(CPoint where, long buttons) = 0;
    virtual void onWindowMouseMoved(CPoint where, long buttons) = 0;
    virtual void onWindowMouseUp(CPoint where, long buttons) = 0;
    virtual void onWindowKeyDown(const KeyEvent& key) = 0;
    virtual void onWindowFocusLost() = 0;
    virtual void onWindowExposed(const CRect& area) = 0;
    // The popup closed: the chosen entry's position, or -1 when it was dismissed.
    virtual void onPopupClosed(int chosen) = 0;
};

struct PopupRequest {
    std::vector<std::string> entries;
    int selected = -1;
    CRect anchor;  // the control, in window coordinates
};

// The seam between the kit and a window system: one window of a fixed size that
// shows a pixel buffer, queues input until the owner drains it, can take the
// keyboard for a text field and can show one popup list at a time. Every call on
// the UI thread that created it.
class PlatformWindow {
public:
    virtual ~PlatformWindow() = default;
    // False when the window could not be made or has gone (its parent destroyed).
    virtual bool isValid() const = 0;
    // The window system's id of the window (an X11 Window), for a host that embeds
    // it by id; 0 for an offscreen window.
    virtual unsigned long nativeId() const { return 0; }
    // Shows area of buffer (window coordinates; buffer is the window's size).
    virtual void present(const PixelBuffer& buffer, const CRect& area) = 0;
    virtual void processEvents(WindowEventSink& sink) = 0;
    // Takes the keyboard while a text field edits and gives it back afterwards.
    virtual void setKeyboardFocus(bool take) = 0;
    virtual bool hasKeyboardFocus() const = 0;
    virtual bool showPopup(const PopupRequest& request) = 0;
    virtual void closePopup() = 0;
    virtual bool isPopupOpen() const = 0;
};

// A child window of parent (an X11 Window id on Linux, an HWND on Windows), or an offscreen window
// when parent is null. Falls back to an offscreen window when the window system
// cannot be reached, so a frame always has a window.
std::unique_ptr<PlatformWindow> createPlatformWindow(void* parent, int width, int height);

}  // namespace kit
