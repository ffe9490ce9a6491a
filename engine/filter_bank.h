#pragma once

#include <array>
#include <cstdint>

#include "engine/effect_chains.h"
#include "engine/engine_context.h"

namespace veltrane {

// One end of a band's sweep, in Hz; c = 9 * feedbackGain + 1 (1..10) spreads it.
struct BandEnd {
    enum Scale : uint8_t { Plain, TimesC, OverC };
    float hz;
    Scale scale;
};

// A band's centre runs linearly from `atZero` (e = 0) to `atOne` (e = 1).
struct BandSweep {
    BandEnd atZero;
    BandEnd atOne;
};

// A band's weight in the wet sum: scale * (offset + slope * e).
struct BandWeight {
    float scale;
    float offset;
    float slope;
};

inline constexpr int kFilterBankBands = 6;

// Per kind (A1, A2, A3, A4, BP1, BP2, B1, B2), the six band sweeps and weights.
extern const std::array<std::array<BandSweep, kFilterBankBands>, kFilterBankKindCount> kFilterBankSweeps;
extern const std::array<std::array<BandWeight, kFilterBankBands>, kFilterBankKindCount> kFilterBankWeights;

// Six parallel narrow band-passes (Q 24) per channel, weighted and mixed with the
// dry signal. One modulated value sweeps all six centres; coefficients are rebuilt
// once per call, so a change of kind takes effect at the next slice while the band
// states carry over. Runs in place. Audio thread.
//   EffBase sweep start, EffDepth sweep depth, EffFeed spread (unscaled),
//   EffMix dry/wet cross-fade; EffRate and EffShape through effectLfo(2).
class FilterBank {
public:
    explicit FilterBank(EngineContext& ctx) : ctx_(ctx) {}

    // kind 0..7; frames start..start+count-1 of left and right. Sets ctx.feedbackGain.
    void process(int kind, float* left, float* right, uint32_t start, uint32_t count, const EffectParams& p);
    void reset();

private:
    struct Coefficients {
        float b0, b2, a1, a2;  // divided by a0; b1 is 0 for this band-pass
    };
    struct BandState {
        float x0 = 0.0f, x1 = 0.0f;  // inputs, newest first
        float y0 = 0.0f, y1 = 0.0f;  // outputs, newest first
    };

    EngineContext& ctx_;
    float modSmoothed_ = 0.0f;
    std::array<std::array<BandState, kFilterBankBands>, 2> state_{};
};

}  // namespace veltrane
