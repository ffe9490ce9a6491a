#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "engine/effect_chains.h"
#include "engine/engine_context.h"

namespace veltrane {

template <std::size_t N>
constexpr int reverbLengthSum(const std::array<int, N>& lengths) {
    int sum = 0;
    for (int n : lengths) sum += n;
    return sum;
}

// Stereo reverberator of the Freeverb design: per channel eight lowpass-feedback
// combs in parallel into four all-passes in series. Delay lengths are in samples
// at every sample rate. All buffers are inline. Audio thread, except the
// construction.
class ReverbModel {
public:
    static constexpr int kCombs = 8;
    static constexpr int kAllpasses = 4;
    static constexpr int kStereoSpread = 23;  // right channel lengths = left + 23
    static constexpr std::array<int, kCombs> kCombLengths = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    static constexpr std::array<int, kAllpasses> kAllpassLengths = {556, 441, 341, 225};

    ReverbModel();
    ReverbModel(const ReverbModel&) = delete;
    ReverbModel& operator=(const ReverbModel&) = delete;

    void setRoomSize(float v);  // comb feedback v * 0.28 + 0.7
    void setDamping(float v);   // v * 0.4
    void setWetLevel(float v);  // v * 3
    void setDryLevel(float v);  // v * 2
    void setWidth(float v);
    void setMode(float v);  // at or above 0.5: freeze (no new input, no loss)

    float roomSize() const { return roomSize_; }
    float damping() const { return damping_; }
    float wet() const { return wet_; }
    float dry() const { return dry_; }
    float width() const { return width_; }
    bool frozen() const { return mode_ >= kFreezeMode; }

    // Zeroes every comb and all-pass buffer and the combs' low-pass states,
    // unless frozen.
    void clearBuffers();

    // count frames; each of the four pointers steps by stride.
    void processReplace(const float* inL, const float* inR, float* outL, float* outR, uint32_t count, int stride);

private:
    static constexpr float kFreezeMode = 0.5f;

    struct Comb {
        float feedback = 0.0f;
        float filterStore = 0.0f;
        float damp1 = 0.0f;
        float damp2 = 0.0f;
        int offset = 0;  // of the buffer in pool_
        int length = 0;
        int index = 0;
    };
    struct Allpass {
        float feedback = 0.0f;
        int offset = 0;
        int length = 0;
        int index = 0;
    };

    float comb(Comb& c, float input);
    float allpass(Allpass& a, float input);
    void update();

    float gain_ = 0.0f;
    float roomSize_ = 0.0f, roomSizeActive_ = 0.0f;
    float damping_ = 0.0f, dampingActive_ = 0.0f;
    float wet_ = 0.0f, wet1_ = 0.0f, wet2_ = 0.0f;
    float dry_ = 0.0f;
    float width_ = 0.0f;
    float mode_ = 0.0f;
    std::array<std::array<Comb, kCombs>, 2> combs_{};
    std::array<std::array<Allpass, kAllpasses>, 2> allpasses_{};
    static constexpr int kPoolSize =
        2 * (reverbLengthSum(kCombLengths) + reverbLengthSum(kAllpassLengths)) + (kCombs + kAllpasses) * kStereoSpread;
    std::array<float, kPoolSize> pool_{};  // every comb and all-pass buffer, one after another
};

// The reverb effect block: halves the input, maps EffDepth to room size and
// EffBase to damping, darkens the reverberated signal with a one-pole tone filter
// also driven by EffBase, and mixes it with the halved input by EffMix. Audio
// thread, except the construction.
class ReverbEffect {
public:
    explicit ReverbEffect(EngineContext& ctx);

    // Frames start..start+count-1 of left and right, count at most kEffectBufferFrames.
    void process(float* left, float* right, uint32_t start, uint32_t count, const EffectParams& p);
    // Clears the model's buffers (unless frozen); the tone filter keeps its state
    // unless that is not a finite number.
    void reset();

private:
    EngineContext& ctx_;
    ReverbModel model_;
    float toneLeft_ = 0.0f;
    float toneRight_ = 0.0f;
    std::unique_ptr<float[]> outLeft_;  // the model's output for one slice
    std::unique_ptr<float[]> outRight_;
};

}  // namespace veltrane
