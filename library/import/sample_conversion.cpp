#include "library/import/sample_conversion.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>

namespace veltrane::import {

bool resampleTo44100(const std::vector<float>& in, double rate, std::vector<float>& out, std::string& error) {
    // Very-high quality: an import runs once per set, so its cost does not
    // matter, and its pass band (flat to 95 % of Nyquist) and stop band lie
    // below what 16 bits can hold, so the conversion adds nothing audible.
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const double frames = std::ceil(static_cast<double>(in.size()) * kSetRate / rate);
    out.assign(static_cast<std::size_t>(frames) + 16, 0.0f);
    std::size_t done = 0;
    const soxr_error_t failed = soxr_oneshot(rate, kSetRate, 1, in.data(), in.size(), nullptr, out.data(), out.size(),
                                             &done, &io, &quality, nullptr);
    if (failed) {
        error = std::string("resampling from ") + std::to_string(static_cast<int>(rate)) + " Hz failed: " + failed;
        return false;
    }
    out.resize(std::min(done, static_cast<std::size_t>(frames)));
    return true;
}

double quantiseTo16(const std::vector<float>& in, bool exact, uint32_t seed, std::vector<int16_t>& out) {
    double peak = 0.0;
    for (const float v : in) peak = std::max(peak, static_cast<double>(std::fabs(v)));
    out.assign(in.size(), 0);
    if (!(peak > 0.0)) return 0.0;
    if (exact) {
        for (std::size_t i = 0; i < in.size(); ++i)
            out[i] = static_cast<int16_t>(std::clamp(std::lround(in[i] * 32768.0), -32768l, 32767l));
        return peak;
    }
    // Two LSB of room for the dither's reach, so the peak frame does not clip.
    const double scale = 32765.0 / peak;
    uint32_t state = seed ? seed : 0x9e3779b9u;
    const auto uniform = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state) / 4294967296.0;
    };
    for (std::size_t i = 0; i < in.size(); ++i) {
        const double dither = uniform() - uniform();  // triangular, -1..1 LSB
        const double value = std::round(static_cast<double>(in[i]) * scale + dither);
        out[i] = static_cast<int16_t>(std::clamp(value, -32767.0, 32767.0));
    }
    return peak;
}

}  // namespace veltrane::import
