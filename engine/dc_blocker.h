#pragma once

#include <cstdint>

#include "engine/engine_context.h"

namespace veltrane {

// Stage 4 of every slice: a one-pole high-pass with its corner at 80 Hz, per
// channel, in place.
class DcBlocker {
public:
    explicit DcBlocker(EngineContext& ctx) : ctx_(ctx) {}

    // Audio thread: frames offset..offset+count-1 of both arrays.
    void removeDcOffset(float* left, float* right, uint32_t offset, uint32_t count);
    // Zeroes both channels' previous input and output (resetEngine).
    void reset();

    // Pole of the filter at the engine's sample rate: 1 - 2 pi 80 / rate.
    float pole() const;

private:
    struct Channel {
        float previousInput = 0.0f;
        float previousOutput = 0.0f;
    };

    EngineContext& ctx_;
    Channel channel_[2];
};

}  // namespace veltrane
