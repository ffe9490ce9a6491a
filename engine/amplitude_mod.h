#pragma once

#include <cstdint>

#include "engine/effect_chains.h"
#include "engine/engine_context.h"

namespace veltrane {

// Scales both channels by EffMix + EffDepth * smoothed * (1 - EffMix): EffMix is
// the floor of the gain, the effect modulator raises it toward 1. In place.
// Audio thread.
class AmplitudeMod {
public:
    explicit AmplitudeMod(EngineContext& ctx) : ctx_(ctx) {}

    void process(float* left, float* right, uint32_t start, uint32_t count, const EffectParams& p);
    void reset() { smoothed_ = 0.0f; }

private:
    EngineContext& ctx_;
    float smoothed_ = 0.0f;
};

}  // namespace veltrane
