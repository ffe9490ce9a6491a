#pragma once

#include <memory>

#include "platform/gui/platform_window.h"

namespace kit {

// A child window of the Win32 window `parent` (an HWND), or null when parent is
// not a window. See platform_window.h for the thread rule: made, used and
// destroyed on the thread that runs the host's message loop for parent.
std::unique_ptr<PlatformWindow> createWin32Window(void* parent, int width, int height);

}  // namespace kit
