// The kit's drawing core: pixel buffer transfers, PNG in and out, text.

#include <gtest/gtest.h>

#include <cmath>

#include "platform/gui/font.h"
#include "platform/gui/pixel_buffer.h"
#include "platform/gui/png_codec.h"

using kit::CRect;
using kit::PixelBuffer;
using kit::Rgba;

namespace {

constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};

// Each pixel stores its own column in red and its row in green, so a copied pixel tells where it
// came from. That holds up to 256 per side, beyond which the bytes repeat. The blue of 9 keeps
// these pixels distinct from a kBlue background.
PixelBuffer numbered(int w, int h) {
    PixelBuffer b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.set(x, y, {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 9, 255});
    return b;
}

// Bounding box of the pixels that differ from `ground`.
CRect inkBox(const PixelBuffer& b, Rgba ground) {
    CRect box;
    bool any = false;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            if (b.at(x, y) == ground) continue;
            const CRect p = CRect::fromSize(x, y, 1, 1);
            // The first differing pixel replaces the default rectangle instead of being united
            // with it, so the box covers ink only. Right and bottom are exclusive: a lone pixel at
            // (4, 7) gives 4, 7, 5, 8.
            box = any ? box.unite(p) : p;
            any = true;
        }
    // Without any ink this is still the default rectangle, which is what the "clip outside" case
    // expects.
    return box;
}

}  // namespace

TEST(PixelBuffer, CopyClipsToDestinationSourceAndClip) {
    struct Case {
        const char* what;
        kit::CPoint srcOrigin;
        CRect dest;
        CRect clip;
        CRect expectChanged;  // in the destination
    };
    // Two traced: a 6 by 6 destination at (-3, -2) ends at (3, 4), so only (0, 0) to (3, 4) lies
    // in the buffer. Starting at (6, 6) in the 8 by 8 source leaves 2 by 2 pixels to copy, however
    // large the destination is.
    const Case cases[] = {
        {"inside", {2, 3}, CRect::fromSize(5, 5, 4, 4), {0, 0, 20, 20}, CRect::fromSize(5, 5, 4, 4)},
        {"sticks out right and bottom", {0, 0}, CRect::fromSize(17, 18, 10, 10), {0, 0, 20, 20}, {17, 18, 20, 20}},
        {"sticks out left and top", {0, 0}, CRect::fromSize(-3, -2, 6, 6), {0, 0, 20, 20}, {0, 0, 3, 4}},
        {"source runs out", {6, 6}, CRect::fromSize(0, 0, 10, 10), {0, 0, 20, 20}, {0, 0, 2, 2}},
        {"clip", {0, 0}, CRect::fromSize(0, 0, 8, 8), {3, 4, 5, 6}, {3, 4, 5, 6}},
        {"clip outside", {0, 0}, CRect::fromSize(0, 0, 8, 8), {30, 30, 40, 40}, {}},
    };
    const PixelBuffer src = numbered(8, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PixelBuffer dst(20, 20, kBlue);
        dst.copy(src, c.srcOrigin, c.dest, c.clip);
        EXPECT_EQ(inkBox(dst, kBlue), c.expectChanged);
        // An empty area has no corner pixel to compare.
        if (c.expectChanged.isEmpty()) continue;
        // The pixel at the changed area's corner came from the right source pixel.
        const int sx = c.srcOrigin.h + (c.expectChanged.left - c.dest.left);
        const int sy = c.srcOrigin.v + (c.expectChanged.top - c.dest.top);
        // What is cut off at the left or top must be skipped in the source as well. With the
        // destination at (-3, -2), pixel (0, 0) has to show source pixel (3, 2); a copy that
        // merely shifted the picture inside would show (0, 0).
        EXPECT_EQ(dst.at(c.expectChanged.left, c.expectChanged.top), src.at(sx, sy));
    }
}

TEST(PixelBuffer, BlendCompositesStraightAlphaOverTheDestination) {
    struct Case {
        Rgba dst, src, expect;
    };
    // Colours are stored unmultiplied, so the blended sum is divided by the resulting alpha. In
    // the last case alpha is 128 + 128 × 127/255, about 192, or 0.75. Red contributes about 0.5
    // and blue about 0.25, and dividing by 0.75 gives 170 and 85.
    const Case cases[] = {
        {kBlue, kRed, kRed},                                           // opaque source replaces
        {kBlue, {255, 0, 0, 0}, kBlue},                                // transparent source leaves
        {{0, 0, 0, 255}, {255, 255, 255, 128}, {128, 128, 128, 255}},  // half over opaque
        {{0, 0, 0, 0}, {200, 100, 50, 128}, {200, 100, 50, 128}},      // over nothing keeps colour and alpha
        {{0, 0, 255, 128}, {255, 0, 0, 128}, {170, 0, 85, 192}},       // both half: alpha 0.75
    };
    for (const Case& c : cases) {
        PixelBuffer dst(1, 1, c.dst);
        PixelBuffer src(1, 1, c.src);
        dst.blend(src, {0, 0}, {0, 0, 1, 1}, dst.bounds());
        const Rgba got = dst.at(0, 0);
        // One step either way leaves room for different rounding in the blend.
        EXPECT_NEAR(got.r, c.expect.r, 1);
        EXPECT_NEAR(got.g, c.expect.g, 1);
        EXPECT_NEAR(got.b, c.expect.b, 1);
        EXPECT_NEAR(got.a, c.expect.a, 1);
    }
}

TEST(PixelBuffer, FillStaysInsideBufferAndClip) {
    PixelBuffer b(10, 10, kBlue);
    // The rectangle spans x -5 to 3 and y -5 to 30. The clip moves the left edge to 1, and the
    // buffer ends the rows at 10, leaving 1, 0, 3, 10.
    b.fill({-5, -5, 3, 30}, kRed, {1, 0, 10, 10});
    EXPECT_EQ(inkBox(b, kBlue), CRect(1, 0, 3, 10));
    // One side of zero is enough to make a buffer empty, even though the other is 7.
    PixelBuffer empty(0, 7);
    EXPECT_TRUE(empty.empty());
    empty.fill({0, 0, 5, 5}, kRed);  // nothing to write, nothing breaks
}

TEST(Png, RoundTripKeepsEveryPixelAndAlpha) {
    PixelBuffer b = numbered(13, 7);
    // Fully transparent, yet its colour has to survive. A codec that multiplied colour by alpha on
    // the way would bring back 0, 0, 0.
    b.set(3, 4, {1, 2, 3, 0});
    b.set(5, 6, {250, 251, 252, 77});
    const std::vector<std::uint8_t> bytes = kit::encodePng(b);
    ASSERT_FALSE(bytes.empty());
    const auto back = kit::decodePng(bytes.data(), bytes.size());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, b);
}

TEST(Png, RejectsWhatIsNotAWholePng) {
    PixelBuffer b = numbered(30, 30);
    const std::vector<std::uint8_t> bytes = kit::encodePng(b);
    EXPECT_FALSE(kit::decodePng(nullptr, 0));
    EXPECT_FALSE(kit::decodePng(bytes.data(), 0));
    // The signature and the start of the first chunk take 16 bytes and the width 4 more, so the
    // data stops before the height.
    EXPECT_FALSE(kit::decodePng(bytes.data(), 20));  // header only
    const std::uint8_t text[] = "not a picture at all";
    EXPECT_FALSE(kit::decodePng(text, sizeof text));
    // A header claiming 100000 × 100000 pixels is refused before anything is allocated.
    std::vector<std::uint8_t> huge = bytes;
    // PNG stores numbers with the high byte first: 0x000186A0 is 100000. Width and height sit at
    // offsets 16 and 20, which is where the two copies go.
    const std::uint8_t side[4] = {0x00, 0x01, 0x86, 0xA0};
    std::copy(side, side + 4, huge.begin() + 16);
    std::copy(side, side + 4, huge.begin() + 20);
    EXPECT_FALSE(kit::decodePng(huge.data(), huge.size()));
    // A picture without pixels encodes to no bytes at all, so callers can meet an empty result.
    EXPECT_TRUE(kit::encodePng(PixelBuffer()).empty());
}

TEST(Font, StandardFontIsEmbeddedAtTheKitsSizes) {
    const kit::TrueTypeFont& f = kit::standardFont();
    ASSERT_TRUE(f.valid());
    EXPECT_EQ(kit::fontPixelSize(kit::kNormalFontSmaller), 10);
    EXPECT_EQ(kit::fontPixelSize(kit::kNormalFontVerySmall), 9);
    EXPECT_EQ(kit::fontPixelSize(kit::kNormalFontSmall), 11);
    EXPECT_EQ(kit::fontPixelSize(kit::kNormalFont), 12);
    // Arial metrics, sized by the full height: the panel's tightest texts fit their fields.
    EXPECT_NEAR(f.measure("10.SqreRF", 10), 42, 2);
    EXPECT_LT(f.measure("10.SqreRF", 10), 52 - 2);
    EXPECT_LE(f.measure("G16", 9), 16);
    // Equal letter counts with different widths show that each glyph has its own advance.
    EXPECT_GT(f.measure("WWW", 10), f.measure("iii", 10));
    EXPECT_FLOAT_EQ(f.measure("", 10), 0);
}

TEST(Font, TextIsCentredAndClippedToItsRectangle) {
    PixelBuffer b(100, 30, {0, 0, 0, 255});
    const CRect field = CRect::fromSize(20, 8, 60, 14);
    // The colour's alpha is 0 and the text must appear all the same, as the check for a non-empty
    // ink box requires.
    kit::drawTextInRect(b, b.bounds(), field, "Piano", kit::kNormalFontSmaller, {134, 134, 134, 0}, kit::kCenterText);
    const CRect ink = inkBox(b, {0, 0, 0, 255});
    ASSERT_FALSE(ink.isEmpty());
    // The intersection equals the ink only when no pixel lies outside the field.
    EXPECT_TRUE(ink.intersect(field) == ink) << "ink outside the field";
    const int leftGap = ink.left - field.left, rightGap = field.right - ink.right;
    // Glyphs carry blank margins and positions fall on whole pixels, so the gaps may differ
    // slightly.
    EXPECT_LE(std::abs(leftGap - rightGap), 2);
    const int topGap = ink.top - field.top, bottomGap = field.bottom - ink.bottom;
    EXPECT_LE(std::abs(topGap - bottomGap), 3);
    // The grey stays grey: coverage blends toward the colour, never past it.
    for (int y = ink.top; y < ink.bottom; ++y)
        for (int x = ink.left; x < ink.right; ++x) EXPECT_LE(b.at(x, y).r, 134);

    PixelBuffer narrow(100, 30, {0, 0, 0, 255});
    const CRect small = CRect::fromSize(40, 8, 20, 14);
    kit::drawTextInRect(narrow, narrow.bounds(), small, "A rather long program name", kit::kNormalFontSmaller,
                        {255, 255, 255, 0}, kit::kCenterText);
    const CRect clipped = inkBox(narrow, {0, 0, 0, 255});
    EXPECT_TRUE(clipped.intersect(small) == clipped);
    // The text is far wider than its 20 pixel field. Ink more than 15 wide shows it was cut at the
    // edges, not dropped or reduced to a few letters.
    EXPECT_GT(clipped.width(), 15);
}

TEST(Font, StrayBytesAreReadAsLatin1AndNeverOverrun) {
    // "Caf\xe9" is Latin-1; a lone lead byte at the end must not read past the text.
    EXPECT_EQ(kit::utf8Length("Caf\xe9", 3), 1u);
    // 0xC3 announces a second byte, but the text ends, so it counts as one character of length 1.
    // With 0xA9 behind it the length is 2, and a complete three-byte sequence gives 3.
    EXPECT_EQ(kit::utf8Length("\xc3", 0), 1u);
    EXPECT_EQ(kit::utf8Length("\xc3\xa9", 0), 2u);
    EXPECT_EQ(kit::utf8Length("\xe2\x82\xac", 0), 3u);
    const kit::TrueTypeFont& f = kit::standardFont();
    // The byte 0xE9 in Latin-1 and the pair 0xC3 0xA9 in UTF-8 are the same letter, so both
    // spellings must measure alike.
    EXPECT_NEAR(f.measure("Caf\xe9", 10), f.measure("Caf\xc3\xa9", 10), 0.01);
}
