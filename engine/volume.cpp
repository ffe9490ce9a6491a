/*
 * Scales both channels in place by one gain, read once per call and held for the whole slice.
 */
#include "engine/volume.h"

#include "engine/numeric.h"

namespace veltrane {

float Volume::gainFor(float vol) {
    if (vol <= 0.5f) return vol;
    // Stretches 0.5..1 onto 0..1, so 0.75 gives the curve 0.5.
    return 0.5f + 5.5f * responseCurve(2.0f * (vol - 0.5f));
}

void Volume::applyVolume(float* left, float* right, uint32_t offset, uint32_t count) {
    const float gain = gainFor(ctx_.param(kVol));
    float* l = left + offset;
    float* r = right + offset;
    for (uint32_t i = 0; i < count; ++i) {
        l[i] *= gain;
        r[i] *= gain;
    }
}

}  // namespace veltrane
