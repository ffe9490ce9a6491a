// Draws the nineteen panel bitmaps (ids 271 to 289) and writes them as PNG files.
// Usage: veltrane-draw-bitmaps OUTPUT_FOLDER [FONT_FOLDER]
// The PNGs in resources/bitmaps/ are this program's output, committed; run it
// again after changing the artwork.

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "platform/gui/font.h"
#include "platform/gui/png_codec.h"
#include "resources/artwork/raster.h"

using namespace artwork;
using kit::PixelBuffer;

namespace {

// The palette: charcoal panel, grey captions, one amber accent.
constexpr Rgba kPanelTop{40, 42, 47, 255};
constexpr Rgba kPanelBottom{24, 25, 28, 255};
constexpr Rgba kBar{17, 18, 20, 255};
constexpr Rgba kPlateTop{46, 49, 55, 255};
constexpr Rgba kPlateBottom{35, 37, 42, 255};
constexpr Rgba kPlateEdge{62, 66, 74, 255};
constexpr Rgba kCaption{188, 191, 198, 255};
constexpr Rgba kAccent{232, 160, 64, 255};
constexpr Rgba kField{7, 7, 8, 255};
constexpr Rgba kTick{125, 129, 138, 255};
// The alpha here has no effect: knobFace takes just the colour and sets its own alpha of 120
// through withAlpha.
constexpr Rgba kShadow{0, 0, 0, 150};

// Each font is built from a pointer into its byte vector, so the bytes are kept beside it. The
// vectors are declared first and are therefore destroyed last, after both fonts are gone.
struct Fonts {
    std::vector<std::uint8_t> boldBytes, regularBytes;
    std::unique_ptr<kit::TrueTypeFont> bold, regular;
};

// A file that cannot be opened gives an empty vector and no error here. main tests valid() on both
// fonts before anything is drawn.
std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

enum class Align { Left, Centre, Right };

// Text with extra letter spacing (small capitals read better spaced out).
void text(PixelBuffer& c, const kit::TrueTypeFont& font, float px, float x, float baseline, const std::string& s,
          Rgba colour, Align align = Align::Centre, float spacing = 0.8f) {
    // Letters are measured one by one because they are also drawn one by one. The gap is added
    // between letters but not after the last, so centred and right-aligned text is not pushed left
    // by a trailing gap: four letters at spacing 0.8 add 2.4, not 3.2. The string is cut byte by
    // byte, so a caption must keep to one-byte characters.
    float width = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
        width += font.measure(s.substr(i, 1), px) + (i + 1 < s.size() ? spacing : 0);
    // x means the left end, the middle or the right end of the text, depending on align.
    float pen = align == Align::Left ? x : align == Align::Centre ? x - width / 2 : x - width;
    // The alpha of colour is not passed on; text takes over just its three colour channels.
    const kit::CColor ink{colour.r, colour.g, colour.b, 0};
    for (std::size_t i = 0; i < s.size(); ++i) {
        const std::string ch = s.substr(i, 1);
        font.draw(c, c.bounds(), pen, baseline, px, ch, ink);
        pen += font.measure(ch, px) + spacing;
    }
}

float radians(float degrees) { return degrees * std::numbers::pi_v<float> / 180.f; }

// Pointer angle of a knob face: -135° (lower left) through 0° (top) to +135°.
float pointerAngle(int frame, int frames) {
    // Dividing by frames - 1 puts the first and the last frame exactly on the two end stops, so
    // frames must be at least 2. With 67 frames, frame 33 gives -135 + 270 * 33 / 66 = 0, straight
    // up.
    return -135.f + 270.f * static_cast<float>(frame) / static_cast<float>(frames - 1);
}

// ---------------------------------------------------------------- knob strips

void knobFace(PixelBuffer& c, float cx, float cy, float r, float angle, bool volume) {
    // The layers go from back to front: shadow, rim, cap, pointer. The shadow sits 0.6 px lower
    // than the face, so a thin dark crescent stays visible below the rim.
    fill(c, circle(cx, cy + 0.6f, r), solid(withAlpha(kShadow, 120)), cx - r - 1, cy - r, cx + r + 1, cy + r + 2);
    const Rgba rimTop = volume ? Rgba{214, 150, 70, 255} : Rgba{120, 125, 135, 255};
    const Rgba rimBottom = volume ? Rgba{104, 62, 22, 255} : Rgba{40, 42, 48, 255};
    fill(c, circle(cx, cy, r - 0.3f), vertical(rimTop, rimBottom, cy - r, cy + r), cx - r, cy - r, cx + r, cy + r);
    // The cap leaves a rim a little over 2 px wide. Its gradient runs dark to light, against the
    // light to dark of the rim, which makes the middle look hollow.
    const float cap = r - 2.6f;
    fill(c, circle(cx, cy, cap), vertical(Rgba{50, 53, 59, 255}, Rgba{78, 82, 90, 255}, cy - cap, cy + cap), cx - r,
         cy - r, cx + r, cy + r);
    const float a = radians(angle);
    // Angle 0 points up while y grows downwards, hence the minus before the cosine. At -135
    // degrees sx is about -0.71 and sy about +0.71, which is left of and below the centre.
    const float sx = std::sin(a), sy = -std::cos(a);
    const Rgba pointer = volume ? Rgba{246, 240, 228, 255} : kAccent;
    // The pointer starts 2.2 px off the centre and ends 1 px beyond the edge of the cap, so its
    // tip lies on the rim.
    fill(c, segment(cx + sx * 2.2f, cy + sy * 2.2f, cx + sx * (r - 1.6f), cy + sy * (r - 1.6f), 0.95f), solid(pointer),
         cx - r, cy - r, cx + r, cy + r);
}

// Stacks the frames from top to bottom, frame 0 (the lower left stop) first, in an image one knob
// wide. 67 frames of 22 px make an image of 22 x 1474.
PixelBuffer knobStrip(int size, int frames, bool volume) {
    PixelBuffer strip(size, size * frames);
    const float r = static_cast<float>(size) / 2.f;
    for (int i = 0; i < frames; ++i)
        knobFace(strip, r, static_cast<float>(i * size) + r, r - 0.5f, pointerAngle(i, frames), volume);
    return strip;
}

// ---------------------------------------------------------------- buttons

void buttonFace(PixelBuffer& c, float top, float w, float h, bool pressed, bool light, bool lit) {
    // top selects which face of a stacked image is drawn; the other coordinates are relative to
    // it. The half-pixel inset puts the outline on pixel centres at the edges.
    const Shape body = roundedRect(0.5f, top + 0.5f, w - 0.5f, top + h - 0.5f, 3.f);
    Rgba hi, lo;
    // lit wins over light and pressed. For the other two looks, pressing turns the gradient round:
    // the dark face goes from 84 above and 52 below to 34 above and 48 below, so it appears pushed
    // in.
    if (lit) {
        hi = {246, 176, 80, 255};
        lo = {196, 118, 34, 255};
    } else if (light) {
        hi = pressed ? Rgba{150, 154, 162, 255} : Rgba{212, 215, 220, 255};
        lo = pressed ? Rgba{176, 180, 188, 255} : Rgba{150, 154, 162, 255};
    } else {
        hi = pressed ? Rgba{34, 36, 40, 255} : Rgba{84, 88, 96, 255};
        lo = pressed ? Rgba{48, 51, 56, 255} : Rgba{52, 55, 61, 255};
    }
    fill(c, body, solid(Rgba{12, 12, 14, 255}), 0, top, w, top + h);
    // The face is inset by 1 px on each side, and the nearly black body drawn before it remains
    // visible as the border.
    fill(c, roundedRect(1.5f, top + 1.5f, w - 1.5f, top + h - 1.5f, 2.f), vertical(hi, lo, top, top + h), 0, top, w,
         top + h);
    // The bright line under the upper edge belongs to a raised face, so a pressed or lit one goes
    // without it.
    if (!pressed && !lit) {
        const Rgba shine = light ? Rgba{255, 255, 255, 120} : Rgba{255, 255, 255, 40};
        fill(c, segment(3.f, top + 2.f, w - 3.f, top + 2.f, 0.5f), solid(shine), 0, top, w, top + 4);
    }
}

// Returns an image of 29 x 38 with two faces: released above, pressed or lit below. With blankLit
// the lower face is amber and carries no word.
PixelBuffer wordButton(const Fonts& f, const std::string& word, bool blankLit) {
    const int w = 29, h = 19;
    PixelBuffer b(w, 2 * h);
    buttonFace(b, 0, w, h, false, false, false);
    text(b, *f.bold, 8.5f, w / 2.f, 12.6f, word, Rgba{226, 227, 230, 255}, Align::Centre, 0.3f);
    if (blankLit) {
        buttonFace(b, h, w, h, true, false, true);
    } else {
        buttonFace(b, h, w, h, true, false, false);
        // The pressed word stands at 13.6 within its face instead of 12.6, so it moves down 1 px
        // with the press and turns amber.
        text(b, *f.bold, 8.5f, w / 2.f, h + 13.6f, word, kAccent, Align::Centre, 0.3f);
    }
    return b;
}

// A face with a triangle pointing right (dir +1) or left (dir -1).
PixelBuffer arrowButton(int w, int h, int dir, bool light, bool framed) {
    // As in wordButton, the released face is above and the pressed one below, which makes the
    // image twice h high.
    PixelBuffer b(w, 2 * h);
    for (int state = 0; state < 2; ++state) {
        const float top = static_cast<float>(state * h);
        const bool pressed = state == 1;
        // A framed arrow gets the ordinary button face. Otherwise it gets a darker, flatter plate
        // without the bright line, where light affects nothing but the colour of the arrow.
        if (framed) {
            buttonFace(b, top, static_cast<float>(w), static_cast<float>(h), pressed, light, false);
        } else {
            const Rgba hi = pressed ? Rgba{26, 27, 30, 255} : Rgba{48, 51, 57, 255};
            const Rgba lo = pressed ? Rgba{36, 38, 43, 255} : Rgba{33, 35, 40, 255};
            fill(b, roundedRect(0.5f, top + 0.5f, w - 0.5f, top + h - 0.5f, 2.5f), solid(Rgba{10, 10, 12, 255}), 0, top,
                 static_cast<float>(w), top + static_cast<float>(h));
            fill(b, roundedRect(1.5f, top + 1.5f, w - 1.5f, top + h - 1.5f, 1.8f), vertical(hi, lo, top, top + h), 0,
                 top, static_cast<float>(w), top + static_cast<float>(h));
        }
        const float cx = static_cast<float>(w) / 2.f + (pressed ? 0.f : 0.f);
        const float cy = top + static_cast<float>(h) / 2.f + (pressed ? 0.5f : 0.f);
        // The arrow scales with the shorter side, and the added 0.6 keeps it readable on narrow
        // buttons: 19 x 19 gives 4.78 and 11 x 18 gives 3.02.
        const float half = std::min(static_cast<float>(w), static_cast<float>(h)) * 0.22f + 0.6f;
        const float d = static_cast<float>(dir);
        const Rgba ink = pressed ? kAccent : light ? Rgba{28, 29, 32, 255} : Rgba{196, 199, 205, 255};
        // The base lies 0.8 * half behind the centre and the tip half in front of it. A dir of -1
        // mirrors the corners and so reverses their order, which triangle accepts either way
        // round.
        fill(b, triangle(cx - d * half * 0.8f, cy - half, cx - d * half * 0.8f, cy + half, cx + d * half, cy),
             solid(ink), 0, top, static_cast<float>(w), top + static_cast<float>(h));
    }
    return b;
}

// ---------------------------------------------------------------- the panel

struct Knob {
    // left and top are the corner of the knob's square, not its centre. A null caption means that
    // panel writes no text under the knob, as with the six delay knobs, which are labelled by row.
    int left, top, size;
    const char* caption;
};

// Every knob of the panel: position and size as the editor places it, caption below.
const Knob kKnobs[] = {
    {219, 246, 22, "ATTACK"},     {292, 274, 22, "DECAY"},   {365, 303, 22, "SUSTAIN"},  {438, 316, 22, "RELEASE"},
    {508, 316, 22, "VELOCITY"},   {77, 165, 22, "CUTOFF"},   {89, 209, 22, "RESONANCE"}, {207, 197, 22, "ATTACK"},
    {280, 225, 22, "DECAY"},      {353, 254, 22, "SUSTAIN"}, {425, 269, 22, "RELEASE"},  {496, 268, 22, "VELOCITY"},
    {100, 250, 22, "ENV AMOUNT"}, {330, 117, 22, "COARSE"},  {343, 170, 22, "FINE"},     {509, 134, 22, "AMOUNT"},
    {522, 184, 22, "MIX"},        {318, 369, 22, "BASE"},    {446, 387, 22, "RATE"},     {508, 386, 22, "DEPTH"},
    {382, 380, 22, "FEEDBACK"},   {252, 347, 22, "MIX"},     {423, 143, 22, "RATE"},     {435, 194, 22, "DEPTH"},
    {75, 327, 22, nullptr},       {86, 369, 22, nullptr},    {98, 410, 22, nullptr},     {155, 327, 22, nullptr},
    {166, 369, 22, nullptr},      {177, 410, 22, nullptr},   {29, 65, 20, "VOLUME"},
};

// Dark fields behind the name field and the menus (control rectangles).
const kit::CRect kFields[] = {
    kit::CRect::fromSize(27, 21, 86, 14),    kit::CRect::fromSize(147, 21, 16, 12),
    kit::CRect::fromSize(176, 21, 109, 12),  kit::CRect::fromSize(78, 103, 101, 11),
    kit::CRect::fromSize(266, 445, 139, 10), kit::CRect::fromSize(493, 445, 52, 10),
};

// Draws one raised plate, given its shape and the box around it: a soft shadow moved down 2 px,
// the whole shape in the edge colour, then the gradient on top.
void plate(PixelBuffer& c, const Shape& shape, float l, float t, float r, float b) {
    glow(c, shape, Rgba{0, 0, 0, 90}, 5.f, l, t + 2, r, b + 2);
    fill(c, shape, solid(kPlateEdge), l, t, r, b);
    // Adding 1 to the distance moves the outline inwards by 1 px, which leaves the edge colour as
    // a border. This works for a joined shape too, where a second, smaller rectangle would not do.
    fill(
        c, [shape](float x, float y) { return shape(x, y) + 1.f; }, vertical(kPlateTop, kPlateBottom, t, b), l, t, r,
        b);
}

// Paints the fixed surroundings of a knob into the panel; the turning face comes from the knob
// strips. The rings reach past the knob's radius, so they frame a face placed on the same square.
void knobBezel(PixelBuffer& c, const Knob& k) {
    const float r = static_cast<float>(k.size) / 2.f;
    const float cx = static_cast<float>(k.left) + r, cy = static_cast<float>(k.top) + r;
    glow(c, circle(cx, cy + 1, r + 1.5f), Rgba{0, 0, 0, 140}, 3.5f, cx - r - 2, cy - r - 2, cx + r + 2, cy + r + 3);
    fill(c, circle(cx, cy, r + 2.2f), vertical(Rgba{8, 8, 9, 255}, Rgba{70, 74, 82, 255}, cy - r - 2, cy + r + 2),
         cx - r - 3, cy - r - 3, cx + r + 3, cy + r + 3);
    fill(c, circle(cx, cy, r + 1.2f), solid(Rgba{12, 12, 14, 255}), cx - r - 3, cy - r - 3, cx + r + 3, cy + r + 3);
    const int ticks = 11;
    for (int i = 0; i < ticks; ++i) {
        // The ticks use the same angle formula as the pointer, so the outer two mark its end
        // stops. Eleven ticks are 27 degrees apart, and number 5 stands at the top.
        const float a = radians(pointerAngle(i, ticks));
        const float sx = std::sin(a), sy = -std::cos(a);
        const bool major = i == 0 || i == ticks - 1 || i == ticks / 2;
        // For a 22 px knob, r is 11: ticks begin 15 px from the centre and end at 17, or at 18 for
        // the first, middle and last. The box below, r + 9, has to contain them because fill cuts
        // off what lies farther out.
        const float r0 = r + 4.f, r1 = r + (major ? 7.f : 6.f);
        fill(c, segment(cx + sx * r0, cy + sy * r0, cx + sx * r1, cy + sy * r1, major ? 0.75f : 0.55f),
             solid(major ? kCaption : kTick), cx - r - 9, cy - r - 9, cx + r + 9, cy + r + 9);
    }
}

// Takes the rectangle of the control itself and draws 2 px beyond it on each side, so a margin of
// the dark field surrounds the text.
void field(PixelBuffer& c, const kit::CRect& r) {
    const float l = static_cast<float>(r.left) - 2, t = static_cast<float>(r.top) - 2;
    const float rr = static_cast<float>(r.right) + 2, b = static_cast<float>(r.bottom) + 2;
    // This lighter shape reaches 1 px lower than the dark one painted over it, and what remains is
    // a light line along the lower edge.
    fill(c, roundedRect(l, t, rr, b + 1, 2.5f), solid(Rgba{70, 74, 82, 200}), l - 1, t - 1, rr + 1, b + 2);
    fill(c, roundedRect(l, t, rr, b, 2.5f), solid(kField), l - 1, t - 1, rr + 1, b + 1);
}

// Draws a glowing amber ring with a radius of 12 to 14 px and one decaying wave inside it.
void logo(PixelBuffer& c, float cx, float cy) {
    // A sustained note drawn as three rings of a fading wave.
    glow(c, circle(cx, cy, 13), withAlpha(kAccent, 60), 6.f, cx - 14, cy - 14, cx + 14, cy + 14);
    fill(c, ring(cx, cy, 12.f, 14.f), solid(kAccent), cx - 15, cy - 15, cx + 15, cy + 15);
    // The wave is made of 24 straight pieces of 0.75 px, together 18 px from cx - 9 to cx + 9. env
    // shrinks its height from 7 px at the left to about 0.8 px at the last piece.
    for (int i = 0; i < 24; ++i) {
        const float x0 = cx - 9 + static_cast<float>(i) * 0.75f, x1 = x0 + 0.75f;
        const float env = 1.f - static_cast<float>(i) / 26.f;
        auto wave = [&](float x) { return cy - std::sin((x - cx + 9) * 0.9f) * 7.f * env; };
        fill(c, segment(x0, wave(x0), x1, wave(x1), 0.85f), solid(Rgba{238, 238, 240, 255}), cx - 12, cy - 12, cx + 12,
             cy + 12);
    }
}

// Paints from back to front, and later steps cover earlier ones: ground, top bar, plates, grooves,
// bezels, fields, then text and logo. Moving a step changes what hides what.
PixelBuffer panel(const Fonts& f) {
    const int W = 600, H = 470;
    PixelBuffer c(W, H);
    // Ground: a dark gradient with a faint grain, so large areas do not look flat.
    std::uint32_t seed = 0x2468ACE1u;
    for (int y = 0; y < H; ++y) {
        // Each row has one base colour: at y = 235, halfway down, red is 32, between 40 and 24.
        const Rgba base = mix(kPanelTop, kPanelBottom, static_cast<float>(y) / H);
        for (int x = 0; x < W; ++x) {
            // A linear congruential generator that wraps at 32 bits. Its seed starts from a
            // constant, so the grain is the same on each run and the committed image does not
            // change without cause.
            seed = seed * 1664525u + 1013904223u;
            // Takes the top byte, since the low bits of such a generator repeat quickly, and maps
            // it to -3..3. One n serves all three channels, so the grain varies in brightness and
            // not in hue.
            const int n = static_cast<int>((seed >> 24) % 7) - 3;
            auto ch = [n](int v) { return static_cast<std::uint8_t>(std::clamp(v + n, 0, 255)); };
            c.set(x, y, {ch(base.r), ch(base.g), ch(base.b), 255});
        }
    }
    // Top bar.
    c.fill({0, 0, W, 44}, kBar);
    // The shape extends 10 px past the left, right and upper borders, so just its lower edge casts
    // a visible shade. At 3 px below the bar the shade has a quarter of its strength.
    glow(c, roundedRect(-10, -10, W + 10, 44, 0), Rgba{0, 0, 0, 130}, 6.f, 0, 40, W, 52);
    // Drawn after the shade, which would otherwise darken this line along the bar's last row.
    c.fill({0, 43, W, 44}, Rgba{58, 61, 68, 255});

    // Plates behind the sections.
    plate(c, roundedRect(10, 50, 236, 128, 6), 10, 50, 236, 128);
    plate(c, roundedRect(10, 136, 146, 294, 6), 10, 136, 146, 294);
    plate(c, roundedRect(10, 302, 236, 464, 6), 10, 302, 236, 464);
    // The two rectangles are joined before drawing, so the L-shaped plate has one outline and one
    // shadow. As two plates, one would show its edge across the other.
    plate(c, unite(roundedRect(244, 336, 352, 464, 6), roundedRect(244, 356, 592, 464, 6)), 244, 336, 592, 464);
    plate(c, roundedRect(314, 97, 382, 210, 6), 314, 97, 382, 210);
    plate(c, roundedRect(406, 122, 474, 236, 6), 406, 122, 474, 236);
    plate(c, roundedRect(488, 112, 564, 226, 6), 488, 112, 564, 226);

    // The two envelope rows, each joined by a groove through its knobs.
    auto groove = [&](std::initializer_list<int> indices) {
        // Links each knob to the one before it; the first has no predecessor and draws nothing.
        // The offset of 11 is half of 22, so the groove meets the centres of 22 px knobs only.
        const Knob* prev = nullptr;
        for (int i : indices) {
            const Knob& k = kKnobs[i];
            if (prev) {
                // The dark line lies 1 px lower than the lighter one and is wider, which gives the
                // groove its shadow.
                fill(c, segment(prev->left + 11.f, prev->top + 12.f, k.left + 11.f, k.top + 12.f, 1.6f),
                     solid(Rgba{12, 12, 14, 200}));
                fill(c, segment(prev->left + 11.f, prev->top + 11.f, k.left + 11.f, k.top + 11.f, 1.1f),
                     solid(Rgba{60, 64, 72, 255}));
            }
            prev = &k;
        }
    };
    // The numbers are positions in kKnobs: 7 to 11 are the filter envelope, 0 to 4 the amp
    // envelope. Inserting or reordering knobs there means changing them here.
    groove({7, 8, 9, 10, 11});
    groove({0, 1, 2, 3, 4});

    // Bezels come after the grooves because the grooves run through the knob centres and their
    // ends must be covered.
    for (const Knob& k : kKnobs) knobBezel(c, k);
    for (const kit::CRect& r : kFields) field(c, r);

    const kit::TrueTypeFont& bold = *f.bold;
    const float cap = 8.f;
    for (const Knob& k : kKnobs) {
        // Without this test, text would build a std::string from a null pointer, which is
        // undefined.
        if (!k.caption) continue;
        // The caption is centred under the knob with its baseline 10.5 px below the square: for
        // VOLUME that is x = 29 + 10 = 39 and y = 65 + 20 + 10.5 = 95.5.
        text(c, bold, cap, k.left + k.size / 2.f, static_cast<float>(k.top + k.size) + 10.5f, k.caption, kCaption);
    }

    // Section titles in the accent colour.
    auto title = [&](float x, float baseline, const std::string& s, Align a = Align::Left) {
        text(c, bold, 9.f, x, baseline, s, kAccent, a, 1.4f);
    };
    title(20, 150, "FILTER");
    // For right-aligned titles x is where the text ends, so both lines of a two-line title finish
    // at the same edge.
    title(196, 207, "FILTER", Align::Right);
    title(196, 217, "ENVELOPE", Align::Right);
    title(208, 256, "AMP", Align::Right);
    title(208, 266, "ENVELOPE", Align::Right);
    title(348, 107, "PITCH", Align::Centre);
    title(440, 132, "LFO", Align::Centre);
    title(526, 122, "ENSEMBLE", Align::Centre);
    title(97, 315, "DELAY 1", Align::Centre);
    title(177, 315, "DELAY 2", Align::Centre);
    title(584, 368, "EFFECT", Align::Right);

    // Delay rows share their labels at the left.
    text(c, bold, cap, 64, 341, "TIME", kCaption, Align::Right);
    // Each row label ends 11 px left of the first knob in its row, with the baseline 14 px below
    // the knob's top: 86 - 11 = 75 and 369 + 14 = 383 here. Moving a delay knob means moving its
    // label by hand.
    text(c, bold, cap, 75, 383, "FEEDBACK", kCaption, Align::Right);
    text(c, bold, cap, 87, 424, "MIX", kCaption, Align::Right);

    // Selectors.
    text(c, bold, cap, 78, 97, "MULTISAMPLE", kCaption, Align::Left);
    // x is the middle of the menu's field, 266 + 139 / 2 = 335.5. It is not computed from kFields,
    // so the two must be kept in step.
    text(c, bold, cap, 335.5f, 440, "EFFECT TYPE", kCaption);
    text(c, bold, cap, 519, 440, "SHAPE", kCaption);

    // Top bar captions, with a bracket over each button pair.
    const float topBase = 12.5f;
    text(c, bold, cap, 70, topBase, "NAME", kCaption);
    text(c, bold, cap, 155, topBase, "GROUP", kCaption);
    text(c, bold, cap, 230.5f, topBase, "PATCH", kCaption);
    text(c, bold, cap, 357, topBase, "SAVE", kCaption);
    text(c, bold, cap, 421, topBase, "OPEN", kCaption);
    text(c, bold, cap, 469.5f, topBase, "LEARN", kCaption);
    // The captions here are 35 px apart, so this longest one of the three neighbours is set with
    // tighter spacing.
    text(c, bold, cap, 504.5f, topBase, "UPDATE", kCaption, Align::Centre, 0.4f);
    text(c, bold, cap, 539.5f, topBase, "HELP", kCaption);
    // Each bracket is 60 px wide and starts 30 px left of its caption's centre: 327 for SAVE at
    // 357, 391 for OPEN at 421.
    for (float x0 : {327.f, 391.f}) {
        c.fill({static_cast<int>(x0), 14, static_cast<int>(x0) + 60, 15}, Rgba{70, 74, 82, 255});
    }

    // The product's name and logo.
    logo(c, 262, 71);
    text(c, bold, 31.f, 286, 84, "VELTRANE", Rgba{236, 236, 239, 255}, Align::Left, 5.f);
    text(c, *f.regular, 8.f, 288, 95, "MULTISAMPLE SYNTHESIZER", Rgba{150, 153, 160, 255}, Align::Left, 2.6f);
    return c;
}

struct Output {
    int id;
    const char* name;
};

}  // namespace

// Returns 2 when the output folder is not given, 1 when a font is unusable or a file cannot be
// written, and 0 when all images are written.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER [FONT_FOLDER]\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    const std::string fontDir = argc > 2 ? argv[2] : "/usr/share/fonts/truetype/liberation2";
    Fonts f;
    f.boldBytes = readFile(fontDir + "/LiberationSans-Bold.ttf");
    f.regularBytes = readFile(fontDir + "/LiberationSans-Regular.ttf");
    f.bold = std::make_unique<kit::TrueTypeFont>(f.boldBytes.data(), f.boldBytes.size());
    f.regular = std::make_unique<kit::TrueTypeFont>(f.regularBytes.data(), f.regularBytes.size());
    // Checked before drawing, because the panel and the word buttons dereference both fonts or one
    // of them.
    if (!f.bold->valid() || !f.regular->valid()) {
        std::fprintf(stderr, "Liberation Sans not found in %s\n", fontDir.c_str());
        return 1;
    }

    // The images are all drawn and held in memory before the first is written. The id repeats the
    // number in the file name; the writing loop reads just file and image.
    struct Job {
        int id;
        const char* file;
        PixelBuffer image;
    };
    std::vector<Job> jobs;
    jobs.push_back({271, "271_panel.png", panel(f)});
    jobs.push_back({272, "272_knob.png", knobStrip(22, 67, false)});
    // With 80 frames no frame points exactly up: frames 39 and 40 lie about 1.7 degrees to either
    // side.
    jobs.push_back({273, "273_volume_knob.png", knobStrip(20, 80, true)});
    jobs.push_back({274, "274_open_bank.png", wordButton(f, "BANK", false)});
    jobs.push_back({275, "275_save_bank.png", wordButton(f, "BANK", false)});
    jobs.push_back({276, "276_open_patch.png", wordButton(f, "PATCH", false)});
    jobs.push_back({277, "277_save_patch.png", wordButton(f, "PATCH", false)});
    jobs.push_back({278, "278_rename.png", arrowButton(19, 19, +1, false, true)});
    jobs.push_back({279, "279_manual.png", wordButton(f, "PDF", false)});
    // The one word button with a lit lower face in place of a pressed one.
    jobs.push_back({280, "280_learn.png", wordButton(f, "MIDI", true)});
    jobs.push_back({281, "281_update.png", wordButton(f, "WEB", false)});
    jobs.push_back({282, "282_next_patch.png", arrowButton(16, 19, +1, true, true)});
    jobs.push_back({283, "283_previous_patch.png", arrowButton(15, 19, -1, true, true)});
    jobs.push_back({284, "284_next_sample.png", arrowButton(14, 18, +1, false, false)});
    jobs.push_back({285, "285_previous_sample.png", arrowButton(12, 18, -1, false, false)});
    jobs.push_back({286, "286_next_effect.png", arrowButton(14, 18, +1, false, false)});
    jobs.push_back({287, "287_previous_effect.png", arrowButton(12, 18, -1, false, false)});
    jobs.push_back({288, "288_next_shape.png", arrowButton(11, 18, +1, false, false)});
    jobs.push_back({289, "289_previous_shape.png", arrowButton(12, 18, -1, false, false)});

    for (const Job& j : jobs) {
        const std::string path = out + "/" + j.file;
        // The first failure ends the run, and files written before it stay in the folder.
        if (!kit::writePng(path, j.image)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
