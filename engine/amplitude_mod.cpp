/*
 * Reads the effect modulator once per call, smooths it per sample into a gain for both channels,
 * and keeps the smoothed value for the next call.
 */
#include "engine/amplitude_mod.h"

#include "engine/modulation.h"

namespace veltrane {

void AmplitudeMod::process(float* left, float* right, uint32_t start, uint32_t count, const EffectParams& p) {
    const float value = effectLfo(ctx_, 1.0f).value;
    float g = ctx_.denormalGuard;
    float s = smoothed_;
    for (uint32_t i = start; i < start + count; ++i) {
        s = s * 0.95f + 0.05f * value + g;
        // With mix 0.4, depth 1 and s 0.5, the gain is 0.4 + 0.5 * 0.6 = 0.7.
        float gain = p.mix + p.depth * s * (1.0f - p.mix);
        left[i] *= gain;
        right[i] *= gain;
        g = -g;
    }
    smoothed_ = s;
    ctx_.denormalGuard = g;
}

}  // namespace veltrane
