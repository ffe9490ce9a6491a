#include "platform/gui/platform_window.h"

#include <cstdint>

#include "platform/gui/offscreen/offscreen_window.h"
#include "platform/gui/x11/x11_window.h"

namespace kit {

std::unique_ptr<PlatformWindow> createPlatformWindow(void* parent, int width, int height) {
  if (parent) {
    if (auto w = createX11Window(static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(parent)), width, height))
      return w;
  }
  return std::make_unique<OffscreenWindow>(width, height);
}

}  // namespace kit
