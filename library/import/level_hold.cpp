#include "library/import/level_hold.h"

#include <algorithm>
#include <cmath>

namespace veltrane::import {

namespace {

constexpr std::size_t kWindow = 4410;  // 100 ms at 44.1 kHz
constexpr std::size_t kHop = kWindow / 2;
constexpr double kSustainRange = 2.0;  // 6 dB, in amplitude
constexpr double kMostGain = 4.0;      // 12 dB

}  // namespace

bool holdSustainedLevel(std::vector<float>& frames, uint32_t loopStart, uint32_t loopEnd) {
    if (loopEnd > frames.size() || loopEnd <= loopStart) return false;
    const std::size_t length = loopEnd - loopStart;
    if (length < 2 * kWindow) return false;
    // A frame of the note as it plays: past the loop's end it is in the loop again.
    const auto at = [&](std::size_t i) { return frames[i < loopEnd ? i : loopStart + (i - loopStart) % length]; };
    const auto level = [&](std::size_t centre) {
        const std::size_t from = centre >= kWindow / 2 ? centre - kWindow / 2 : 0;
        double sum = 0.0;
        for (std::size_t i = from; i < from + kWindow; ++i) sum += static_cast<double>(at(i)) * at(i);
        return std::sqrt(sum / kWindow);
    };
    double loopSum = 0.0;
    for (std::size_t i = loopStart; i < loopEnd; ++i) loopSum += static_cast<double>(frames[i]) * frames[i];
    const double target = std::sqrt(loopSum / static_cast<double>(length));
    if (target <= 0.0) return false;

    // Points at which the gain is read: every hop up to the loop, then evenly round it.
    std::vector<std::size_t> points;
    for (std::size_t p = 0; p < loopStart; p += kHop) points.push_back(p);
    const std::size_t loopPoints = std::max<std::size_t>(2, (length + kHop / 2) / kHop);
    for (std::size_t j = 0; j < loopPoints; ++j) points.push_back(loopStart + j * length / loopPoints);
    std::vector<double> levels(points.size());
    for (std::size_t k = 0; k < points.size(); ++k) levels[k] = level(points[k]);
    for (std::size_t k = 0; k < points.size() && points[k] < loopStart; ++k)
        if (levels[k] > target * kSustainRange) return false;  // it decays into its loop

    // The attack ends where the level first comes within 6 dB of the loop's;
    // before that the gain stays as it is there.
    std::size_t attack = 0;
    while (attack + 1 < points.size() && levels[attack] < target / kSustainRange) ++attack;
    std::vector<double> gains(points.size());
    for (std::size_t k = 0; k < points.size(); ++k) {
        const double l = levels[std::max(k, attack)];
        gains[k] = l > 0.0 ? std::clamp(target / l, 1.0 / kMostGain, kMostGain) : 1.0;
    }
    // Linear between the points; the last point of the loop leads to its first.
    const std::size_t firstLoop = points.size() - loopPoints;
    for (std::size_t k = 0; k < points.size(); ++k) {
        const bool last = k + 1 == points.size();
        const std::size_t from = points[k];
        const std::size_t to = last ? loopEnd : points[k + 1];
        const double a = gains[k], b = last ? gains[firstLoop] : gains[k + 1];
        for (std::size_t i = from; i < to; ++i)
            frames[i] = static_cast<float>(frames[i] * (a + (b - a) * static_cast<double>(i - from) / (to - from)));
    }
    for (std::size_t i = loopEnd; i < frames.size(); ++i) frames[i] = static_cast<float>(frames[i] * gains[firstLoop]);
    return true;
}

}  // namespace veltrane::import
