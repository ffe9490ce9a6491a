/*
 * Adds a reverb built from parallel damped combs followed by all-passes in series. ReverbEffect
 * halves the input, has ReverbModel write a wet-only result to separate buffers, low-passes that
 * and mixes it with the halved input. The model's delay lines share one pool, and the setters that
 * shape the wet sound go through update(), which copies the active feedback and damping into every
 * comb. Room size and damping are applied at the start of each call, before any frame is
 * processed.
 */
#include "engine/reverb.h"

#include <bit>
#include <cmath>

#include "engine/numeric.h"

namespace veltrane {

namespace {

constexpr float kInputGain = 0.015f;
constexpr float kWetScale = 3.0f;
constexpr float kDryScale = 2.0f;
constexpr float kDampScale = 0.4f;
// With the offset below, room size 0..1 becomes a comb feedback of 0.7..0.98, under 1 so that the
// tail decays.
constexpr float kRoomScale = 0.28f;
constexpr float kRoomOffset = 0.7f;
constexpr float kAllpassFeedback = 0.5f;

// Zero and denormal values (all exponent bits clear) read as 0.
inline float flushed(float v) { return (std::bit_cast<uint32_t>(v) & 0x7F800000u) == 0 ? 0.0f : v; }

}  // namespace

// Lays the lines end to end in pool_ so that no two overlap; pool_ must hold the sum of their
// lengths. The right channel's lines are kStereoSpread longer, which makes the two tails differ.
ReverbModel::ReverbModel() {
    int offset = 0;
    for (int ch = 0; ch < 2; ++ch) {
        int spread = ch == 0 ? 0 : kStereoSpread;
        for (int i = 0; i < kCombs; ++i) {
            combs_[ch][i].offset = offset;
            combs_[ch][i].length = kCombLengths[i] + spread;
            offset += combs_[ch][i].length;
        }
        for (int i = 0; i < kAllpasses; ++i) {
            allpasses_[ch][i].offset = offset;
            allpasses_[ch][i].length = kAllpassLengths[i] + spread;
            allpasses_[ch][i].feedback = kAllpassFeedback;
            offset += allpasses_[ch][i].length;
        }
    }
    setWetLevel(1.0f / 3.0f);  // scaled wet 1
    setRoomSize(0.5f);
    setDryLevel(0.0f);
    setDamping(0.5f);
    setWidth(1.0f);
    setMode(0.0f);
    clearBuffers();
}

void ReverbModel::setRoomSize(float v) {
    roomSize_ = v * kRoomScale + kRoomOffset;
    update();
}

void ReverbModel::setDamping(float v) {
    damping_ = v * kDampScale;
    update();
}

void ReverbModel::setWetLevel(float v) {
    wet_ = v * kWetScale;
    update();
}

// Needs no update(): processReplace reads dry_ directly and nothing is derived from it.
void ReverbModel::setDryLevel(float v) { dry_ = v * kDryScale; }

void ReverbModel::setWidth(float v) {
    width_ = v;
    update();
}

void ReverbModel::setMode(float v) {
    mode_ = v;
    update();
}

void ReverbModel::update() {
    // Width 1 gives wet1_ = wet_ and wet2_ = 0, full separation; width 0 makes both half of wet_,
    // the same wet signal on both sides.
    wet1_ = wet_ * (width_ / 2.0f + 0.5f);
    wet2_ = wet_ * ((1.0f - width_) / 2.0f);
    if (mode_ >= kFreezeMode) {
        // Frozen: the combs recirculate without loss and take no new input, so the current tail
        // holds.
        roomSizeActive_ = 1.0f;
        dampingActive_ = 0.0f;
        gain_ = 0.0f;
    } else {
        roomSizeActive_ = roomSize_;
        dampingActive_ = damping_;
        gain_ = kInputGain;
    }
    for (auto& side : combs_) {
        for (Comb& c : side) {
            c.feedback = roomSizeActive_;
            c.damp1 = dampingActive_;
            c.damp2 = 1.0f - dampingActive_;
        }
    }
}

void ReverbModel::clearBuffers() {
    // Clearing while frozen would wipe out the tail being held.
    if (frozen()) return;
    pool_.fill(0.0f);
    // The comb's low-pass state is part of its loop: left alone it would feed the
    // old tail (or a NaN) straight back into the cleared buffer.
    for (auto& side : combs_)
        for (Comb& c : side) c.filterStore = 0.0f;
}

inline float ReverbModel::comb(Comb& c, float input) {
    float* buffer = pool_.data() + c.offset;
    // The slot is read before it is overwritten, so a sample written here returns after c.length
    // calls. damp1 and damp2 add to 1, so the low-pass dulls the loop without changing the level
    // of a constant signal.
    float out = flushed(buffer[c.index]);
    c.filterStore = flushed(out * c.damp2 + c.filterStore * c.damp1);
    buffer[c.index] = input + c.filterStore * c.feedback;
    if (++c.index >= c.length) c.index = 0;
    return out;
}

inline float ReverbModel::allpass(Allpass& a, float input) {
    float* buffer = pool_.data() + a.offset;
    float bufOut = flushed(buffer[a.index]);
    float result = bufOut - input;
    buffer[a.index] = input + bufOut * a.feedback;
    if (++a.index >= a.length) a.index = 0;
    return result;
}

void ReverbModel::processReplace(const float* inL, const float* inR, float* outL, float* outR, uint32_t count,
                                 int stride) {
    for (uint32_t n = 0; n < count; ++n) {
        // Both sides get the same mono input; the stereo image comes from the differing line
        // lengths and the cross-mix of wet1_ and wet2_.
        float input = (*inL + *inR) * gain_;
        float accL = 0.0f;
        float accR = 0.0f;
        for (int i = 0; i < kCombs; ++i) {
            accL += comb(combs_[0][i], input);
            accR += comb(combs_[1][i], input);
        }
        for (int i = 0; i < kAllpasses; ++i) {
            accL = allpass(allpasses_[0][i], accL);
            accR = allpass(allpasses_[1][i], accR);
        }
        *outL = accL * wet1_ + accR * wet2_ + *inL * dry_;
        *outR = accR * wet1_ + accL * wet2_ + *inR * dry_;
        inL += stride;
        inR += stride;
        outL += stride;
        outR += stride;
    }
}

ReverbEffect::ReverbEffect(EngineContext& ctx)
    : ctx_(ctx),
      outLeft_(std::make_unique<float[]>(kEffectBufferFrames)),
      outRight_(std::make_unique<float[]>(kEffectBufferFrames)) {
    // The plug-in's settings on top of the model's defaults: wet only.
    model_.setDryLevel(0.0f);
    model_.setWetLevel(1.0f);
}

// count must not exceed kEffectBufferFrames, the size of the two wet buffers.
void ReverbEffect::process(float* left, float* right, uint32_t start, uint32_t count, const EffectParams& p) {
    model_.setRoomSize(p.depth);
    model_.setDamping(p.base);
    const float wetGain = 2.0f * p.mix;
    const float dryGain = 1.0f - p.mix;
    // The halving stays in the buffers, so the dry share below is halved as well: with mix 0 the
    // output is half the input, plus the guard.
    for (uint32_t i = start; i < start + count; ++i) {
        left[i] *= 0.5f;
        right[i] *= 0.5f;
    }
    model_.processReplace(left + start, right + start, outLeft_.get(), outRight_.get(), count, 1);
    // base also sets the damping above, so one control dulls the combs while it opens this
    // low-pass. A base of 0.5 at 40 kHz looks up the curve at 0.25.
    const float tone = responseCurve(p.base * 20000.0f / ctx_.sampleRate);

    float g = ctx_.denormalGuard;
    float tl = toneLeft_;
    float tr = toneRight_;
    for (uint32_t i = 0; i < count; ++i) {
        tl = (1.0f - tone) * tl + tone * outLeft_[i] + g;
        left[start + i] = dryGain * left[start + i] + wetGain * tl + g;
        tr = (1.0f - tone) * tr + tone * outRight_[i] + g;
        right[start + i] = dryGain * right[start + i] + wetGain * tr + g;
        g = -g;
    }
    toneLeft_ = tl;
    toneRight_ = tr;
    ctx_.denormalGuard = g;
}

void ReverbEffect::reset() {
    model_.clearBuffers();
    // The tone filter carries on through a reset, except a state that is no
    // longer a number: nothing else would ever clear it.
    if (!std::isfinite(toneLeft_)) toneLeft_ = 0.0f;
    if (!std::isfinite(toneRight_)) toneRight_ = 0.0f;
}

}  // namespace veltrane
