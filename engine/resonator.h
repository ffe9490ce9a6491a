#pragma once

#include <array>
#include <cstdint>

#include "engine/effect_chains.h"
#include "engine/engine_context.h"

namespace veltrane {

// Six first-order all-passes with feedback from the last back to the input, the
// coefficient swept by the effect modulator: a phaser-like set of notches and
// peaks. Runs in place on both channels. Audio thread.
//   EffBase sweep start, EffDepth sweep depth, EffFeed feedback (x 0.79794),
//   EffMix dry/wet cross-fade; EffRate and EffShape through effectLfo(1).
class Resonator {
public:
    static constexpr int kStages = 6;
    static constexpr float kRestCoefficient = -0.95f;

    explicit Resonator(EngineContext& ctx) : ctx_(ctx) {}

    // Frames start..start+count-1 of left and right. Sets ctx.feedbackGain.
    void process(float* left, float* right, uint32_t start, uint32_t count, const EffectParams& p);
    void reset();

private:
    struct Channel {
        float feedback = 0.0f;
        float previousInput = 0.0f;
        std::array<float, kStages> stage{};
    };

    EngineContext& ctx_;
    float modSmoothed_ = 0.0f;
    float coefficient_ = kRestCoefficient;  // smoothed per frame toward the slice's target
    std::array<Channel, 2> channels_{};
};

}  // namespace veltrane
