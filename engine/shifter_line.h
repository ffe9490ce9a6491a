#pragma once

#include <array>
#include <cstdint>

namespace veltrane {

// trunc(32767 sin(2 pi i / 4096)), one whole sine cycle; the shifter reads only
// the rising quarter, entries 0..1024. Built once, before main.
extern const std::array<int16_t, 4096> crossfadeWindow;

// A 4096-float circular line read at a variable speed through two taps half a
// line apart, crossfaded by their distance from the write point so the read
// position can lap the write position without a click. The pitch shifter of the
// ensemble and of two effects. Audio thread; allocates nothing.
struct ShifterLine {
    std::array<float, 4096> line{};
    float readPos = 0.0f;    // frames, [1e-20, 4096) once processing has started
    int32_t writeIndex = 0;  // 0..4095

    // Writes x and returns the shifted signal; speed 1 keeps the pitch, 0.5 is an
    // octave down, 2 an octave up. previousIndex is floorToInt(readPos) taken by
    // the caller before the call; g is the current denormal guard.
    float process(float x, float speed, int previousIndex, float g);
    void reset();
};

}  // namespace veltrane
