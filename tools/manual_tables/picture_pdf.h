#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/pixel_buffer.h"

namespace veltrane::manual {

// A one-page PDF that shows `image` at one point per pixel, its colours
// flattened onto white (PDF images have no straight alpha) and compressed
// losslessly: the form in which groff's PDF writer takes a picture. The objects
// are written one per line, each stream's length given before it, which is all
// that writer's reader expects of a PDF.
std::vector<std::uint8_t> pictureAsPdf(const kit::PixelBuffer& image);

// Reads a PNG and writes it as such a PDF; false with a message when either fails.
bool convertPngToPdf(const std::string& pngPath, const std::string& pdfPath, std::string& error);

}  // namespace veltrane::manual
