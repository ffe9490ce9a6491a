#pragma once

#include <array>

namespace veltrane {

// One-pole smoother of the per-voice amplitude and filter coefficient: about
// 63 % of a step in 100 frames. The amplitude smoother also adds the guard.
inline float smoothAmplitude(float smoothed, float target, float g) { return smoothed * 0.99f + target * 0.01f + g; }
inline float smoothCutoff(float smoothed, float target) { return smoothed * 0.99f + target * 0.01f; }

// Highest coefficient target the voice filter follows. Only below 40 kHz can
// the sample-rate scaling push the target to 1 or past it; the smoothed
// coefficient could then land on exactly 1, where the resonance gain 1 / (1 - c)
// is infinite and the voice turns NaN for good.
inline constexpr float kMaxCutoffTarget = 0.999f;

// The four-pole resonant low-pass of a voice: two cascaded two-pole sections,
// each two one-pole low-passes with resonance from feeding back the difference
// of its poles; the second section takes half of the first one's output.
// Per sample, audio thread; the state lives in the voice between slices.
struct VoiceFilter {
    float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;
    float cutoff = 0.0f;  // smoothed coefficient

    void load(const std::array<float, 4>& state, float smoothedCutoff) {
        a = state[0];
        b = state[1];
        c = state[2];
        d = state[3];
        cutoff = smoothedCutoff;
    }
    void store(std::array<float, 4>& state, float& smoothedCutoff) const {
        state = {a, b, c, d};
        smoothedCutoff = cutoff;
    }

    // Advances the coefficient toward target; returns the resonance gain K for
    // this frame, 0.83 * reso * (1 / (1 - c) + 1).
    float advance(float target, float reso) {
        cutoff = smoothCutoff(cutoff, target);
        return reso * 0.83f * (1.0f / (1.0f - cutoff) + 1.0f);
    }

    // One frame with the coefficient and gain of advance(); g is the denormal guard.
    float step(float x, float k, float g) {
        const float co = cutoff;
        const float f = 1.0f - co;
        a = f * a + co * ((a - b) * k + x) + g;
        b = f * b + co * a + g;
        c = f * c + co * (0.5f * b + k * (c - d)) + g;
        d = f * d + co * c + g;
        return d;
    }
};

}  // namespace veltrane
