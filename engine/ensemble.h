#pragma once

#include <cstdint>

#include "engine/engine_context.h"
#include "engine/shifter_line.h"

namespace veltrane {

// Stage 2 of every slice: a stereo detune (EnsAmount, EnsMix). The left shifter
// runs sharp; the right one, fed the left's output plus the right input, runs
// flat, so the right output carries both detunings. Works in place.
class Ensemble {
public:
    explicit Ensemble(EngineContext& ctx) : ctx_(ctx) {}

    // Audio thread: frames offset..offset+count-1 of both arrays.
    void renderEnsemble(float* left, float* right, uint32_t offset, uint32_t count);
    // Clears both lines and their positions (resetEngine).
    void reset();

    const ShifterLine& line(int channel) const { return channel == 0 ? line1_ : line2_; }

private:
    EngineContext& ctx_;
    ShifterLine line1_;
    ShifterLine line2_;
};

}  // namespace veltrane
