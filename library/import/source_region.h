#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veltrane::import {

// How a region's sample plays past its loop.
enum class LoopMode : uint8_t {
    none,        // once to the end
    continuous,  // the loop repeats until the voice ends
    sustain,     // the loop repeats while the key is held, then the sample plays on to its end
};

// One playable region of a source instrument, in the source's own terms (MIDI
// notes, cents, decibels), before it becomes zones of a set. Both readers make
// these; the set builder takes them from either.
struct SourceRegion {
    int lowKey = 0, highKey = 127;  // MIDI notes, inclusive
    int lowVelocity = 0, highVelocity = 127;
    int rootKey = 60;        // the MIDI note the sample sounds at unchanged
    double tuneCents = 0.0;  // added to the pitch
    double gainDb = 0.0;     // the region's level; 0 dB plays the sample as it is
    double pan = 0.0;        // -1 left .. +1 right
    LoopMode loopMode = LoopMode::none;

    int sample = -1;  // a SoundFont's sample header, or an SFZ reader's entry of samplePaths
    // Frames of the sample's data, end exclusive. For a SoundFont they count in
    // the whole sample chunk; for an SFZ file in the audio file, with -1 for the
    // file's end and, for the loop, for the file's own loop.
    int64_t start = 0, end = -1;
    int64_t loopStart = -1, loopEnd = -1;  // end exclusive

    std::string where;  // the place in the source, for messages: "line 12", "preset 'Piano' zone 2"
};

// What a reader saw and did not keep: one line per kind, with how often.
struct SkipReport {
    void add(const std::string& what, std::size_t times = 1);
    std::vector<std::string> lines() const;  // "what (N times)", in the order first seen

    std::vector<std::pair<std::string, std::size_t>> counts;
};

}  // namespace veltrane::import
