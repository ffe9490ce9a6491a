#pragma once

#include <memory>
#include <string>

#include "platform/gui/top_level_window.h"

namespace kit {

// A top-level X11 window on a connection of its own ($DISPLAY), titled through
// WM_NAME and _NET_WM_NAME, taking part in WM_DELETE_WINDOW so that the close
// button asks rather than kills, and sized once (no resizing: the panel is fixed).
std::unique_ptr<TopLevelWindow> createX11TopLevelWindow(const std::string& title, int width, int height);

}  // namespace kit
