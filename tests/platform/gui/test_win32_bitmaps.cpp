// The panel bitmaps as BITMAP resources 271..289: in the built DLL, loadable by
// GDI, pixel for pixel the committed PNGs, and handed to the kit by id. Windows
// only: a Linux build compiles this file to nothing.
#ifdef _WIN32

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gui/bitmap.h"
#include "platform/gui/png_codec.h"
#include "resources/panel_bitmaps.h"
#include "resources/win32/dib_image.h"

namespace {

const std::string kBitmaps = VELTRANE_SOURCE_DIR "/resources/bitmaps/";
const char* const kFiles[] = {
    "271_panel",           "272_knob",        "273_volume_knob",     "274_open_bank",
    "275_save_bank",       "276_open_patch",  "277_save_patch",      "278_rename",
    "279_manual",          "280_learn",       "281_update",          "282_next_patch",
    "283_previous_patch",  "284_next_sample", "285_previous_sample", "286_next_effect",
    "287_previous_effect", "288_next_shape",  "289_previous_shape",
};
static_assert(std::size(kFiles) == veltrane::kPanelBitmapCount);

kit::PixelBuffer committed(int index) {
    auto png = kit::readPng(kBitmaps + kFiles[index] + ".png");
    EXPECT_TRUE(png) << kFiles[index];
    return png ? *png : kit::PixelBuffer{};
}

std::vector<std::uint8_t> resourceBytes(HMODULE module, int id) {
    HRSRC found = ::FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2) /* RT_BITMAP */);
    if (!found) return {};
    const auto* bytes = static_cast<const std::uint8_t*>(::LockResource(::LoadResource(module, found)));
    return bytes ? std::vector<std::uint8_t>(bytes, bytes + ::SizeofResource(module, found))
                 : std::vector<std::uint8_t>{};
}

class Win32PanelBitmaps : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(dll, nullptr) << VELTRANE_PLUGIN_PATH; }
    void TearDown() override {
        if (dll) ::FreeLibrary(dll);
    }
    HMODULE dll = ::LoadLibraryA(VELTRANE_PLUGIN_PATH);
};

TEST_F(Win32PanelBitmaps, TheDllHoldsNineteenBitmapsThatGdiLoads) {
    for (int i = 0; i < veltrane::kPanelBitmapCount; ++i) {
        const int id = veltrane::kFirstPanelBitmap + i;
        SCOPED_TRACE(kFiles[i]);
        const kit::PixelBuffer png = committed(i);
        ASSERT_FALSE(png.empty());
        // A real bitmap to the system: LoadImage makes a 32-bit section of its size.
        HANDLE image = ::LoadImageA(dll, MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
        ASSERT_NE(image, nullptr);
        BITMAP info{};
        ASSERT_NE(::GetObjectA(image, sizeof info, &info), 0);
        EXPECT_EQ(info.bmWidth, png.width());
        EXPECT_EQ(info.bmHeight, png.height());
        EXPECT_EQ(info.bmBitsPixel, 32);
        ::DeleteObject(image);
        // And every pixel, alpha too, as committed.
        const std::vector<std::uint8_t> dib = resourceBytes(dll, id);
        const auto pixels = veltrane::decodePackedDib(dib.data(), dib.size());
        ASSERT_TRUE(pixels);
        EXPECT_TRUE(*pixels == png);
    }
    EXPECT_TRUE(resourceBytes(dll, veltrane::kFirstPanelBitmap + veltrane::kPanelBitmapCount).empty()) << "no 290";
}

// The same resources linked into this test program: registered from the module
// that holds the code, then made into kit bitmaps by id.
TEST(Win32PanelBitmapRegistry, TheKitMakesEveryBitmapFromItsResource) {
    veltrane::registerPanelBitmaps();
    veltrane::registerPanelBitmaps();  // again: harmless
    for (int i = 0; i < veltrane::kPanelBitmapCount; ++i) {
        SCOPED_TRACE(kFiles[i]);
        const kit::PixelBuffer png = committed(i);
        auto* bitmap = new kit::CBitmap(veltrane::kFirstPanelBitmap + i);
        ASSERT_GT(bitmap->getWidth(), 0) << "an empty bitmap would pass any comparison";
        EXPECT_EQ(bitmap->getWidth(), png.width());
        EXPECT_EQ(bitmap->getHeight(), png.height());
        EXPECT_TRUE(bitmap->pixels() == png);
        bitmap->forget();
    }
}

// A DIB of our form made by hand: the V5 header png-to-bmp writes, rows bottom-up.
std::vector<std::uint8_t> makeDib(const kit::PixelBuffer& image, std::uint32_t header = 124, bool topDown = false) {
    std::vector<std::uint8_t> out(header + (header == 40 ? 12 : 0), 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put32(0, header);
    put32(4, static_cast<std::uint32_t>(image.width()));
    put32(8, static_cast<std::uint32_t>(topDown ? -image.height() : image.height()));
    out[12] = 1;
    out[14] = 32;
    put32(16, 3);
    put32(40, 0x00FF0000);
    put32(44, 0x0000FF00);
    put32(48, 0x000000FF);
    if (header > 40) put32(52, 0xFF000000);
    for (int r = 0; r < image.height(); ++r) {
        const int y = topDown ? r : image.height() - 1 - r;
        for (int x = 0; x < image.width(); ++x) {
            const kit::Rgba p = image.at(x, y);
            out.insert(out.end(), {p.b, p.g, p.r, p.a});
        }
    }
    return out;
}

kit::PixelBuffer pattern(int w, int h) {
    kit::PixelBuffer b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.set(x, y,
                  {static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 5), static_cast<std::uint8_t>(x ^ y),
                   static_cast<std::uint8_t>(255 - x)});
    return b;
}

TEST(Win32DibImage, ReadsOurFormInEitherRowOrder) {
    const kit::PixelBuffer image = pattern(5, 3);
    for (const bool topDown : {false, true}) {
        const auto dib = makeDib(image, 124, topDown);
        const auto read = veltrane::decodePackedDib(dib.data(), dib.size());
        ASSERT_TRUE(read) << topDown;
        EXPECT_TRUE(*read == image) << topDown;
    }
    // A plain info header with the masks after it has no alpha channel: opaque.
    const auto plain = makeDib(image, 40);
    const auto read = veltrane::decodePackedDib(plain.data(), plain.size());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->at(1, 2).r, image.at(1, 2).r);
    EXPECT_EQ(read->at(1, 2).a, 255);
}

TEST(Win32DibImage, RefusesOtherFormsAndShortOrAbsurdData) {
    const std::vector<std::uint8_t> good = makeDib(pattern(4, 4));
    struct Case {
        const char* what;
        std::size_t at;
        std::uint32_t value;  // written little-endian over 4 bytes; ignored when at is past the header
        std::size_t size;     // bytes handed over
    };
    const std::size_t all = good.size();
    const Case cases[] = {
        {"truncated rows", 999, 0, all - 1},
        {"header only", 999, 0, 124},
        {"too short for a header", 999, 0, 30},
        {"unknown header size", 0, 64, all},
        {"24 bits", 14, 24 | (3u << 16), all},  // bit count, then the compression's low half
        {"uncompressed RGB", 16, 0, all},
        {"RLE", 16, 1, all},
        {"other masks", 40, 0x000000FF, all},
        {"zero width", 4, 0, all},
        {"zero height", 8, 0, all},
        {"a side beyond the limit", 4, 20000, all},
        {"a huge height", 8, 0x7FFFFFFF, all},
        {"the most negative height", 8, 0x80000000, all},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bad = good;
        if (c.at < 124)
            for (int i = 0; i < 4; ++i) bad[c.at + i] = static_cast<std::uint8_t>(c.value >> (8 * i));
        EXPECT_FALSE(veltrane::decodePackedDib(bad.data(), c.size)) << c.what;
    }
    EXPECT_FALSE(veltrane::decodePackedDib(nullptr, all));
}

TEST(Win32DibImage, StoredPngsDecodeToTheSamePixels) {
    // Sizes around deflate's 65535-byte stored blocks and the sums' 5552-byte runs.
    struct Case {
        int w, h;
    };
    for (const Case c : {Case{1, 1}, Case{3, 7}, Case{128, 128}, Case{255, 257}, Case{600, 470}}) {
        const kit::PixelBuffer image = pattern(c.w, c.h);
        const std::vector<std::uint8_t> png = veltrane::storedPng(image);
        const auto read = kit::decodePng(png.data(), png.size());
        ASSERT_TRUE(read) << c.w << "x" << c.h;
        EXPECT_TRUE(*read == image) << c.w << "x" << c.h;
    }
    EXPECT_TRUE(veltrane::storedPng(kit::PixelBuffer{}).empty());
}

}  // namespace

#endif  // _WIN32
