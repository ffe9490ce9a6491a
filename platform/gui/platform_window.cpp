/*
 * Chooses the window backend at compile time and the fallback at run time: a native factory
 * signals failure with null, so control drops through to the offscreen window, the same path a
 * null parent takes.
 */
#include "platform/gui/platform_window.h"

#include <cstdint>

#include "platform/gui/offscreen/offscreen_window.h"
#if defined(_WIN32)
#include "platform/gui/win32/win32_window.h"
#else
#include "platform/gui/x11/x11_window.h"
#endif

namespace kit {

std::unique_ptr<PlatformWindow> createPlatformWindow(void* parent, int width, int height) {
#if !defined(_WIN32)
    if (parent) {
        if (auto w =
                createX11Window(static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(parent)), width, height))
            return w;
    }
#else
    if (parent) {
        if (auto w = createWin32Window(parent, width, height)) return w;
    }
#endif
    return std::make_unique<OffscreenWindow>(width, height);
}

}  // namespace kit
