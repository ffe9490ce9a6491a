/*
 * Adds a swept echo to each frame and feeds the sum back into the delay line. Each call computes a
 * modulation target and the feedback gain once, then glides the tap frame by frame; the smoother,
 * write position and feedback samples carry over to the next call.
 */
#include "engine/flanger.h"

#include "engine/modulation.h"
#include "engine/numeric.h"

namespace veltrane {

namespace {

// Masking wraps an index because kLineLength is a power of two; an unsigned pos - 310u that goes
// below zero wraps correctly too.
constexpr uint32_t kMask = Flanger::kLineLength - 1;

}  // namespace

void Flanger::process(float* left, float* right, uint32_t start, uint32_t count, const EffectParams& p) {
    LfoValue lfo = effectLfo(ctx_, 2.0f);
    float w = p.base + lfo.value * p.depth * (1.0f - p.base);
    applyRfFeedback(ctx_, p.feed * 0.995f, lfo);
    const float wet = p.mix * 0.75f;
    const float fb = ctx_.feedbackGain;
    const float span = p.depth * (1.0f - p.base);

    float g = ctx_.denormalGuard;
    float mod = modSmoothed_;
    uint32_t pos = writeIndex_;
    float* channelIo[2] = {left, right};
    for (uint32_t i = start; i < start + count; ++i) {
        mod = mod * 0.995f + w * 0.005f;
        // 0..306 for parameters inside 0..1. Indices are masked, so a tap from
        // parameters outside that range still reads inside the line.
        uint32_t tap = static_cast<uint32_t>(floorToInt((p.base + span * mod) * static_cast<float>(kTapSpan)));
        // Tap 0 reads 310 entries behind pos and tap 306 reads 4 behind, so the read stays on
        // entries from earlier frames.
        uint32_t readIndex = (pos - 310u + tap) & kMask;
        for (int c = 0; c < 2; ++c) {
            Channel& ch = channels_[c];
            float x = channelIo[c][i];
            float previous = ch.line[(pos - 1u) & kMask];
            // Slot pos - 1 holds the previous frame's newest sample, so slot pos gets the midpoint
            // and pos + 1 the new one.
            float newest = x + ch.feedback;
            ch.line[(pos + 1u) & kMask] = newest;
            ch.line[pos] = (newest + previous) * 0.5f + g;
            float y = ch.line[readIndex];
            float sum = x + wet * y + g;
            ch.feedback = sum * fb + g;
            channelIo[c][i] = 0.5f * sum;
        }
        pos = (pos + 2u) & kMask;
        g = -g;
    }
    modSmoothed_ = mod;
    writeIndex_ = pos;
    ctx_.denormalGuard = g;
}

void Flanger::reset() {
    modSmoothed_ = 0.0f;
    writeIndex_ = 0;
    for (Channel& ch : channels_) {
        ch.line.fill(0.0f);
        ch.feedback = 0.0f;
    }
}

}  // namespace veltrane
