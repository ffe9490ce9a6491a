/*
 * Reads a 32-bit DIB into a pixel buffer and writes a pixel buffer out as a PNG without
 * compressing it. The two public functions don't call each other; a caller hands the result of
 * decodePackedDib to storedPng. Decoding checks the header, the masks and the size before it
 * touches a pixel, then turns rows to top-down RGBA. Encoding builds each part in a vector of its
 * own, and chunk() frames it with length and CRC. The one shared state is the CRC table, built on
 * first use.
 */
#include "resources/win32/dib_image.h"

#include <array>
#include <cstring>

namespace veltrane {

namespace {

constexpr std::uint32_t kInfoHeader = 40, kV4Header = 108, kV5Header = 124;
constexpr std::uint32_t kBiBitfields = 3;
constexpr int kMaxSide = 16384;  // as the PNG decoder's limit

// Put together byte by byte, so the data needs no alignment and the host's byte order doesn't
// matter. The casts come before the shifts because a top byte of 0x80 or more would overflow a
// signed int.
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
unsigned le16(const std::uint8_t* p) { return static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1]) << 8; }

void be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>((v >> s) & 0xFF));
}

// Entry n is the CRC-32 remainder of the single byte n, so chunk() takes one lookup per byte
// instead of eight shifts. The language builds a local static once even when several threads
// arrive together.
const std::array<std::uint32_t, 256>& crcTable() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

// Appends a chunk: length, type, data, CRC of type and data.
void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    be32(out, static_cast<std::uint32_t>(data.size()));
    // Taken after the length is written, since the CRC leaves the length out.
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const auto& table = crcTable();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = start; i < out.size(); ++i) c = table[(c ^ out[i]) & 0xFF] ^ (c >> 8);
    be32(out, c ^ 0xFFFFFFFFu);
}

}  // namespace

std::optional<kit::PixelBuffer> decodePackedDib(const std::uint8_t* data, std::size_t size) {
    if (!data || size < kInfoHeader) return std::nullopt;
    const std::uint32_t header = le32(data);
    if (header != kInfoHeader && header != kV4Header && header != kV5Header) return std::nullopt;
    if (size < header) return std::nullopt;
    const auto width = static_cast<std::int32_t>(le32(data + 4));
    const auto height = static_cast<std::int32_t>(le32(data + 8));
    if (le16(data + 12) != 1 || le16(data + 14) != 32 || le32(data + 16) != kBiBitfields) return std::nullopt;
    // The masks follow a plain info header; the larger headers hold them.
    std::size_t offset = header;
    // Byte 40 is where the masks start in both layouts: just behind a plain header, or inside a
    // larger one. Only the plain header moves the pixels on, to 40 + 12 = 52; with a 124-byte
    // header they start at 124.
    const std::uint8_t* masks = data + 40;
    if (header == kInfoHeader) {
        if (size < kInfoHeader + 12) return std::nullopt;
        offset += 12;
    }
    if (le32(masks) != 0x00FF0000u || le32(masks + 4) != 0x0000FF00u || le32(masks + 8) != 0x000000FFu)
        return std::nullopt;
    // Only the larger headers have a fourth mask; after a plain one these bytes are already
    // pixels. An alpha mask of zero is accepted and makes the image opaque.
    const bool hasAlpha = header != kInfoHeader && le32(masks + 12) == 0xFF000000u;
    if (header != kInfoHeader && !hasAlpha && le32(masks + 12) != 0) return std::nullopt;
    // INT32_MIN has no positive counterpart, so negating it below would overflow.
    if (width <= 0 || height == 0 || height == INT32_MIN) return std::nullopt;
    const bool topDown = height < 0;
    const int h = topDown ? -height : height;
    const int w = width;
    if (w > kMaxSide || h > kMaxSide) return std::nullopt;
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
    // Dividing avoids a product that could overflow, and the checks above keep offset within size.
    // A 2 x 3 image has rows of 8 bytes: with 23 bytes left, 23 / 8 = 2 is less than 3 and it is
    // refused. Extra bytes at the end are allowed.
    if ((size - offset) / rowBytes < static_cast<std::size_t>(h)) return std::nullopt;
    kit::PixelBuffer out(w, h);
    for (int y = 0; y < h; ++y) {
        // In a bottom-up image of height 3, output row 0 comes from stored row 2. Rows of 4-byte
        // pixels need no padding.
        const std::uint8_t* src = data + offset + rowBytes * static_cast<std::size_t>(topDown ? y : h - 1 - y);
        kit::Rgba* dst = out.row(y);
        for (int x = 0; x < w; ++x, src += 4) dst[x] = {src[2], src[1], src[0], hasAlpha ? src[3] : std::uint8_t{255}};
    }
    return out;
}

std::vector<std::uint8_t> storedPng(const kit::PixelBuffer& image) {
    std::vector<std::uint8_t> out;
    if (image.empty()) return out;
    const std::size_t rowBytes = static_cast<std::size_t>(image.width()) * 4 + 1;  // filter byte, then RGBA
    const std::size_t raw = rowBytes * static_cast<std::size_t>(image.height());
    static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.assign(std::begin(kSignature), std::end(kSignature));

    std::vector<std::uint8_t> ihdr;
    be32(ihdr, static_cast<std::uint32_t>(image.width()));
    be32(ihdr, static_cast<std::uint32_t>(image.height()));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace
    chunk(out, "IHDR", ihdr);

    // zlib: header, stored blocks of at most 65535 bytes, Adler-32 of the raw rows.
    constexpr std::size_t kBlock = 65535;
    std::vector<std::uint8_t> z;
    // Five bytes of header per full block; the 16 cover a last partial block's header, the two
    // zlib bytes and the checksum.
    z.reserve(raw + raw / kBlock * 5 + 16);
    z.push_back(0x78);
    z.push_back(0x01);
    std::vector<std::uint8_t> rows(raw);
    for (int y = 0; y < image.height(); ++y) {
        std::uint8_t* r = rows.data() + rowBytes * static_cast<std::size_t>(y);
        r[0] = 0;
        // Relies on Rgba being four bytes in the order r, g, b, a.
        std::memcpy(r + 1, image.row(y), rowBytes - 1);
    }
    for (std::size_t at = 0; at < raw; at += kBlock) {
        const std::size_t n = raw - at < kBlock ? raw - at : kBlock;
        // The flag marks the last block; the length and its complement follow, low byte first. For
        // raw = 70000 the first block has 65535 bytes and flag 0, the second 4465 (0x1171) and
        // flag 1, written 01 71 11 8E EE.
        z.push_back(at + n == raw ? 1 : 0);
        z.push_back(static_cast<std::uint8_t>(n & 0xFF));
        z.push_back(static_cast<std::uint8_t>(n >> 8));
        z.push_back(static_cast<std::uint8_t>(~n & 0xFF));
        z.push_back(static_cast<std::uint8_t>((~n >> 8) & 0xFF));
        z.insert(z.end(), rows.begin() + static_cast<std::ptrdiff_t>(at),
                 rows.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    std::uint32_t a = 1, b = 0;
    for (std::size_t i = 0; i < raw;) {
        // 5552 bytes at most between reductions keep the sums within 32 bits.
        const std::size_t end = raw - i < 5552 ? raw : i + 5552;
        for (; i < end; ++i) {
            a += rows[i];
            b += a;
        }
        // Both sums end below 65521, so each fits its 16-bit half of the checksum.
        a %= 65521;
        b %= 65521;
    }
    be32(z, b << 16 | a);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    return out;
}

}  // namespace veltrane
