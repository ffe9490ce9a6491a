#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/pixel_buffer.h"

namespace kit {

// PNG in and out through stb. Decoding distrusts the input: a truncated, corrupt
// or absurdly large image gives nullopt. Any thread; no shared state.
std::optional<PixelBuffer> decodePng(const std::uint8_t* data, std::size_t size);
std::optional<PixelBuffer> readPng(const std::string& path);

// Always RGBA, 8 bits per channel. An empty buffer gives an empty result / false.
std::vector<std::uint8_t> encodePng(const PixelBuffer& image);
bool writePng(const std::string& path, const PixelBuffer& image);

}  // namespace kit
