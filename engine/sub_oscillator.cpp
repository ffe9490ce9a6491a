/*
 * Runs the shared shifter loop at constant half speed, with a wet share computed per frame.
 */
#include "engine/sub_oscillator.h"

namespace veltrane {

void SubOscillator::process(float* left, float* right, uint32_t start, uint32_t count, const EffectParams& p,
                            bool fixed) {
    const float mix = fixed ? 0.5f : p.mix;
    const float depth = fixed ? 0.0f : p.depth;
    mix_.process(ctx_, left, right, start, count, [mix, depth](float s) {
        // Modulation takes from the remaining dry share: mix 0.5, depth 1 and s 0.5 give 0.75.
        return ShiftedFrame{0.5f, mix + depth * s * (1.0f - mix)};
    });
}

}  // namespace veltrane
