#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veltrane::import {

inline constexpr double kSetRate = 44100.0;  // the rate the voices assume

// One channel converted from `rate` to 44.1 kHz by libsoxr at its very-high
// quality. False with the fault in `error`.
bool resampleTo44100(const std::vector<float>& in, double rate, std::vector<float>& out, std::string& error);

// Scales the frames so their peak reaches 16-bit full scale and quantises them
// with triangular (TPDF) dither, from a generator seeded by `seed` so the same
// source gives the same bytes. Answers the frames' peak before scaling (0 for
// silence, which is written as zeros). Frames that are 16-bit values already
// (`exact`) are copied as they are: their peak goes into the zone's gain.
double quantiseTo16(const std::vector<float>& in, bool exact, uint32_t seed, std::vector<int16_t>& out);

}  // namespace veltrane::import
