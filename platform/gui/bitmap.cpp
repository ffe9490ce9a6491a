/*
 * Turns a registered PNG resource, or pixels made in code, into a CBitmap and keeps a process-wide
 * count of live ones.
 */
#include "platform/gui/bitmap.h"

#include "platform/gui/bitmap_resources.h"
#include "platform/gui/png_codec.h"

namespace kit {

namespace {
std::atomic<int> live{0};
}

CBitmap::CBitmap(int resourceId) : resourceId_(resourceId) {
    live.fetch_add(1, std::memory_order_relaxed);
    const BitmapResource res = findBitmapResource(resourceId);
    // Counted before this return, because the destructor also runs for an empty bitmap.
    if (!res.data) return;
    if (auto decoded = decodePng(res.data, res.size)) pixels_ = std::move(*decoded);
}

CBitmap::CBitmap(PixelBuffer pixels) : pixels_(std::move(pixels)) { live.fetch_add(1, std::memory_order_relaxed); }

CBitmap::~CBitmap() { live.fetch_sub(1, std::memory_order_relaxed); }

int CBitmap::liveCount() { return live.load(std::memory_order_relaxed); }

}  // namespace kit
