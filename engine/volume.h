#pragma once

#include <cstdint>

#include "engine/engine_context.h"

namespace veltrane {

// Stage 6 of every slice: the Vol parameter as one gain on both channels, linear
// up to 0.5 and exponential above it, up to about +15.5 dB at 1. Nothing limits
// the result. Holds no state, so resetEngine has nothing to clear here.
class Volume {
public:
    explicit Volume(const EngineContext& ctx) : ctx_(ctx) {}

    // Audio thread: frames offset..offset+count-1 of both arrays.
    void applyVolume(float* left, float* right, uint32_t offset, uint32_t count);

    // Gain for a Vol value.
    static float gainFor(float vol);

private:
    const EngineContext& ctx_;
};

}  // namespace veltrane
