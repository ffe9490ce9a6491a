/*
 * Takes pitch and level readings from a span of samples, keeping nothing between calls. Two pitch
 * functions use the same rising zero crossings, one averaging the periods and the other taking
 * their median; the third compares the signal with delayed copies of itself. An empty signal gives
 * 0 throughout.
 */
#include "signal_measure.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace veltrane::test {

double zeroCrossingFrequency(std::span<const float> signal, double sampleRate) {
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    for (size_t i = 1; i < signal.size(); ++i) {
        const float a = signal[i - 1];
        const float b = signal[i];
        if (a < 0.0f && b >= 0.0f) {
            // Here a is below zero and b is not, so a - b cannot be zero. With a = -0.25 and b =
            // 0.75 the crossing lies 0.25 of a frame after i - 1.
            const double at = static_cast<double>(i - 1) + a / static_cast<double>(a - b);
            if (crossings == 0) first = at;
            last = at;
            ++crossings;
        }
    }
    if (crossings < 2) return 0.0;
    // One period fewer than crossings: 11 of them across 1000 frames at 44100 Hz give 10 * 44100 /
    // 1000 = 441 Hz.
    return (crossings - 1) * sampleRate / (last - first);
}

double medianPitch(std::span<const float> signal, double sampleRate) {
    std::vector<double> crossings;
    for (size_t i = 1; i < signal.size(); ++i) {
        const float a = signal[i - 1];
        const float b = signal[i];
        if (a < 0.0f && b >= 0.0f) crossings.push_back(static_cast<double>(i - 1) + a / static_cast<double>(a - b));
    }
    std::vector<double> periods;
    for (size_t i = 1; i < crossings.size(); ++i) periods.push_back(crossings[i] - crossings[i - 1]);
    if (periods.empty()) return 0.0;
    // An even count takes the upper middle period: 100, 100, 101, 140 gives 101.
    const auto middle = periods.begin() + static_cast<std::ptrdiff_t>(periods.size() / 2);
    std::nth_element(periods.begin(), middle, periods.end());
    return sampleRate / *middle;
}

double autocorrelationFrequency(std::span<const float> signal, double sampleRate, double lowHz, double highHz) {
    const auto shortest = static_cast<std::size_t>(sampleRate / highHz);
    const auto longest = static_cast<std::size_t>(sampleRate / lowHz) + 1;
    // Keeps n above longest, and the furthest read, at n - 1 + longest + 1, is the last sample.
    if (signal.size() < 2 * longest + 2) return 0.0;
    const std::size_t n = signal.size() - longest - 1;
    std::vector<double> r(longest + 2, 0.0);
    double energy = 0.0;
    for (std::size_t i = 0; i < n; ++i) energy += static_cast<double>(signal[i]) * signal[i];
    // Written negated so that a NaN energy is turned away along with silence.
    if (!(energy > 0.0)) return 0.0;
    double best = 0.0;
    for (std::size_t lag = shortest; lag <= longest + 1; ++lag) {
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i) sum += static_cast<double>(signal[i]) * signal[i + lag];
        r[lag] = sum / energy;
        best = std::max(best, r[lag]);
    }
    // The first lag that comes near the best one: the period, not a multiple of it.
    for (std::size_t lag = shortest + 1; lag <= longest; ++lag) {
        if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
            const double a = r[lag - 1], b = r[lag], c = r[lag + 1];
            // With a = 0.8, b = 1.0, c = 0.9 the shift is -0.1 / -0.6, about 0.17 of a frame
            // towards the larger neighbour. Three equal values give 0 / 0, which the isfinite test
            // turns into no shift.
            const double shift = (a - c) / (2.0 * (a - 2.0 * b + c));
            return sampleRate / (static_cast<double>(lag) + (std::isfinite(shift) ? shift : 0.0));
        }
    }
    return 0.0;
}

double rms(std::span<const float> signal) {
    if (signal.empty()) return 0.0;
    double sum = 0.0;
    for (float s : signal) sum += static_cast<double>(s) * s;
    return std::sqrt(sum / static_cast<double>(signal.size()));
}

float peak(std::span<const float> signal) {
    float p = 0.0f;
    for (float s : signal) p = std::fmax(p, std::fabs(s));
    return p;
}

}  // namespace veltrane::test
