#include "engine/pitch_shifter.h"

#include "engine/modulation.h"
#include "engine/numeric.h"

namespace veltrane {

void PitchShifter::process(float* left, float* right, uint32_t start, uint32_t count, const EffectParams& p) {
    const float value = effectLfo(ctx_, 1.0f).value;
    float g = ctx_.denormalGuard;
    float s = smoothed_;
    ShifterLine& l = lines_[0];
    ShifterLine& r = lines_[1];
    for (uint32_t i = start; i < start + count; ++i) {
        s = s * 0.95f + 0.05f * value + g;
        float speed = 0.5f + 0.5f * (p.base + p.depth * s * (1.0f - p.base));
        float a = l.process(left[i], speed, floorToInt(l.readPos), g);
        float b = r.process(right[i], speed, floorToInt(r.readPos), g);
        left[i] = (1.0f - p.mix) * left[i] + p.mix * a;
        right[i] = (1.0f - p.mix) * right[i] + p.mix * b;
        g = -g;
    }
    smoothed_ = s;
    ctx_.denormalGuard = g;
}

void PitchShifter::reset() {
    smoothed_ = 0.0f;
    for (ShifterLine& line : lines_) line.reset();
}

}  // namespace veltrane
