#pragma once

#include <cstdint>
#include <vector>

#include "engine/engine_context.h"

namespace veltrane {

// One echo line. The two positions advance together and wrap at the loop length
// DelTime sets, so the echo delay is their separation around the loop; they are
// never reset, so a separation the wraps produced outlives resetEngine.
struct DelayLine {
    std::vector<float> buffer;  // sized once, at construction
    int32_t writePosition = 0;  // 0..length-1
    int32_t readPosition = 0;   // 0..length-1
};

// Stage 5 of every slice: line 1 echoes the left channel (DelTime1, DelFeed1,
// DelMix1), line 2 the right one (DelTime2, DelFeed2, DelMix2). In place.
class Delays {
public:
    // Main thread, at construction: both lines get trunc(ctx.sampleRate) frames
    // (one second at the rate then known) and keep them when the rate changes.
    explicit Delays(EngineContext& ctx);

    // Audio thread: frames offset..offset+count-1 of both arrays. Allocates nothing.
    void renderDelays(float* left, float* right, uint32_t offset, uint32_t count);
    // Zeroes both buffers; the positions stay (resetEngine).
    void reset();

    int32_t length() const { return length_; }
    const DelayLine& line(int channel) const { return line_[channel]; }

private:
    struct Settings {
        int32_t loop;
        float wet, dry, feed;
    };
    Settings settings(int timeParam, int feedParam, int mixParam) const;

    EngineContext& ctx_;
    int32_t length_;
    DelayLine line_[2];
};

}  // namespace veltrane
