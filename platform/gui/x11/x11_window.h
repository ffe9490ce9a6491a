#pragma once

#include <memory>

#include "platform/gui/platform_window.h"

namespace kit {

// A child window of the X11 window `parent` on a connection of its own ($DISPLAY),
// or null when there is no display or no such parent. See platform_window.h for
// the thread rule: the connection is used only by the UI thread.
std::unique_ptr<PlatformWindow> createX11Window(unsigned long parent, int width, int height);

}  // namespace kit
