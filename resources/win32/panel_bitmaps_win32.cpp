// The Windows build keeps the panel bitmaps as BITMAP resources 271..289 of the
// module (resources/win32/panel_bitmaps.rc.in) and hands them to the kit from there.
#include <windows.h>

#include <cstdint>
#include <vector>

#include "platform/gui/bitmap_resources.h"
#include "resources/panel_bitmaps.h"
#include "resources/win32/dib_image.h"

namespace veltrane {

namespace {

// An address inside this module: the DLL's own handle when linked into the
// plug-in (the host's executable holds none of our resources).
const char kInThisModule = 0;

HMODULE thisModule() {
    HMODULE module = nullptr;
    ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         &kInThisModule, &module);
    return module;
}

struct Converted {
    int id;
    std::vector<std::uint8_t> png;
};

// The kit's resource table takes PNG bytes: each DIB is wrapped once per process
// in an uncompressed PNG, kept for the life of the module.
const std::vector<Converted>& converted() {
    static const std::vector<Converted> table = [] {
        std::vector<Converted> out;
        const HMODULE module = thisModule();
        for (int id = kFirstPanelBitmap; id < kFirstPanelBitmap + kPanelBitmapCount; ++id) {
            HRSRC found =
                module ? ::FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2) /* RT_BITMAP */) : nullptr;
            HGLOBAL loaded = found ? ::LoadResource(module, found) : nullptr;
            const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
            if (!bytes) continue;
            const auto pixels =
                decodePackedDib(static_cast<const std::uint8_t*>(bytes), ::SizeofResource(module, found));
            if (pixels) out.push_back({id, storedPng(*pixels)});
        }
        return out;
    }();
    return table;
}

}  // namespace

void registerPanelBitmaps() {
    for (const Converted& c : converted()) kit::registerBitmapResource(c.id, c.png.data(), c.png.size());
}

}  // namespace veltrane
