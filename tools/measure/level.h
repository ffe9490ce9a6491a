#pragma once

// Level measures of rendered sound: short-term levels in dB, how long a note
// sounds before it falls a given depth below its peak, how much a held note
// swells and throbs, and the steps between neighbouring notes.

#include <optional>
#include <span>
#include <vector>

namespace veltrane::measure {

// Quieter than any 16-bit signal: the level of silence.
inline constexpr double kSilenceDb = -200.0;

double toDb(double meanSquare);  // 10 log10, kSilenceDb for 0
double meanSquare(std::span<const float> signal);
double peakDb(std::span<const float> signal);  // 20 log10 of the largest magnitude

// Mean-square level in dB of consecutive windows of `windowSeconds`; a last
// partial window is dropped.
std::vector<double> levelEnvelope(std::span<const float> signal, double sampleRate, double windowSeconds);

// The loudest window of levelEnvelope: a note's level independent of how it decays.
double peakWindowDb(std::span<const float> signal, double sampleRate, double windowSeconds);

// Seconds from the start of `signal` to the first window after its loudest one
// whose level is `depthDb` below it; nullopt when the signal never falls so far.
std::optional<double> fallTime(std::span<const float> signal, double sampleRate, double depthDb, double windowSeconds);

// Loudest minus quietest window between `fromSeconds` and `toSeconds`: how far a
// held note swells or throbs.
double levelRange(std::span<const float> signal, double sampleRate, double fromSeconds, double toSeconds,
                  double windowSeconds);

struct StepStats {
    double median = 0.0;  // of the magnitudes of the steps
    double worst = 0.0;
    int worstIndex = -1;  // step from levels[worstIndex] to levels[worstIndex + 1]
};
// Steps between consecutive entries (dB, octaves, cents: any unit).
StepStats stepStats(std::span<const double> levels);

double median(std::vector<double> values);

}  // namespace veltrane::measure
