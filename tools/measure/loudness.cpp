/*
 * Feeds float channels to libebur128 and returns the gated loudness of the whole signal. Both
 * public overloads go through measure(), which reports library errors and signals without a finite
 * loudness alike as nullopt.
 */
#include "tools/measure/loudness.h"

#include <ebur128.h>

#include <cmath>
#include <memory>
#include <vector>

namespace veltrane::measure {
namespace {

struct StateDeleter {
    // ebur128_destroy() wants the address of the pointer so it can clear it; the parameter is a
    // local copy that serves for this.
    void operator()(ebur128_state* s) const { ebur128_destroy(&s); }
};

// The channels must be equally long, as the first one's length governs the reads from all of them.
std::optional<double> measure(const std::vector<std::span<const float>>& channels, double sampleRate) {
    if (channels.empty() || channels[0].empty()) return std::nullopt;
    std::unique_ptr<ebur128_state, StateDeleter> state(ebur128_init(
        static_cast<unsigned>(channels.size()), static_cast<unsigned long>(std::lround(sampleRate)), EBUR128_MODE_I));
    if (!state) return std::nullopt;
    // Interleaved, a second at a time, so a long piece needs no second copy.
    const std::size_t frames = channels[0].size();
    // At 44100 Hz, 100000 frames go in as 44100, 44100 and 11800. A rate below 1 would make the
    // chunk zero and the loop endless.
    const std::size_t chunk = static_cast<std::size_t>(sampleRate);
    std::vector<float> interleaved;
    for (std::size_t start = 0; start < frames; start += chunk) {
        const std::size_t count = std::min(chunk, frames - start);
        interleaved.resize(count * channels.size());
        for (std::size_t i = 0; i < count; ++i)
            for (std::size_t c = 0; c < channels.size(); ++c)
                interleaved[i * channels.size() + c] = channels[c][start + i];
        if (ebur128_add_frames_float(state.get(), interleaved.data(), count) != EBUR128_SUCCESS) return std::nullopt;
    }
    double lufs = 0.0;
    // When no block passes the gate the library succeeds with minus infinity, so the value is
    // tested too.
    if (ebur128_loudness_global(state.get(), &lufs) != EBUR128_SUCCESS || !std::isfinite(lufs)) return std::nullopt;
    return lufs;
}

}  // namespace

std::optional<double> integratedLoudness(std::span<const float> left, std::span<const float> right, double sampleRate) {
    if (left.size() != right.size()) return std::nullopt;
    return measure({left, right}, sampleRate);
}

// One channel counts once in the sum, so the result is about 3 LU below the same signal on both
// stereo channels.
std::optional<double> integratedLoudness(std::span<const float> mono, double sampleRate) {
    return measure({mono}, sampleRate);
}

}  // namespace veltrane::measure
