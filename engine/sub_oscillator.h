#pragma once

#include <cstdint>

#include "engine/effect_chains.h"
#include "engine/engine_context.h"
#include "engine/shifted_mix.h"

namespace veltrane {

// Mixes each channel with itself one octave down (a shifter line at half speed).
// Fixed: mix 0.5, no modulation; otherwise EffMix sets the mix and EffDepth how
// far the effect modulator raises it. Runs in place. Audio thread.
class SubOscillator {
public:
    explicit SubOscillator(EngineContext& ctx) : ctx_(ctx) {}

    void process(float* left, float* right, uint32_t start, uint32_t count, const EffectParams& p, bool fixed);
    void reset() { mix_.reset(); }

private:
    EngineContext& ctx_;
    ShiftedMix mix_;
};

}  // namespace veltrane
