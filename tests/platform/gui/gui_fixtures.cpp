/*
 * Builds the pictures, the offscreen frame and the recording listener that control tests draw with
 * and check against. The pictures are painted in memory, encoded as PNG and registered under
 * fixture ids, and tests work out expected pixels from the same colour functions that painted
 * them. Creating a frame registers the pictures first, because its background is made from one of
 * those ids.
 */
#include "gui_fixtures.h"

#include <mutex>

#include "platform/gui/bitmap_resources.h"
#include "platform/gui/png_codec.h"

namespace kit {
void PrintTo(const PixelBuffer& image, std::ostream* os) { *os << image.width() << "x" << image.height() << " image"; }
}  // namespace kit

namespace guitest {

// Over frames 0 to 15 red climbs from 10 to 190 and green falls from 250 to 115, so no byte wraps
// and no two frames look alike.
kit::Rgba stripColour(int frame) {
    return {static_cast<std::uint8_t>(10 + frame * 12), static_cast<std::uint8_t>(250 - frame * 9), 77, 255};
}

// The far corner (119, 79) gives 238 and 237, so both products still fit a byte.
kit::Rgba backgroundColour(int x, int y) {
    return {static_cast<std::uint8_t>(x * 2), static_cast<std::uint8_t>(y * 3), 40, 255};
}

void registerFixtureBitmaps() {
    static std::once_flag once;
    // Static, so the pointers handed to the registration stay valid after this function returns.
    static std::vector<std::uint8_t> strip, twoState, background;
    static const std::uint8_t corrupt[] = {0x89, 'P', 'N', 'G', 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::call_once(once, [] {
        kit::PixelBuffer s(kStripSide, kStripSide * kStripFrames);
        for (int f = 0; f < kStripFrames; ++f)
            s.fill(kit::CRect::fromSize(0, f * kStripSide, kStripSide, kStripSide), stripColour(f));
        strip = kit::encodePng(s);
        kit::PixelBuffer t(12, 16);
        t.fill({0, 0, 12, 8}, kReleasedColour);
        t.fill({0, 8, 12, 16}, kPressedColour);
        twoState = kit::encodePng(t);
        kit::PixelBuffer b(kBackgroundWidth, kBackgroundHeight);
        for (int y = 0; y < kBackgroundHeight; ++y)
            for (int x = 0; x < kBackgroundWidth; ++x) b.set(x, y, backgroundColour(x, y));
        background = kit::encodePng(b);
        kit::registerBitmapResource(kStripId, strip.data(), strip.size());
        kit::registerBitmapResource(kTwoStateId, twoState.data(), twoState.size());
        kit::registerBitmapResource(kBackgroundId, background.data(), background.size());
        kit::registerBitmapResource(kCorruptId, corrupt, sizeof corrupt);
    });
}

void RecordingListener::valueChanged(kit::CDrawContext*, kit::CControl* control) {
    reports.push_back({control->getTag(), control->getValue()});
}

std::vector<float> RecordingListener::values() const {
    std::vector<float> v;
    for (const Report& r : reports) v.push_back(r.value);
    return v;
}

OffscreenFrame::OffscreenFrame() {
    registerFixtureBitmaps();
    frame = new kit::CFrame(kit::CRect(0, 0, kBackgroundWidth, kBackgroundHeight), nullptr, nullptr);
    window = dynamic_cast<kit::OffscreenWindow*>(frame->getPlatformWindow());
    background = new kit::CBitmap(kBackgroundId);
    frame->setBackground(background);
}

OffscreenFrame::~OffscreenFrame() {
    delete frame;
    // Drops the reference that came with creating the bitmap, once the frame that used it is gone.
    background->forget();
}

}  // namespace guitest
