#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "platform/gui/bitmap.h"
#include "platform/gui/control.h"
#include "platform/gui/frame.h"
#include "platform/gui/offscreen/offscreen_window.h"
#include "platform/gui/pixel_buffer.h"

namespace kit {
// gtest prints images by size and first pixel rather than as raw bytes.
void PrintTo(const PixelBuffer& image, std::ostream* os);
}  // namespace kit

namespace guitest {

// Resource ids the fixtures register (far from any real plug-in's).
inline constexpr int kStripId = 9001;       // film strip: frame i is filled with stripColour(i)
inline constexpr int kTwoStateId = 9002;    // upper half kReleasedColour, lower half kPressedColour
inline constexpr int kBackgroundId = 9003;  // a horizontal gradient, so misplaced copies show
inline constexpr int kCorruptId = 9004;     // bytes that are not a PNG
inline constexpr int kStripFrames = 16;
inline constexpr int kStripSide = 10;
inline constexpr int kBackgroundWidth = 120;
inline constexpr int kBackgroundHeight = 80;
inline constexpr kit::Rgba kReleasedColour{200, 30, 30, 255};
inline constexpr kit::Rgba kPressedColour{30, 200, 30, 255};

kit::Rgba stripColour(int frame);
kit::Rgba backgroundColour(int x, int y);

// Registers the fixture bitmaps once per process.
void registerFixtureBitmaps();

// Remembers every value change a control reports.
struct RecordingListener : kit::CControlListener {
    struct Report {
        int tag;
        float value;
    };
    std::vector<Report> reports;
    void valueChanged(kit::CDrawContext* context, kit::CControl* control) override;
    std::vector<float> values() const;
};

// An offscreen frame of the background's size with the background set.
struct OffscreenFrame {
    OffscreenFrame();
    ~OffscreenFrame();
    kit::CFrame* frame;
    kit::OffscreenWindow* window;
    kit::CBitmap* background;
};

}  // namespace guitest
