#pragma once

#include <cstdint>

namespace veltrane {

// The vector voice stage: several voices rendered side by side, one voice per
// lane of a vector register, with the same arithmetic in the same order as the
// scalar reader of each voice. Only plain data and declarations here: this
// header is also compiled with AVX2 enabled, and an inline function it shared
// with the baseline code could end up as AVX2 code in both.

inline constexpr uint32_t kMaxLanes = 32;

// One batch of voices: consecutive slots of the voice table, a voice per lane.
// The voices' state is read and written where it lives, so nothing is copied
// in or out per slice; each pointer is at the batch's first slot. VoiceEngine
// writes the per-slice arrays for the lanes it renders, the kernels advance
// them frame by frame. A lane with `active` 0 keeps its state and adds nothing,
// whatever its arrays hold. Audio thread.
struct VoiceLanes {
    float *a, *b, *c, *d;     // filter state, in place
    float* cutoff;            // smoothed filter coefficient, in place
    float* amp;               // smoothed amplitude, in place
    const int32_t* position;  // output frames, as in the voice table
    const float* ratio;       // sample frames per output frame
    float* guard;             // the denormal guard this voice's own reader sees at the next frame
    float* guardFlipped;      // -guard: the guard one frame later
    const float* cutoffStep;  // coefficient target * 0.01
    const float* ampStep;     // amplitude target * 0.01
    const float *gainLeft, *gainRight;
    const int16_t* const* data;
    const int32_t* active;  // -1 for a lane the batch renders
    // In the frame renderWrap renders, lanes with wrapMask -1 read frame
    // wrapIndex with no fraction: the looped reader's jump to the loop start.
    const int32_t* wrapMask;
    const int32_t* wrapIndex;
    // The active lanes, a bit each from lane 0: only they read samples.
    uint32_t reading;
    float resoGain;     // Reso * 0.83, the same for every voice
    float dry, amount;  // distortion shaper, the same for every voice
};

// One instruction set's kernels. `laneCount` counts the batch's lanes from 0;
// the slots above it, up to the next multiple of width, must exist and be
// inactive. left and right point at the slice's first frame.
struct VoiceKernel {
    const char* name;
    uint32_t width;     // lanes per register
    uint32_t maxLanes;  // lanes per batch: width times the registers interleaved
    // Frames begin..end-1; no lane may wrap or reach its end inside them.
    void (*render)(const VoiceLanes& lanes, uint32_t laneCount, uint32_t begin, uint32_t end, bool distorted,
                   float* left, float* right);
    // Frame `frame` alone, with the wrap override.
    void (*renderWrap)(const VoiceLanes& lanes, uint32_t laneCount, uint32_t frame, bool distorted, float* left,
                       float* right);
};

// Null where the translation unit was built without the instruction set. The
// AVX2 kernels may only be called where the processor has AVX2.
const VoiceKernel* sse2VoiceKernel();
const VoiceKernel* avx2VoiceKernel();

}  // namespace veltrane
