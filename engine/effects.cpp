/*
 * Runs the effect stage in place on one slice: it reads the type and user parameters, passes the
 * audio through the row's serial blocks, then splits it for the cross-fade pair if there is one.
 * run() maps each block to its processor and merges in the values the chain replaces. Rows share
 * one instance of each processor, so reset() clears them all, not just those of the current chain.
 */
#include "engine/effects.h"

#include "engine/distortion_shaper.h"

namespace veltrane {

namespace {

// Types that stay active below the bypass threshold: their EffMix is a floor or
// a mix of their own, not a wet level.
constexpr int kSubOscillatorType = 47;
// Both constants are row indices, one less than the number in the row's name, and must follow if
// the table's order changes.
constexpr int kAmplitudeModType = 48;
constexpr float kBypassMix = 0.01f;

}  // namespace

EffectSection::EffectSection(EngineContext& ctx)
    : ctx_(ctx),
      resonator_(ctx),
      flanger_(ctx),
      filterBank_(ctx),
      reverb_(ctx),
      crossFade_(ctx),
      subOscillator_(ctx),
      amplitudeMod_(ctx),
      pitchShifter_(ctx) {}

void EffectSection::renderEffects(float* left, float* right, uint32_t offset, uint32_t count) {
    const int t = effectTypeIndex(ctx_.param(kEffType));
    if (t < 0 || t >= kEffectTypeCount) return;
    const EffectParams user{ctx_.param(kEffBase), ctx_.param(kEffDepth), ctx_.param(kEffFeed), ctx_.param(kEffMix)};
    // A bypassed slice runs no block, so the processors' states stand still until the stage is
    // active again.
    if (user.mix < kBypassMix && t != kSubOscillatorType && t != kAmplitudeModType) return;

    const EffectChain& chain = kEffectChains[t];
    for (const BlockRun& block : chain.serial) run(block, user, left, right, offset, count);
    if (chain.hasCrossFade()) {
        crossFade_.split(left, right, offset, count);
        // The split buffers hold the slice from index 0, whereas left and right are addressed from
        // offset. X must run before Y, since resonator, flanger and filter bank share
        // ctx_.feedbackGain.
        run(chain.crossX, user, crossFade_.xLeft(), crossFade_.xRight(), 0, count);
        run(chain.crossY, user, crossFade_.yLeft(), crossFade_.yRight(), 0, count);
        crossFade_.combine(left, right, offset, count, user);
    }
}

void EffectSection::run(const BlockRun& block, const EffectParams& user, float* left, float* right, uint32_t start,
                        uint32_t count) {
    const EffectParams p = block.taken.applyTo(user);
    switch (block.block) {
        case EffectBlock::None: break;
        case EffectBlock::Resonator: resonator_.process(left, right, start, count, p); break;
        case EffectBlock::Flanger: flanger_.process(left, right, start, count, p); break;
        case EffectBlock::FilterBank: filterBank_.process(block.bankKind, left, right, start, count, p); break;
        case EffectBlock::Reverb: reverb_.process(left, right, start, count, p); break;
        case EffectBlock::SubOscillator: subOscillator_.process(left, right, start, count, p, false); break;
        // Same processor as the case above; only the last argument differs.
        case EffectBlock::SubOscillatorFixed: subOscillator_.process(left, right, start, count, p, true); break;
        case EffectBlock::AmplitudeMod: amplitudeMod_.process(left, right, start, count, p); break;
        case EffectBlock::PitchShifter: pitchShifter_.process(left, right, start, count, p); break;
    }
}

void EffectSection::reset() {
    resonator_.reset();
    flanger_.reset();
    filterBank_.reset();
    reverb_.reset();
    crossFade_.reset();
    subOscillator_.reset();
    amplitudeMod_.reset();
    pitchShifter_.reset();
}

}  // namespace veltrane
