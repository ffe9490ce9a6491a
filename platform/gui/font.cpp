/*
 * Measures and draws UTF-8 text with stb_truetype. Text is split into code points, each is mapped
 * to a glyph index, and a pen position moves along by kerning and advance widths. Drawing fetches
 * each glyph's coverage map from a cache, or rasterises it on first use, and blends it into the
 * pixel buffer in the text colour. drawTextInRect sits on top: it measures the line to align it,
 * then draws it with the one shared font.
 */
#include "platform/gui/font.h"

#include <array>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <vector>

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

namespace kit {

const std::uint8_t* standardFontData(std::size_t& size);  // font_data.cpp

int fontPixelSize(CFontId id) {
    switch (id) {
        case kNormalFont: return 12;
        case kNormalFontSmall: return 11;
        case kNormalFontSmaller: return 10;
        case kNormalFontVerySmall: return 9;
    }
    return 12;
}

// The top bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes. A lone continuation
// byte, a sequence cut off by the end of the text or a wrong following byte gives 1, so callers
// always move forward. pos must be less than text.size().
std::size_t utf8Length(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (n <= 1 || pos + n > text.size()) return 1;
    for (std::size_t i = 1; i < n; ++i)
        if ((static_cast<unsigned char>(text[pos + i]) & 0xC0) != 0x80) return 1;
    return n;
}

namespace {

// n must come from utf8Length for the same pos, which has checked that the bytes exist. For C3 A9
// it gives (3 << 6) | 0x29 = 233, which is é.
char32_t decodeAt(std::string_view text, std::size_t pos, std::size_t n) {
    const auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[pos + i])); };
    switch (n) {
        case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        case 4: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
        default: return b(0);  // ASCII, or a stray byte read as Latin-1
    }
}

// Unhinted glyphs look thin and grey on dark panels; lifting coverage with a gamma
// of 1.4 gives them back some weight.
const std::array<std::uint8_t, 256>& coverageGamma() {
    static const std::array<std::uint8_t, 256> table = [] {
        std::array<std::uint8_t, 256> t{};
        // The ends stay fixed, 0 at 0 and 255 at 255, while the middle rises: 128 becomes 156.
        for (int i = 0; i < 256; ++i)
            t[i] = static_cast<std::uint8_t>(std::lround(255.0 * std::pow(i / 255.0, 1.0 / 1.4)));
        return t;
    }();
    return table;
}

constexpr int kSubpixelSteps = 4;

struct GlyphImage {
    int width = 0, height = 0, xoff = 0, yoff = 0;
    std::vector<std::uint8_t> coverage;
};

}  // namespace

struct TrueTypeFont::Impl {
    stbtt_fontinfo info{};
    bool ok = false;
    mutable std::mutex mutex;
    mutable std::unordered_map<std::uint64_t, GlyphImage> cache;

    float scale(float px) const { return stbtt_ScaleForPixelHeight(&info, px); }

    // Returns the coverage map for one glyph, size and subpixel bin, rasterising it on a miss. The
    // caller must hold mutex. The reference stays good after unlocking or later insertions, since
    // entries are not erased and unordered_map does not move its elements.
    const GlyphImage& glyph(int index, float px, int bin) const {
        // The bin takes the low 4 bits, the size in sixteenths of a pixel the next 20, and the
        // glyph index the rest. At 12 px the size field is 192.
        const std::uint64_t key = (static_cast<std::uint64_t>(index) << 24) |
                                  (static_cast<std::uint64_t>(std::lround(px * 16)) << 4) |
                                  static_cast<std::uint64_t>(bin);
        auto it = cache.find(key);
        if (it != cache.end()) return it->second;
        GlyphImage g;
        const float s = scale(px);
        const float shift = static_cast<float>(bin) / kSubpixelSteps;
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetGlyphBitmapBoxSubpixel(&info, index, s, s, shift, 0, &x0, &y0, &x1, &y1);
        g.width = x1 - x0;
        g.height = y1 - y0;
        g.xoff = x0;
        g.yoff = y0;
        if (g.width > 0 && g.height > 0) {
            g.coverage.resize(static_cast<std::size_t>(g.width) * g.height);
            stbtt_MakeGlyphBitmapSubpixel(&info, g.coverage.data(), g.width, g.height, g.width, s, s, shift, 0, index);
        } else {
            g.width = g.height = 0;
        }
        // Glyphs without ink, such as a space, are cached too, with no coverage, so they are not
        // looked up in the font again.
        return cache.emplace(key, std::move(g)).first->second;
    }
};

TrueTypeFont::TrueTypeFont(const std::uint8_t* data, std::size_t size) : impl_(std::make_unique<Impl>()) {
    // On failure ok stays false: measure and ascent then give 0 and draw does nothing.
    if (data && size > 12 && size < 0x7fffffff) {
        const int offset = stbtt_GetFontOffsetForIndex(data, 0);
        impl_->ok = offset >= 0 && stbtt_InitFont(&impl_->info, data, offset) != 0;
    }
}

TrueTypeFont::~TrueTypeFont() = default;

bool TrueTypeFont::valid() const { return impl_->ok; }

float TrueTypeFont::ascent(float px) const {
    if (!impl_->ok) return 0;
    int asc = 0, desc = 0, gap = 0;
    stbtt_GetFontVMetrics(&impl_->info, &asc, &desc, &gap);
    return static_cast<float>(asc) * impl_->scale(px);
}

// Must step through the text exactly as draw does, or centred and right-aligned lines would be
// placed by a width that differs from what is drawn.
float TrueTypeFont::measure(std::string_view text, float px) const {
    if (!impl_->ok) return 0;
    const float s = impl_->scale(px);
    float width = 0;
    int previous = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8Length(text, i);
        const int index = stbtt_FindGlyphIndex(&impl_->info, static_cast<int>(decodeAt(text, i, n)));
        i += n;
        int advance = 0, lsb = 0;
        stbtt_GetGlyphHMetrics(&impl_->info, index, &advance, &lsb);
        // Index 0 is the missing glyph, so there is no kerning after one, nor before the first
        // character.
        if (previous) width += s * static_cast<float>(stbtt_GetGlyphKernAdvance(&impl_->info, previous, index));
        width += s * static_cast<float>(advance);
        previous = index;
    }
    return width;
}

void TrueTypeFont::draw(PixelBuffer& target, const CRect& clip, float x, float baseline, float px,
                        std::string_view text, CColor colour) const {
    if (!impl_->ok) return;
    // Limiting to the buffer as well as the clip keeps each blendPixel call below inside the
    // pixels.
    const CRect area = clip.intersect(target.bounds());
    if (area.isEmpty()) return;
    const Rgba ink = toRgba(colour);
    const auto& gamma = coverageGamma();
    const float s = impl_->scale(px);
    const int baseY = static_cast<int>(std::lround(baseline));
    // Held for the whole line, because glyph reads and fills the cache.
    std::lock_guard<std::mutex> lock(impl_->mutex);
    int previous = 0;
    float pen = x;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8Length(text, i);
        const int index = stbtt_FindGlyphIndex(&impl_->info, static_cast<int>(decodeAt(text, i, n)));
        i += n;
        if (previous) pen += s * static_cast<float>(stbtt_GetGlyphKernAdvance(&impl_->info, previous, index));
        const float whole = std::floor(pen);
        // Picks the quarter-pixel version of the glyph: a pen at 10.6 gives whole 10 and bin 2.
        // The min matters for a tiny negative pen, where the float difference can round up to 1
        // and would give bin 4.
        const int bin = std::min(kSubpixelSteps - 1, static_cast<int>((pen - whole) * kSubpixelSteps));
        const GlyphImage& g = impl_->glyph(index, px, bin);
        const int gx = static_cast<int>(whole) + g.xoff;
        const int gy = baseY + g.yoff;
        for (int row = 0; row < g.height; ++row) {
            const int y = gy + row;
            if (y < area.top || y >= area.bottom) continue;
            for (int col = 0; col < g.width; ++col) {
                const int xx = gx + col;
                if (xx < area.left || xx >= area.right) continue;
                const std::uint8_t c = g.coverage[static_cast<std::size_t>(row) * g.width + col];
                if (c) target.blendPixel(xx, y, ink, gamma[c]);
            }
        }
        int advance = 0, lsb = 0;
        stbtt_GetGlyphHMetrics(&impl_->info, index, &advance, &lsb);
        pen += s * static_cast<float>(advance);
        previous = index;
    }
}

const TrueTypeFont& standardFont() {
    // Built on the first call and kept until the process ends, so all text shares one glyph cache.
    static const TrueTypeFont font = [] {
        std::size_t size = 0;
        const std::uint8_t* data = standardFontData(size);
        return TrueTypeFont(data, size);
    }();
    return font;
}

void drawTextInRect(PixelBuffer& target, const CRect& clip, const CRect& rect, std::string_view text, CFontId fontId,
                    CColor colour, CHoriTxtAlign align) {
    if (text.empty() || rect.isEmpty()) return;
    const TrueTypeFont& font = standardFont();
    const float px = static_cast<float>(fontPixelSize(fontId));
    const float width = font.measure(text, px);
    float x = static_cast<float>(rect.left) + 1;
    // The fraction is kept for draw to use: 25 px of text in a 40 px field starts 7.5 px in. Text
    // wider than the field starts left of it and is cut at both sides.
    if (align == kCenterText) x = static_cast<float>(rect.left) + (static_cast<float>(rect.width()) - width) / 2;
    if (align == kRightText) x = static_cast<float>(rect.right) - 1 - width;
    // Whole-pixel vertical placement keeps baselines crisp.
    const float top = std::floor(static_cast<float>(rect.top) + (static_cast<float>(rect.height()) - px) / 2 + 0.5f);
    // Clipping to rect as well stops long text from running over its neighbours.
    font.draw(target, clip.intersect(rect), x, top + font.ascent(px), px, text, colour);
}

}  // namespace kit
