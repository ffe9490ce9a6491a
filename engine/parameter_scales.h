#pragma once

namespace veltrane {

// The voice stage's filter coefficient and the filter bank's sweep are scaled by
// this over the sample rate, so they sound alike at every rate.
inline constexpr float kCoefficientRateScale = 40000.0f;

// Coarse spans -12..+12 semitones and Fine -0.5..+0.5, both centred at 0.5.
inline float coarseSemitones(float coarse) { return coarse * 24.0f - 12.0f; }
inline float fineSemitones(float fine) { return fine - 0.5f; }

}  // namespace veltrane
