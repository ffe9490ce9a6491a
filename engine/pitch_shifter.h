#pragma once

#include <cstdint>

#include "engine/effect_chains.h"
#include "engine/engine_context.h"
#include "engine/shifted_mix.h"

namespace veltrane {

// Shifts both channels down by up to an octave: speed 0.5 + 0.5 * (EffBase +
// EffDepth * smoothed * (1 - EffBase)), 0.5 an octave down, 1 unison; EffMix
// cross-fades dry and shifted. Runs in place. Audio thread.
class PitchShifter {
public:
    explicit PitchShifter(EngineContext& ctx) : ctx_(ctx) {}

    void process(float* left, float* right, uint32_t start, uint32_t count, const EffectParams& p);
    void reset() { mix_.reset(); }

private:
    EngineContext& ctx_;
    ShiftedMix mix_;
};

}  // namespace veltrane
