/*
 * Runs each channel through a chain of first-order all-passes and cross-fades the result with the
 * input. Once per call the modulator sets a target coefficient and the feedback gain; the frame
 * loop glides toward the target and uses one coefficient for both channels. Stage states, feedback
 * and both smoothers carry over between calls.
 */
#include "engine/resonator.h"

#include "engine/modulation.h"

namespace veltrane {

namespace {

// One frame of one channel through the feedback all-pass chain; returns the
// chain's output (the last stage).
inline float allpassChain(float x, float a, float feedbackGain, float g, float& feedback, float& previousInput,
                          std::array<float, Resonator::kStages>& stage) {
    float u = x + feedback + g;
    // Each stage is y[n] = a x[n] + x[n-1] - a y[n-1]; its x[n-1] is the previous
    // stage's output from the last frame.
    float in = u;
    // The first stage has no stage before it, so it uses the chain input u saved from the last
    // frame.
    float inPrevious = previousInput;
    for (float& s : stage) {
        // The old value serves twice: as this stage's y[n-1] and, below, as the next stage's
        // x[n-1].
        float old = s;
        s = a * in + inPrevious - a * old + g;
        in = s;
        inPrevious = old;
    }
    previousInput = u;
    feedback = feedbackGain * stage[Resonator::kStages - 1] + g;
    return stage[Resonator::kStages - 1];
}

}  // namespace

void Resonator::process(float* left, float* right, uint32_t start, uint32_t count, const EffectParams& p) {
    LfoValue lfo = effectLfo(ctx_, 1.0f);
    int shape = wholeParam(ctx_.param(kEffShape));
    bool sineShape = shape == 0 || shape == 7;
    float h = p.base + lfo.value * p.depth * (1.0f - p.base);
    modSmoothed_ = sineShape ? modSmoothed_ * 0.95f + h * 0.05f : modSmoothed_ * 0.75f + h * 0.25f;
    // Maps 0..1 to -0.95..-0.3, so 0.5 gives -0.625. The clamps hold the target inside -1..1,
    // which each all-pass needs to stay stable.
    float target = modSmoothed_ * 0.65f - 0.95f;
    if (target < -0.95f) target = -0.95f;
    if (target > -0.3f) target = -0.3f;
    applyRfFeedback(ctx_, p.feed * 0.79794f, lfo);

    const float fb = ctx_.feedbackGain;
    const float dry = 1.0f - p.mix;
    const float wet = p.mix;
    float g = ctx_.denormalGuard;
    float a = coefficient_;
    Channel& l = channels_[0];
    Channel& r = channels_[1];
    for (uint32_t i = start; i < start + count; ++i) {
        a = a * 0.95f + target * 0.05f;
        float xl = left[i];
        float yl = allpassChain(xl, a, fb, g, l.feedback, l.previousInput, l.stage);
        left[i] = dry * xl + wet * yl + g;
        float xr = right[i];
        float yr = allpassChain(xr, a, fb, g, r.feedback, r.previousInput, r.stage);
        right[i] = dry * xr + wet * yr + g;
        g = -g;
    }
    coefficient_ = a;
    ctx_.denormalGuard = g;
}

// coefficient_ restarts at the target that a modulation of 0 gives, matching the cleared smoother.
void Resonator::reset() {
    modSmoothed_ = 0.0f;
    coefficient_ = kRestCoefficient;
    channels_ = {};
}

}  // namespace veltrane
