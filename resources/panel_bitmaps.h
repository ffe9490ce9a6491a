#pragma once

namespace veltrane {

// The panel's nineteen bitmaps, resource ids 271 to 289, built into the library.
inline constexpr int kFirstPanelBitmap = 271;
inline constexpr int kPanelBitmapCount = 19;

// Registers them by id with the window kit's bitmap table; call once before the
// first kit::CBitmap is made (repeating it is harmless). Any thread.
void registerPanelBitmaps();

}  // namespace veltrane
