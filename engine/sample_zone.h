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
    // A loop inside the sample: frames loopStart..loopEnd-1 repeat after the
    // attack before them. 0 and 0: a looped zone loops the whole sample.
    uint32_t loopStart = 0, loopEnd = 0;
    uint8_t loopSustain = 0;  // the loop plays while the key is held, then the sample plays on

    char name[256] = {};      // sample file name as written in the definition file
    uint32_t frameCount = 0;  // frames in the data block
};

inline constexpr int kMaxZones = 128;

// What a voice's reader loops this slice: the frames it wraps at (end) and to
// (start), or no loop. A held voice of a sustain loop loops; released, it plays
// on to the sample's end.
struct ZoneLoop {
    bool looped;
    uint32_t start, end;
};

inline ZoneLoop zoneLoop(const SampleZone& zone, bool held) {
    if (!zone.looped || (zone.loopSustain && !held)) return {false, 0, zone.playLength};
    if (zone.loopEnd > zone.loopStart && zone.loopEnd <= zone.playLength) return {true, zone.loopStart, zone.loopEnd};
    return {true, 0, zone.playLength};
}

// The zones of the one loaded set. Written only by the library's loader, while
// the audio thread is known to be outside the voice stage.
struct ZoneTable {
    SampleZone zones[kMaxZones];
    uint32_t count = 0;
    // Advanced by every writer before it changes a zone: a voice engine then
    // drops what it kept of the zones.
    uint32_t revision = 0;
};

}  // namespace veltrane
