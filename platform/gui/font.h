#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/gui/color.h"
#include "platform/gui/geometry.h"
#include "platform/gui/pixel_buffer.h"

namespace kit {

// The kit's standard font ids, all Liberation Sans (Arial's metrics); the size is
// the font's full height (ascent + descent) in pixels, which is what fits the small
// fields a panel has.
enum CFontId {
    kNormalFont,           // 12 px
    kNormalFontSmall,      // 11 px
    kNormalFontSmaller,    // 10 px
    kNormalFontVerySmall,  // 9 px
};

int fontPixelSize(CFontId id);

enum CHoriTxtAlign { kLeftText, kCenterText, kRightText };

// A TrueType face rasterised by stb_truetype, with a cache of glyph coverage maps
// keyed by size and quarter-pixel x offset. Text is UTF-8; a byte that is not part of
// valid UTF-8 is read as Latin-1, so names from old files still show. Safe to use
// from several threads (the cache is locked); typically only UI threads draw text.
class TrueTypeFont {
public:
    // The bytes must outlive the font (embedded data, or a buffer the caller keeps).
    TrueTypeFont(const std::uint8_t* data, std::size_t size);
    ~TrueTypeFont();
    TrueTypeFont(const TrueTypeFont&) = delete;
    TrueTypeFont& operator=(const TrueTypeFont&) = delete;

    bool valid() const;
    // Width of the text's advances at pixel height px (fractional).
    float measure(std::string_view text, float px) const;
    // Distance from the top of the line to the baseline at pixel height px.
    float ascent(float px) const;
    // Draws with its baseline at y and its origin at x (fractional, for even spacing),
    // composited over the buffer within clip.
    void draw(PixelBuffer& target, const CRect& clip, float x, float baseline, float px, std::string_view text,
              CColor colour) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Liberation Sans Regular, embedded in the kit.
const TrueTypeFont& standardFont();

// One line of text in rect: aligned horizontally, its full height centred
// vertically, clipped to rect and clip.
void drawTextInRect(PixelBuffer& target, const CRect& clip, const CRect& rect, std::string_view text, CFontId font,
                    CColor colour, CHoriTxtAlign align);

// Number of bytes of the first code point at text[pos] (1 for a stray byte).
std::size_t utf8Length(std::string_view text, std::size_t pos);

}  // namespace kit
