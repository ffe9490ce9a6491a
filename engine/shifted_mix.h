#pragma once

#include <array>
#include <cstdint>

#include "engine/engine_context.h"
#include "engine/modulation.h"
#include "engine/numeric.h"
#include "engine/shifter_line.h"

namespace veltrane {

// What one frame of a shifted mix asks: the lines' read speed (1 unison, 0.5
// an octave down) and the shifted signal's share of the output.
struct ShiftedFrame {
    float speed;
    float wet;
};

// The loop the pitch shifter and the sub oscillator share: both channels through
// a shifter line of their own and cross-faded with it, the effect modulator's
// value smoothed per frame (0.95 of the last plus 0.05 of the new), and each
// frame's speed and share taken from the smoothed value. Runs in place. Audio
// thread; allocates nothing.
class ShiftedMix {
public:
    // frame(smoothed) gives the frame's ShiftedFrame; it is inlined, so each
    // effect keeps a loop of its own shape.
    template <class FrameRule>
    void process(EngineContext& ctx, float* left, float* right, uint32_t start, uint32_t count, FrameRule frame) {
        const float value = effectLfo(ctx, 1.0f).value;
        float g = ctx.denormalGuard;
        float s = smoothed_;
        ShifterLine& l = lines_[0];
        ShifterLine& r = lines_[1];
        for (uint32_t i = start; i < start + count; ++i) {
            s = s * 0.95f + 0.05f * value + g;
            const ShiftedFrame f = frame(s);
            const float a = l.process(left[i], f.speed, floorToInt(l.readPos), g);
            const float b = r.process(right[i], f.speed, floorToInt(r.readPos), g);
            left[i] = (1.0f - f.wet) * left[i] + f.wet * a;
            right[i] = (1.0f - f.wet) * right[i] + f.wet * b;
            g = -g;
        }
        smoothed_ = s;
        ctx.denormalGuard = g;
    }

    void reset() {
        smoothed_ = 0.0f;
        for (ShifterLine& line : lines_) line.reset();
    }

private:
    float smoothed_ = 0.0f;
    std::array<ShifterLine, 2> lines_{};
};

}  // namespace veltrane
