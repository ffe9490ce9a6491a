#pragma once

#include <memory>
#include <string>

namespace kit {

// A window of its own on the desktop, for a program that has no host to lend
// it one: a title, the window manager's close button and a fixed size. An
// editor opens inside it as it opens inside a host's window. Every call on the
// UI thread that created it.
class TopLevelWindow {
public:
    virtual ~TopLevelWindow() = default;
    // The native window an editor's open takes as its parent (an X11 Window id on Linux).
    virtual void* parentHandle() const = 0;
    // Reads what the window manager sent; true from the moment the user asked
    // to close the window (its close button) or it was destroyed.
    virtual bool closeRequested() = 0;
};

// Null when the window system cannot be reached (no $DISPLAY) or on a system
// without a top-level backend yet.
std::unique_ptr<TopLevelWindow> createTopLevelWindow(const std::string& title, int width, int height);

}  // namespace kit
