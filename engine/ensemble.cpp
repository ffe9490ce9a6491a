#include "engine/ensemble.h"

#include "engine/numeric.h"

namespace veltrane {

void Ensemble::renderEnsemble(float* left, float* right, uint32_t offset, uint32_t count) {
    float a = ctx_.param(kEnsAmount);
    if (!(a >= 0.001f)) a = 0.001f;  // a smallest detune even at 0
    const float mix = ctx_.param(kEnsMix);
    if (mix < 0.01f) return;

    const float up = 1.0f + 0.025f * a;
    const float down = 1.0f - 0.015f * a;
    const float dry = 1.0f - mix;

    float* l = left + offset;
    float* r = right + offset;
    for (uint32_t i = 0; i < count; ++i) {
        const float g = ctx_.guard();
        const float inL = l[i];
        const float inR = r[i];
        const float u = line1_.process(inL, up, floorToInt(line1_.readPos), g);
        const float w = line2_.process(u + inR, down, floorToInt(line2_.readPos), g);
        l[i] = dry * inL + mix * u;
        r[i] = dry * inR + mix * w;
        ctx_.flipGuard();
    }
}

void Ensemble::reset() {
    line1_.reset();
    line2_.reset();
}

}  // namespace veltrane
