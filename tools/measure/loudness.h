#pragma once

// Programme loudness by ITU-R BS.1770 (K-weighting and gating), measured with
// Debian's libebur128: a maintained reference implementation of the standard,
// so our figures compare with every other meter's rather than with a filter
// design of our own.

#include <optional>
#include <span>

namespace veltrane::measure {

// Integrated loudness in LUFS of a stereo signal (left, right of equal length);
// nullopt when the signal is silent or too short to be gated (under 400 ms).
std::optional<double> integratedLoudness(std::span<const float> left, std::span<const float> right, double sampleRate);
// The same of one channel played alone.
std::optional<double> integratedLoudness(std::span<const float> mono, double sampleRate);

}  // namespace veltrane::measure
