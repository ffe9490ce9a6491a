#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace veltrane {

// Frames the effect section's scratch buffers hold (cross-fade pairs, reverb
// output). The block driver keeps every slice at or below this.
inline constexpr uint32_t kEffectBufferFrames = 16384;

// The effect parameters an effect block reads. EffRate and EffShape reach the
// blocks only through effectLfo, and no chain replaces them.
struct EffectParams {
    float base = 0.0f;   // EffBase
    float depth = 0.0f;  // EffDepth
    float feed = 0.0f;   // EffFeed
    float mix = 0.0f;    // EffMix
};

// Values a chain hands one block in place of the user's parameters, for that
// block's run only: the stored parameter and the later blocks keep the user's.
struct TakenValues {
    std::optional<float> base = std::nullopt;
    std::optional<float> depth = std::nullopt;
    std::optional<float> feed = std::nullopt;
    std::optional<float> mix = std::nullopt;

    constexpr EffectParams applyTo(EffectParams p) const {
        return {base.value_or(p.base), depth.value_or(p.depth), feed.value_or(p.feed), mix.value_or(p.mix)};
    }
};

enum class EffectBlock : uint8_t {
    None,
    Resonator,
    Flanger,
    FilterBank,
    Reverb,
    SubOscillator,       // its own mix (EffMix) and modulation depth (EffDepth)
    SubOscillatorFixed,  // mix 0.5, no modulation
    AmplitudeMod,
    PitchShifter,
};

inline constexpr int kFilterBankKindCount = 8;  // A1, A2, A3, A4, BP1, BP2, B1, B2

// One block of a chain: which block, the filter-bank kind it runs (0..7) and the
// values it takes in place of the user's.
struct BlockRun {
    EffectBlock block = EffectBlock::None;
    int8_t bankKind = 0;
    TakenValues taken{};
};

// Whether the voices read their samples through the distortion shaper, and
// whether its amount follows the effect modulator.
enum class VoiceDistortion : uint8_t { None, Plain, Modulated };

// One effect type: the serial blocks run in order on the stage's input; then, if
// crossX is set, a cross-fade of crossX (run first) and crossY on the result.
struct EffectChain {
    const char* name;  // as the editor's effect menu shows it
    VoiceDistortion distortion;
    std::array<BlockRun, 3> serial;
    BlockRun crossX;
    BlockRun crossY;

    bool hasCrossFade() const { return crossX.block != EffectBlock::None; }
};

inline constexpr int kEffectTypeCount = 133;

// Row t is effect type t (EffType read as a whole number); its name begins with t + 1.
extern const std::array<EffectChain, kEffectTypeCount> kEffectChains;

// The chain EffType selects, or null for a value that selects none (outside
// 0..132, or not a number): the effect stage passes those through.
const EffectChain* effectChainFor(float effType);

}  // namespace veltrane
