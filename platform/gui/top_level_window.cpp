/*
 * Forwards to the X11 backend except on Windows, where it returns null and the void casts mark the
 * parameters as deliberately unused.
 */
#include "platform/gui/top_level_window.h"

#if !defined(_WIN32)
#include "platform/gui/x11/x11_top_level_window.h"
#endif

namespace kit {

std::unique_ptr<TopLevelWindow> createTopLevelWindow(const std::string& title, int width, int height) {
#if !defined(_WIN32)
    return createX11TopLevelWindow(title, width, height);
#else
    (void)title;
    (void)width;
    (void)height;
    return nullptr;
#endif
}

}  // namespace kit
