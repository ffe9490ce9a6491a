/*
 * Turns samples into levels in dB with a common floor at kSilenceDb. levelEnvelope() cuts a signal
 * into windows, and peakWindowDb(), fallTime() and levelRange() each read their answer from that
 * list. stepStats() and median() work on plain lists of numbers instead.
 */
#include "tools/measure/level.h"

#include <algorithm>
#include <cmath>

namespace veltrane::measure {

// The input is a power, hence 10 and not 20: 0.25 gives about -6 dB. Zero is caught before the
// logarithm, which would give minus infinity.
double toDb(double ms) { return ms > 0.0 ? std::max(kSilenceDb, 10.0 * std::log10(ms)) : kSilenceDb; }

double meanSquare(std::span<const float> signal) {
    if (signal.empty()) return 0.0;
    double sum = 0.0;
    for (float s : signal) sum += static_cast<double>(s) * s;
    return sum / static_cast<double>(signal.size());
}

double peakDb(std::span<const float> signal) {
    double peak = 0.0;
    for (float s : signal) peak = std::max(peak, std::fabs(static_cast<double>(s)));
    // Squaring makes the peak a power as toDb() expects: 0.5 becomes 0.25, about -6 dB.
    return toDb(peak * peak);
}

std::vector<double> levelEnvelope(std::span<const float> signal, double sampleRate, double windowSeconds) {
    // At least one sample per window, or the loop below would never advance.
    const auto window = static_cast<std::size_t>(std::max(1.0, std::round(windowSeconds * sampleRate)));
    std::vector<double> levels;
    for (std::size_t start = 0; start + window <= signal.size(); start += window)
        levels.push_back(toDb(meanSquare(signal.subspan(start, window))));
    return levels;
}

double peakWindowDb(std::span<const float> signal, double sampleRate, double windowSeconds) {
    const std::vector<double> levels = levelEnvelope(signal, sampleRate, windowSeconds);
    return levels.empty() ? kSilenceDb : *std::max_element(levels.begin(), levels.end());
}

// depthDb must be above zero. The loudest window then lies above the floor and is skipped, so the
// window before a match always exists.
std::optional<double> fallTime(std::span<const float> signal, double sampleRate, double depthDb, double windowSeconds) {
    const std::vector<double> levels = levelEnvelope(signal, sampleRate, windowSeconds);
    if (levels.empty()) return std::nullopt;
    const auto loudest = std::max_element(levels.begin(), levels.end());
    if (*loudest <= kSilenceDb) return std::nullopt;
    const double floor = *loudest - depthDb;
    for (auto it = loudest; it != levels.end(); ++it) {
        if (*it > floor) continue;
        // Between the last window above the floor and this one, by their levels.
        const auto i = static_cast<double>(it - levels.begin());
        const double above = *(it - 1);
        const double fraction = above > *it ? (above - floor) / (above - *it) : 1.0;
        // Levels are taken to stand at window centres. With 0.1 s windows at -10, -20 and -40 dB
        // and a depth of 20, the floor is -30, i is 2 and the fraction 0.5, which gives 0.2 s,
        // midway between the centres at 0.15 and 0.25 s.
        return (i - 0.5 + fraction) * windowSeconds;
    }
    return std::nullopt;
}

double levelRange(std::span<const float> signal, double sampleRate, double fromSeconds, double toSeconds,
                  double windowSeconds) {
    // Both times must not be negative. Times past the end are cut to the signal's length, and a
    // span shorter than one window yields 0, the same as a perfectly steady note.
    const auto from = std::min(signal.size(), static_cast<std::size_t>(fromSeconds * sampleRate));
    const auto to = std::min(signal.size(), static_cast<std::size_t>(toSeconds * sampleRate));
    if (to <= from) return 0.0;
    const std::vector<double> levels = levelEnvelope(signal.subspan(from, to - from), sampleRate, windowSeconds);
    if (levels.empty()) return 0.0;
    const auto [low, high] = std::minmax_element(levels.begin(), levels.end());
    return *high - *low;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    const std::size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
    if (values.size() % 2 == 1) return values[mid];
    const double upper = values[mid];
    // nth_element() leaves the smaller values in front of mid, so their maximum is the lower
    // middle one: 4, 1, 3, 2 gives 3 and 2, median 2.5.
    const double lower = *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid));
    return (lower + upper) / 2.0;
}

StepStats stepStats(std::span<const double> levels) {
    StepStats stats;
    std::vector<double> steps;
    for (std::size_t i = 0; i + 1 < levels.size(); ++i) {
        const double step = std::fabs(levels[i + 1] - levels[i]);
        steps.push_back(step);
        // The first step is taken even when it is 0, so worstIndex stays -1 only for fewer than
        // two levels. Equal steps keep the earliest index. Levels -20, -18, -23 give steps 2 and
        // 5: worst 5 at index 1, median 3.5.
        if (step > stats.worst || stats.worstIndex < 0) {
            stats.worst = step;
            stats.worstIndex = static_cast<int>(i);
        }
    }
    stats.median = median(steps);
    return stats;
}

}  // namespace veltrane::measure
