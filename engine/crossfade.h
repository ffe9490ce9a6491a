#pragma once

#include <cstdint>
#include <memory>

#include "engine/effect_chains.h"
#include "engine/engine_context.h"

namespace veltrane {

// Runs two blocks on copies of the same input and fades between them by the
// effect modulator: m = EffBase + EffDepth * smoothed * (1 - EffBase), 0 = X
// alone, 1 = Y alone. The caller runs X on pair X and Y on pair Y between split
// and combine. Buffers are allocated at construction. Audio thread, except the
// construction.
class CrossFade {
public:
    explicit CrossFade(EngineContext& ctx);

    // Copies frames offset..offset+count-1 into both pairs at 0..count-1;
    // count at most kEffectBufferFrames.
    void split(const float* left, const float* right, uint32_t offset, uint32_t count);
    // Writes the fade of the two pairs back to frames offset..offset+count-1.
    void combine(float* left, float* right, uint32_t offset, uint32_t count, const EffectParams& p);
    void reset();

    float* xLeft() { return buffers_.get(); }
    float* xRight() { return buffers_.get() + kEffectBufferFrames; }
    float* yLeft() { return buffers_.get() + 2 * kEffectBufferFrames; }
    float* yRight() { return buffers_.get() + 3 * kEffectBufferFrames; }

private:
    EngineContext& ctx_;
    float smoothed_ = 0.0f;
    std::unique_ptr<float[]> buffers_;  // X left, X right, Y left, Y right
};

}  // namespace veltrane
