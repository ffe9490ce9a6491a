/*
 * Turns a PNG into a one-page PDF by building the whole document in memory and writing it out in
 * one go. Pixels are flattened to RGB, compressed through stb, and wrapped in five numbered
 * objects whose byte offsets are noted as they are appended, because the table near the end has to
 * list them. The object numbers inside the references are typed by hand, so the order in which the
 * objects are added is fixed. An empty vector is how a failed compression travels up to the
 * caller.
 */
#include "tools/manual_tables/picture_pdf.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/gui/png_codec.h"

// Only the deflate compressor of stb is used, kept private to this file.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

namespace veltrane::manual {

namespace {

std::vector<std::uint8_t> deflate(const std::vector<std::uint8_t>& raw) {
    int length = 0;
    unsigned char* packed =
        stbi_zlib_compress(const_cast<unsigned char*>(raw.data()), static_cast<int>(raw.size()), &length, 9);
    if (!packed) return {};
    std::vector<std::uint8_t> out(packed, packed + length);
    // The packed buffer belongs to stb's allocator, so it is copied first and released with stb's
    // own macro.
    STBIW_FREE(packed);
    return out;
}

}  // namespace

std::vector<std::uint8_t> pictureAsPdf(const kit::PixelBuffer& image) {
    const int w = image.width(), h = image.height();
    std::vector<std::uint8_t> rgb;
    rgb.reserve(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        const kit::Rgba* row = image.row(y);
        for (int x = 0; x < w; ++x) {
            const kit::Rgba p = row[x];
            auto over = [&](std::uint8_t c) {
                // Adding 127 rounds to the nearest value: c = 100 with alpha 128 gives (12800 +
                // 32385 + 127) / 255 = 177. Alpha 255 returns c itself and alpha 0 gives 255.
                return static_cast<std::uint8_t>((c * p.a + 255 * (255 - p.a) + 127) / 255);
            };
            rgb.push_back(over(p.r));
            rgb.push_back(over(p.g));
            rgb.push_back(over(p.b));
        }
    }
    const std::vector<std::uint8_t> pixels = deflate(rgb);
    if (pixels.empty()) return {};

    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    auto object = [&](const std::string& text) {
        // The offset must be taken before the text is appended; the count after the push is the
        // object's number, starting at 1.
        offsets.push_back(out.size());
        out += std::to_string(offsets.size()) + " 0 obj\n" + text + "endobj\n";
    };
    const std::string size = std::to_string(w) + " " + std::to_string(h);
    // An image fills the unit square, so the matrix stretches it to w by h points, the size of the
    // MediaBox.
    const std::string draw = "q " + std::to_string(w) + " 0 0 " + std::to_string(h) + " 0 0 cm /Im0 Do Q\n";
    object("<< /Type /Catalog /Pages 2 0 R >>\n");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>\n");
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + size +
           "] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>\n");
    // Length covers the compressed bytes alone; the newline before endstream is not counted.
    object("<< /Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " + std::to_string(h) +
           " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /Length " + std::to_string(pixels.size()) +
           " >>\nstream\n" + std::string(pixels.begin(), pixels.end()) + "\nendstream\n");
    object("<< /Length " + std::to_string(draw.size()) + " >>\nstream\n" + draw + "endstream\n");
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t o : offsets) {
        char line[32];
        // A cross-reference entry must be exactly 20 bytes, which the blank before the newline
        // completes.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return std::vector<std::uint8_t>(out.begin(), out.end());
}

bool convertPngToPdf(const std::string& pngPath, const std::string& pdfPath, std::string& error) {
    const auto image = kit::readPng(pngPath);
    if (!image || image->empty()) {
        error = "cannot read the picture " + pngPath;
        return false;
    }
    const std::vector<std::uint8_t> pdf = pictureAsPdf(*image);
    std::ofstream out(pdfPath, std::ios::binary);
    out.write(reinterpret_cast<const char*>(pdf.data()), static_cast<std::streamsize>(pdf.size()));
    // Flushing here brings out errors of the buffered write before success is reported.
    if (pdf.empty() || !out.flush()) {
        error = "cannot write " + pdfPath;
        return false;
    }
    return true;
}

}  // namespace veltrane::manual
