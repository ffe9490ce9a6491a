#pragma once

#include <cstdint>

namespace veltrane {

// The vector voice stage: several voices rendered side by side, one voice per
// lane of a vector register, with the same arithmetic in the same order as the
// scalar reader of each voice. Only plain data and declarations here: this
// header is also compiled with AVX2 enabled, and an inline function it shared
// with the baseline code could end up as AVX2 code in both.

inline constexpr uint32_t kMaxLanes = 32;

// One batch of voices as arrays of lanes. VoiceEngine fills it once per slice,
// the kernels advance it frame by frame, VoiceEngine writes the results back.
// An idle lane holds zeros (gains, guard and ratio included) and reads two zero
// frames, so it adds exactly nothing. Audio thread.
struct alignas(32) VoiceLanes {
    float a[kMaxLanes], b[kMaxLanes], c[kMaxLanes], d[kMaxLanes];  // filter state
    float cutoff[kMaxLanes];      // smoothed filter coefficient
    float amp[kMaxLanes];         // smoothed amplitude
    float guard[kMaxLanes];         // the denormal guard this voice's own reader sees at the next frame
    float guardFlipped[kMaxLanes];  // -guard: the guard one frame later
    int32_t position[kMaxLanes];  // output frames, as in the voice table
    float ratio[kMaxLanes];       // sample frames per output frame
    float cutoffStep[kMaxLanes];  // coefficient target * 0.01
    float ampStep[kMaxLanes];     // amplitude target * 0.01
    float resoGain[kMaxLanes];    // Reso * 0.83
    float gainLeft[kMaxLanes], gainRight[kMaxLanes];
    float dry[kMaxLanes], amount[kMaxLanes];  // distortion shaper; 1 and 0 pass the sample unchanged
    const int16_t* data[kMaxLanes];
    // In the frame renderWrap renders, lanes with wrapMask -1 read frame
    // wrapIndex with no fraction: the looped reader's jump to the loop start.
    int32_t wrapMask[kMaxLanes];
    int32_t wrapIndex[kMaxLanes];
};

// One instruction set's kernels. `lanes` counts the batch's lanes from 0; the
// lanes above it, up to the next multiple of width, must be idle. left and
// right point at the slice's first frame.
struct VoiceKernel {
    const char* name;
    uint32_t width;     // lanes per register
    uint32_t maxLanes;  // lanes per batch: width times the registers interleaved
    // Frames begin..end-1; no lane may wrap or reach its end inside them.
    void (*render)(VoiceLanes& lanes, uint32_t laneCount, uint32_t begin, uint32_t end, bool distorted, float* left,
                   float* right);
    // Frame `frame` alone, with the wrap override.
    void (*renderWrap)(VoiceLanes& lanes, uint32_t laneCount, uint32_t frame, bool distorted, float* left,
                       float* right);
};

// Null where the translation unit was built without the instruction set. The
// AVX2 kernels may only be called where the processor has AVX2.
const VoiceKernel* sse2VoiceKernel();
const VoiceKernel* avx2VoiceKernel();

}  // namespace veltrane
