/*
 * Filters each channel by a difference equation whose last input and output carry over between
 * slices, so slice boundaries cause no jump.
 */
#include "engine/dc_blocker.h"

namespace veltrane {

// At 48000 Hz this is about 0.9895; it is computed anew for each slice, so a changed rate applies
// from the next one.
float DcBlocker::pole() const { return 1.0f - 502.6548245744f / ctx_.sampleRate; }

void DcBlocker::removeDcOffset(float* left, float* right, uint32_t offset, uint32_t count) {
    const float k = pole();
    Channel cl = channel_[0];
    Channel cr = channel_[1];
    float* l = left + offset;
    float* r = right + offset;
    // In a register over the slice: the output stores could alias the context.
    float g = ctx_.guard();
    for (uint32_t i = 0; i < count; ++i) {
        const float xl = l[i];
        // A constant input cancels in the difference, leaving the previous output to shrink by k
        // per sample.
        const float yl = xl - cl.previousInput + k * cl.previousOutput + g;
        cl.previousInput = xl;
        cl.previousOutput = yl;
        l[i] = yl;
        const float xr = r[i];
        const float yr = xr - cr.previousInput + k * cr.previousOutput + g;
        cr.previousInput = xr;
        cr.previousOutput = yr;
        r[i] = yr;
        g = -g;
    }
    ctx_.denormalGuard = g;
    channel_[0] = cl;
    channel_[1] = cr;
}

void DcBlocker::reset() {
    channel_[0] = Channel{};
    channel_[1] = Channel{};
}

}  // namespace veltrane
