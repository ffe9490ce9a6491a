#pragma once

#include "plugin/slice_stages.h"

namespace veltrane {

class Engine;

// The block driver's stages as this plug-in's Engine runs them.
class EngineStages final : public SliceStages {
public:
    explicit EngineStages(Engine& engine) : engine_(engine) {}

    void renderVoices(float* left, float* right, uint32_t first, uint32_t count) override;
    void renderEnsemble(float* left, float* right, uint32_t first, uint32_t count) override;
    void renderEffects(float* left, float* right, uint32_t first, uint32_t count) override;
    void removeDcOffset(float* left, float* right, uint32_t first, uint32_t count) override;
    void renderDelays(float* left, float* right, uint32_t first, uint32_t count) override;
    void applyVolume(float* left, float* right, uint32_t first, uint32_t count) override;
    void resetEngine() override;
    // A request: the audio thread ends the voices at its next voice stage, or
    // earlier when processEvents carries it out first.
    void allNotesOff() override;

private:
    Engine& engine_;
};

}  // namespace veltrane
