#pragma once

#include <array>
#include <cstdint>

#include "engine/effect_chains.h"
#include "engine/engine_context.h"

namespace veltrane {

// A short modulated delay with feedback, kept at twice the sample rate (each
// input frame writes the new sample and the midpoint to the previous one), so
// the tap moves in half-frame steps: 2.5 to 155.5 frames behind the input.
// Runs in place on both channels. Audio thread.
//   EffBase delay start, EffDepth sweep depth and span, EffFeed feedback
//   (x 0.995), EffMix wet level (x 0.75); EffRate and EffShape through effectLfo(2).
class Flanger {
public:
    static constexpr int kLineLength = 4096;  // entries at twice the rate
    static constexpr int kTapSpan = 306;

    explicit Flanger(EngineContext& ctx) : ctx_(ctx) {}

    // Frames start..start+count-1 of left and right. Sets ctx.feedbackGain.
    void process(float* left, float* right, uint32_t start, uint32_t count, const EffectParams& p);
    void reset();

private:
    struct Channel {
        std::array<float, kLineLength> line{};
        float feedback = 0.0f;
    };

    EngineContext& ctx_;
    float modSmoothed_ = 0.0f;
    uint32_t writeIndex_ = 0;  // even, advanced by 2 per frame, kept below kLineLength
    std::array<Channel, 2> channels_{};
};

}  // namespace veltrane
