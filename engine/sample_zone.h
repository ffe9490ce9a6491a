#pragma once

#include <cstdint>

namespace veltrane {

// One zone of the loaded multisample set. The voices read the first block of
// fields; the library also keeps the file name and the frame count.
struct SampleZone {
    const int16_t* data = nullptr;  // mono frames; null when the zone has no data
    uint32_t playLength = 0;        // frames the reader may use; 3 readable frames follow
    uint8_t looped = 0;
    float gainLeft = 0.0f;
    float gainRight = 0.0f;
    float keyOffset = 0.0f;   // semitones added to (key - 72)
    float tuneOffset = 0.0f;  // semitones added to the tuning sum
    uint32_t lowKey = 0, highKey = 0;
    uint32_t lowVelocity = 0, highVelocity = 0;

    char name[256] = {};      // sample file name as written in the definition file
    uint32_t frameCount = 0;  // frames in the data block
};

inline constexpr int kMaxZones = 128;

// The zones of the one loaded set. Written only by the library's loader, while
// the audio thread is known to be outside the voice stage.
struct ZoneTable {
    SampleZone zones[kMaxZones];
    uint32_t count = 0;
};

}  // namespace veltrane
