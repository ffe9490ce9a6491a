/*
 * Hands mix_ a function that turns a modulator value into a shift speed and the mix.
 */
#include "engine/pitch_shifter.h"

namespace veltrane {

void PitchShifter::process(float* left, float* right, uint32_t start, uint32_t count, const EffectParams& p) {
    mix_.process(ctx_, left, right, start, count, [&p](float s) {
        return ShiftedFrame{0.5f + 0.5f * (p.base + p.depth * s * (1.0f - p.base)), p.mix};
    });
}

}  // namespace veltrane
