#pragma once

#include <cstdint>

#include "engine/dc_blocker.h"
#include "engine/delays.h"
#include "engine/effects.h"
#include "engine/engine_context.h"
#include "engine/ensemble.h"
#include "engine/modulation.h"
#include "engine/slice_stages.h"
#include "engine/voices.h"
#include "engine/volume.h"

namespace veltrane {

// The whole sound engine: its tables, the voice table and the six stages that
// run, in this order, on every render slice. ctx.sampleRate must hold the rate
// the delay lines are sized for when the engine is built. Audio thread, except
// construction and where a member says otherwise. It is the block driver's
// stages itself; tests hand the driver stages of their own.
class Engine final : public SliceStages {
public:
    explicit Engine(EngineContext& ctx);
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    void renderVoices(float* left, float* right, uint32_t offset, uint32_t count) override {
        voices.renderVoices(left, right, offset, count);
    }
    void renderEnsemble(float* left, float* right, uint32_t offset, uint32_t count) override {
        ensemble.renderEnsemble(left, right, offset, count);
    }
    void renderEffects(float* left, float* right, uint32_t offset, uint32_t count) override {
        effects.renderEffects(left, right, offset, count);
    }
    void removeDcOffset(float* left, float* right, uint32_t offset, uint32_t count) override {
        dcBlocker.removeDcOffset(left, right, offset, count);
    }
    void renderDelays(float* left, float* right, uint32_t offset, uint32_t count) override {
        delays.renderDelays(left, right, offset, count);
    }
    void applyVolume(float* left, float* right, uint32_t offset, uint32_t count) override {
        volume.applyVolume(left, right, offset, count);
    }

    // Clears the signal state of every stage. The voice table, the parameters,
    // the delay positions, the reverb's tone filter, feedbackGain and the bend,
    // vibrato and voice smoothers are kept, each unless it is no longer finite.
    void resetEngine() override;
    // A request: the audio thread ends the voices at its next voice stage, or
    // earlier when the MIDI input carries it out first.
    void allNotesOff() override { voices.requestAllNotesOff(); }

    EngineContext& ctx;
    ShapeTables shapes;
    Vibrato vibrato;
    VoiceEngine voices;
    Ensemble ensemble;
    EffectSection effects;
    DcBlocker dcBlocker;
    Delays delays;
    Volume volume;
};

}  // namespace veltrane
