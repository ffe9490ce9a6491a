/*
 * Duplicates a stereo slice into two buffer pairs, then blends the pairs back over the slice with
 * a weight smoothed from one modulator reading per call.
 */
#include "engine/crossfade.h"

#include <algorithm>

#include "engine/modulation.h"

namespace veltrane {

CrossFade::CrossFade(EngineContext& ctx) : ctx_(ctx), buffers_(std::make_unique<float[]>(4 * kEffectBufferFrames)) {}

void CrossFade::split(const float* left, const float* right, uint32_t offset, uint32_t count) {
    std::copy_n(left + offset, count, xLeft());
    std::copy_n(left + offset, count, yLeft());
    std::copy_n(right + offset, count, xRight());
    std::copy_n(right + offset, count, yRight());
}

void CrossFade::combine(float* left, float* right, uint32_t offset, uint32_t count, const EffectParams& p) {
    const float value = effectLfo(ctx_, 1.0f).value;
    // The fade adds the guard but leaves its sign alone.
    const float g = ctx_.denormalGuard;
    const float* xl = xLeft();
    const float* xr = xRight();
    const float* yl = yLeft();
    const float* yr = yRight();
    float s = smoothed_;
    for (uint32_t i = 0; i < count; ++i) {
        // Each sample closes 5 percent of the gap to value, so a modulator step from 0 to 1 gives
        // about 0.05, then 0.0975, instead of a jump in the blend.
        s = s * 0.95f + 0.05f * value + g;
        // Base 0.2, depth 1 and s 0.5 give m = 0.2 + 0.5 * 0.8 = 0.6, which is 60 percent Y and 40
        // percent X.
        float m = p.base + p.depth * s * (1.0f - p.base);
        left[offset + i] = m * yl[i] + (1.0f - m) * xl[i] + g;
        right[offset + i] = m * yr[i] + (1.0f - m) * xr[i] + g;
    }
    smoothed_ = s;
}

void CrossFade::reset() {
    smoothed_ = 0.0f;
    std::fill_n(buffers_.get(), 4 * kEffectBufferFrames, 0.0f);
}

}  // namespace veltrane
