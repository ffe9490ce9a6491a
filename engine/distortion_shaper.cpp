/*
 * Turns the effect type into a chain index and derives a voice's distortion weights from the
 * effect parameters.
 */
#include "engine/distortion_shaper.h"

#include "engine/engine_context.h"
#include "engine/modulation.h"

namespace veltrane {

int effectTypeIndex(float effType) {
    // The 0.1 absorbs values slightly below a whole number: 76.95 gives 77, while 76.85 gives 76.
    float v = effType + 0.1f;
    // Far beyond the 133 chains and still inside int; NaN fails the test.
    if (!(v > -1.0e6f && v < 1.0e6f)) return -1;
    return static_cast<int>(v);
}

DistortionShaper distortionForSlice(const EngineContext& ctx, int effectType) {
    const float mix = ctx.param(kEffMix);
    DistortionShaper s;
    s.dry = 1.0f - mix;
    if (effectType == kFirstDistortionType || effectType == kLastModulatedDistortionType) {
        float value = effectLfo(ctx, 2.0f).value;
        // Mix 0.5, depth 1 and value 0.5 give 0.75; dry stays 0.5, so the weights can sum to more
        // than 1.
        s.amount = mix + value * ctx.param(kEffDepth) * (1.0f - mix);
    } else {
        s.amount = mix;
    }
    return s;
}

}  // namespace veltrane
