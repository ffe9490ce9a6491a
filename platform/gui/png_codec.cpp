/*
 * Converts between PNG data and PixelBuffer, with all coding done in memory. readPng loads the
 * whole file and hands it to decodePng; writePng runs encodePng before it opens the file, so an
 * image that cannot be encoded leaves an existing file untouched.
 */
#include "platform/gui/png_codec.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

// stb stays private to this file: static functions, so two plug-ins that both
// carry a copy never share its symbols.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image.h>
#include <stb_image_write.h>

namespace kit {

namespace {
// Larger than any panel or film strip; keeps a hostile header from asking for gigabytes.
constexpr int kMaxSide = 16384;
// Bounds the area as well as the sides: 16384 × 16384 passes the side limit but would need 1 GiB
// as RGBA, while this caps it at 128 MiB.
constexpr long long kMaxPixels = 32LL * 1024 * 1024;
}  // namespace

std::optional<PixelBuffer> decodePng(const std::uint8_t* data, std::size_t size) {
    if (!data || size == 0 || size > 0x7fffffff) return std::nullopt;
    int w = 0, h = 0, channels = 0;
    const int len = static_cast<int>(size);
    // Reads only the header, so the limits below apply before memory for the pixels is allocated.
    if (!stbi_info_from_memory(data, len, &w, &h, &channels)) return std::nullopt;
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide || static_cast<long long>(w) * h > kMaxPixels)
        return std::nullopt;
    // The final 4 forces RGBA output whatever the file holds, which the memcpy into four-byte Rgba
    // pixels relies on; channels still reports the file's own count.
    stbi_uc* pixels = stbi_load_from_memory(data, len, &w, &h, &channels, 4);
    if (!pixels) return std::nullopt;
    PixelBuffer out(w, h);
    std::memcpy(out.row(0), pixels, static_cast<std::size_t>(w) * h * 4);
    stbi_image_free(pixels);
    return out;
}

std::optional<PixelBuffer> readPng(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return decodePng(bytes.data(), bytes.size());
}

namespace {
void appendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}
}  // namespace

std::vector<std::uint8_t> encodePng(const PixelBuffer& image) {
    std::vector<std::uint8_t> out;
    if (image.empty()) return out;
    // A failed encode may already have appended bytes, so they are dropped: empty means failure.
    if (!stbi_write_png_to_func(appendBytes, &out, image.width(), image.height(), 4, image.row(0), image.width() * 4))
        out.clear();
    return out;
}

bool writePng(const std::string& path, const PixelBuffer& image) {
    const std::vector<std::uint8_t> bytes = encodePng(image);
    if (bytes.empty()) return false;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that the file is closed even after a short write, and its own flush
    // errors count too.
    return std::fclose(f) == 0 && ok;
}

}  // namespace kit
