// Build-time tool of the Windows build, compiled for the build machine: turns a
// panel PNG into the 32-bit BMP that windres makes a BITMAP resource of.
//   png-to-bmp IN.png OUT.bmp
// The BMP has a BITMAPV5HEADER with explicit BGRA masks (so the alpha channel is
// part of the format, not a reserved byte) and rows bottom-up, as GDI expects.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

void put16(std::vector<unsigned char>& out, unsigned v) {
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}
void put32(std::vector<unsigned char>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: png-to-bmp IN.png OUT.bmp\n");
        return 2;
    }
    int w = 0, h = 0, channels = 0;
    unsigned char* rgba = stbi_load(argv[1], &w, &h, &channels, 4);
    if (!rgba || w <= 0 || h <= 0) {
        std::fprintf(stderr, "png-to-bmp: cannot read %s\n", argv[1]);
        return 1;
    }
    constexpr std::uint32_t kFileHeader = 14, kInfoHeader = 124;
    const std::uint32_t pixelBytes = static_cast<std::uint32_t>(w) * static_cast<std::uint32_t>(h) * 4;
    std::vector<unsigned char> out;
    out.reserve(kFileHeader + kInfoHeader + pixelBytes);
    // BITMAPFILEHEADER
    out.push_back('B');
    out.push_back('M');
    put32(out, kFileHeader + kInfoHeader + pixelBytes);
    put32(out, 0);
    put32(out, kFileHeader + kInfoHeader);
    // BITMAPV5HEADER
    put32(out, kInfoHeader);
    put32(out, static_cast<std::uint32_t>(w));
    put32(out, static_cast<std::uint32_t>(h));  // positive: bottom-up
    put16(out, 1);                              // planes
    put16(out, 32);                             // bits per pixel
    put32(out, 3);                              // BI_BITFIELDS
    put32(out, pixelBytes);
    put32(out, 2835);  // 72 dpi
    put32(out, 2835);
    put32(out, 0);                                  // colours used
    put32(out, 0);                                  // important colours
    put32(out, 0x00FF0000);                         // red mask
    put32(out, 0x0000FF00);                         // green
    put32(out, 0x000000FF);                         // blue
    put32(out, 0xFF000000);                         // alpha
    put32(out, 0x73524742);                         // LCS_sRGB 'sRGB'
    for (int i = 0; i < 9 + 3; ++i) put32(out, 0);  // endpoints, gamma
    put32(out, 4);                                  // LCS_GM_IMAGES
    put32(out, 0);                                  // profile data
    put32(out, 0);                                  // profile size
    put32(out, 0);                                  // reserved
    for (int y = h - 1; y >= 0; --y) {
        const unsigned char* p = rgba + static_cast<std::size_t>(y) * static_cast<std::size_t>(w) * 4;
        for (int x = 0; x < w; ++x, p += 4) {
            out.push_back(p[2]);
            out.push_back(p[1]);
            out.push_back(p[0]);
            out.push_back(p[3]);
        }
    }
    stbi_image_free(rgba);
    std::FILE* f = std::fopen(argv[2], "wb");
    if (!f) {
        std::fprintf(stderr, "png-to-bmp: cannot write %s\n", argv[2]);
        return 1;
    }
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "png-to-bmp: cannot write %s\n", argv[2]);
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
