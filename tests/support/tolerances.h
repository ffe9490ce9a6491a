#pragma once

// How near a measurement must come to its figure, one constant per kind of
// check. Each names what is measured and how, since the same quantity measured
// another way needs another margin.

namespace veltrane::test {

// Pitch, as a fraction of the expected frequency.
inline constexpr double kVoicePitchTolerance = 1e-3;      // one voice resampling a steady tone, zero crossings
inline constexpr double kHeldTonePitchTolerance = 0.002;  // a held tone through the ensemble or the instrument
inline constexpr double kShiftedPitchTolerance = 0.01;    // a shifter line's median period; a semitone is 6 %
inline constexpr double kBandCentreTolerance = 0.01;      // filter-bank centres found in the spectrum
// Pitch in the units the check reads it in.
inline constexpr double kRenderedPitchToleranceHz = 0.5;     // a test synth's note in a rendered file
inline constexpr double kZoneTuneToleranceSemitones = 0.15;  // a factory zone against its tempered note
inline constexpr double kMeasuredPitchToleranceCents = 1.0;  // the measuring tool's pitch of a known tone

// Level.
inline constexpr double kToneLevelTolerance = 1e-3;           // relative, steady-state tone levels
inline constexpr float kDelayGainTolerance = 1e-6f;           // absolute, an impulse through the delays
inline constexpr float kRenderedLevelTolerance = 1e-4f;       // absolute, sample peaks in a rendered file
inline constexpr double kMeasuredLevelToleranceDb = 0.05;     // the measuring tool's level of a known tone
inline constexpr double kMeasuredLoudnessToleranceLu = 0.05;  // the measuring tool's loudness of a known tone

}  // namespace veltrane::test
