#pragma once

#include <cstdint>

#include "engine/amplitude_mod.h"
#include "engine/crossfade.h"
#include "engine/effect_chains.h"
#include "engine/engine_context.h"
#include "engine/filter_bank.h"
#include "engine/flanger.h"
#include "engine/pitch_shifter.h"
#include "engine/resonator.h"
#include "engine/reverb.h"
#include "engine/sub_oscillator.h"

namespace veltrane {

// Stage 3 of every slice: the effect chain EffType selects, built from the
// blocks below as its row in kEffectChains says. Construction allocates the
// cross-fade and reverb buffers; nothing is allocated afterwards.
class EffectSection {
public:
    explicit EffectSection(EngineContext& ctx);
    EffectSection(const EffectSection&) = delete;
    EffectSection& operator=(const EffectSection&) = delete;

    // In place on frames offset..offset+count-1; count at most kEffectBufferFrames
    // (the block driver caps the slice). EffMix below 0.01 bypasses the stage,
    // except for "48. Sub Oscillator" and "49. Amplitude Mod". Audio thread.
    void renderEffects(float* left, float* right, uint32_t offset, uint32_t count);

    // Clears every block's signal state (part of resetEngine); feedbackGain and
    // the reverb's tone filter carry over. Audio thread, or while audio is stopped.
    void reset();

private:
    void run(const BlockRun& block, const EffectParams& user, float* left, float* right, uint32_t start,
             uint32_t count);

    EngineContext& ctx_;
    Resonator resonator_;
    Flanger flanger_;
    FilterBank filterBank_;
    ReverbEffect reverb_;
    CrossFade crossFade_;
    SubOscillator subOscillator_;
    AmplitudeMod amplitudeMod_;
    PitchShifter pitchShifter_;
};

}  // namespace veltrane
