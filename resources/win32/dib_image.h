#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/gui/pixel_buffer.h"

namespace veltrane {

// The pixels of a packed DIB, as a BITMAP resource holds it (the info header,
// then the rows; no file header): the 32-bit BI_BITFIELDS form with BGRA masks
// that png-to-bmp writes, rows bottom-up or top-down. nullopt for any other
// form, and for a truncated or absurdly large one. Any thread.
std::optional<kit::PixelBuffer> decodePackedDib(const std::uint8_t* data, std::size_t size);

// An uncompressed PNG of the image (deflate's stored blocks): made in a memcpy's
// time, and decoded by the kit like any other PNG. Empty for an empty image.
std::vector<std::uint8_t> storedPng(const kit::PixelBuffer& image);

}  // namespace veltrane
