#include "engine/sub_oscillator.h"

#include "engine/modulation.h"
#include "engine/numeric.h"

namespace veltrane {

void SubOscillator::process(float* left, float* right, uint32_t start, uint32_t count, const EffectParams& p,
                            bool fixed) {
    const float mix = fixed ? 0.5f : p.mix;
    const float depth = fixed ? 0.0f : p.depth;
    const float value = effectLfo(ctx_, 1.0f).value;
    float g = ctx_.denormalGuard;
    float s = smoothed_;
    ShifterLine& l = lines_[0];
    ShifterLine& r = lines_[1];
    for (uint32_t i = start; i < start + count; ++i) {
        s = s * 0.95f + 0.05f * value + g;
        float d = mix + depth * s * (1.0f - mix);
        float a = l.process(left[i], 0.5f, floorToInt(l.readPos), g);
        float b = r.process(right[i], 0.5f, floorToInt(r.readPos), g);
        left[i] = (1.0f - d) * left[i] + d * a;
        right[i] = (1.0f - d) * right[i] + d * b;
        g = -g;
    }
    smoothed_ = s;
    ctx_.denormalGuard = g;
}

void SubOscillator::reset() {
    smoothed_ = 0.0f;
    for (ShifterLine& line : lines_) line.reset();
}

}  // namespace veltrane
