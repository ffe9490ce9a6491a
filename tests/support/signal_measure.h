#pragma once

#include <cstddef>
#include <span>

namespace veltrane::test {

// Frequency in Hz from the rising zero crossings of a signal, interpolated
// between frames; 0 when fewer than two crossings are found.
double zeroCrossingFrequency(std::span<const float> signal, double sampleRate);
// The pitch heard: the sample rate over the median period between rising zero
// crossings (interpolated between frames). Unlike a mean or a spectral peak it
// ignores the one cycle a shifter's cross-fade may slip while its two taps
// trade places. 0 when fewer than two crossings are found.
double medianPitch(std::span<const float> signal, double sampleRate);

double rms(std::span<const float> signal);
// The fundamental of a tone rich in harmonics, by the first strong peak of its
// normalised autocorrelation between lowHz and highHz, refined by a parabola.
double autocorrelationFrequency(std::span<const float> signal, double sampleRate, double lowHz, double highHz);
float peak(std::span<const float> signal);  // largest magnitude

}  // namespace veltrane::test
