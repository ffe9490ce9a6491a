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
    // The guard and both read indices stay in registers over the slice; the
    // output stores could otherwise alias them.
    float g = ctx_.guard();
    int32_t index1 = floorToInt(line1_.readPos);
    int32_t index2 = floorToInt(line2_.readPos);
    for (uint32_t i = 0; i < count; ++i) {
        const float inL = l[i];
        const float inR = r[i];
        const float u = line1_.processTracking(inL, up, index1, g);
        const float w = line2_.processTracking(u + inR, down, index2, g);
        l[i] = dry * inL + mix * u;
        r[i] = dry * inR + mix * w;
        g = -g;
    }
    ctx_.denormalGuard = g;
}

void Ensemble::reset() {
    line1_.reset();
    line2_.reset();
}

}  // namespace veltrane
