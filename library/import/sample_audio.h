#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace veltrane::import {

// The frames of one region's sample, as the set builder takes them.
struct Clip {
    int channels = 1;
    double rate = 44100.0;
    std::vector<float> frames;             // interleaved, -1..1
    int64_t loopStart = -1, loopEnd = -1;  // frames of this clip, end exclusive; -1: none
    bool deep = false;                     // stored with more than 16 bits
};

// Decodes an audio file (WAV, FLAC, AIFF, OGG: whatever libsndfile reads) from
// its bytes, with the file's first loop when it has one. False with the fault
// in `error` (no file name).
bool decodeAudio(std::span<const uint8_t> bytes, Clip& out, std::string& error);

// The frames from..to-1 of `clip`, loop points made relative to `from`.
Clip cutClip(const Clip& clip, int64_t from, int64_t to);

}  // namespace veltrane::import
