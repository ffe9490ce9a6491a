#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "engine/numeric.h"

namespace veltrane {

// trunc(32767 sin(2 pi i / 4096)), one whole sine cycle; the shifter reads only
// the rising quarter, entries 0..1024. Built once, before main.
extern const std::array<int16_t, 4096> crossfadeWindow;

// crossfadeWindow[i] / 32767 for the rising quarter, divided once at start-up
// rather than once per frame and line.
extern const std::array<float, 1025> crossfadeGain;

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
    float process(float x, float speed, int previousIndex, float g) {
        int32_t index = previousIndex;
        return processTracking(x, speed, index, g);
    }

    // process() for a caller that keeps floorToInt(readPos) between calls: index
    // holds it before the call and is set to it after.
    inline float processTracking(float x, float speed, int32_t& index, float g);

    void reset();
};

inline float ShifterLine::processTracking(float x, float speed, int32_t& index, float g) {
    constexpr uint32_t kMask = 4095u;
    constexpr float kLineLength = 4096.0f;
    constexpr float kFloor = 1e-20f;  // the read position never sits at exactly 0

    // Circular distance 0..2048 between the write point and the caller's tap,
    // taken modulo the line first so a tap index from anywhere stays in the window.
    uint32_t dist = (static_cast<uint32_t>(writeIndex) - static_cast<uint32_t>(index)) & kMask;
    if (dist > 2048u) dist = 4096u - dist;

    const uint32_t w0 = static_cast<uint32_t>(writeIndex) & kMask;
    line[w0] = x;
    writeIndex = static_cast<int32_t>((w0 + 1u) & kMask);

    // The negated tests also catch NaN; a speed beyond a whole line per frame
    // (never from a 0..1 parameter) is folded back into the line.
    float pos = readPos + speed;
    if (!(pos >= kFloor)) pos = kFloor;
    if (pos >= kLineLength) {
        pos -= kLineLength;
        if (!(pos < kLineLength)) pos = std::fmod(pos, kLineLength);
        if (!(pos >= kFloor)) pos = kFloor;
    }
    readPos = pos;

    const float w = crossfadeGain[dist / 2u] + g;

    const int j = floorToInt(pos);
    index = j;
    const float h = (pos + g) - static_cast<float>(j);
    const uint32_t ja = static_cast<uint32_t>(j) & kMask;
    const uint32_t jb = (ja + 2048u) & kMask;
    const float a0 = line[ja], a1 = line[(ja + 1u) & kMask];
    const float b0 = line[jb], b1 = line[(jb + 1u) & kMask];
    const float a = a0 + h * (a1 - a0) + g;
    const float b = b0 + h * (b1 - b0) + g;
    return w * a + (1.0f - w) * b + g;
}

}  // namespace veltrane
