#pragma once

#include <cstdint>
#include <vector>

namespace veltrane::import {

// A sustained recording held at its loop's level: a bowed, sung or blown note
// swells and fades as it was played, and a loop that repeats that breathing
// every second or two throbs. When the sample sustains (no stretch before its
// loop is more than 6 dB louder than the loop as a whole), a slow gain, read
// from its level in 100 ms windows every 50 ms, brings every stretch from the
// end of the attack through the loop to the loop's level, by at most 12 dB
// either way; the gain goes round the loop with it, so the join stays
// seamless. The attack keeps its shape; a sample that decays into its loop
// (a piano, a bell) and a loop too short to breathe are left as they are.
// Frames from loopEnd on take the gain at the loop's start. Answers whether
// the sample was changed.
bool holdSustainedLevel(std::vector<float>& frames, uint32_t loopStart, uint32_t loopEnd);

}  // namespace veltrane::import
