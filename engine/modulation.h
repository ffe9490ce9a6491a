#pragma once

#include <array>
#include <cstdint>

#include "engine/engine_context.h"

namespace veltrane {

inline constexpr int kShapeTableSize = 4096;

enum ShapeTableIndex : int { kHalfSine, kNoise, kSquare, kRampUp, kRampDown, kUpDown, kSteps, kShapeTableCount };

// The seven wave tables of the modulators, built once at construction. A whole
// table is one modulation cycle.
struct ShapeTables {
    std::array<std::array<float, kShapeTableSize>, kShapeTableCount> table{};
    const std::array<float, kShapeTableSize>& operator[](int i) const { return table[i]; }
};

// Park-Miller minimal standard generator, s <- 16807 s mod (2^31 - 1), formed
// without a division. Each draw returns s div 2.
class ParkMiller {
public:
    explicit ParkMiller(uint32_t seed = 1) : state_(seed) {}
    uint32_t next();

private:
    uint32_t state_;
};

// Builds the seven tables; the noise table draws on `noise`. Zero entries become
// the magnitude of the denormal guard, as every other state of the engine would.
void buildShapeTables(ShapeTables& out, ParkMiller& noise);

inline constexpr int kEffectShapeCount = 14;
// The shape menu's names, in the order of EffShape.
extern const char* const kEffectShapeNames[kEffectShapeCount];

struct LfoValue {
    float value = 0.0f;  // 0..1
    int phase = 0;       // 0..4095
    bool rfMode = false;
};

// The effect modulator, stepped from the slice index; rateScale is 1 or 2.
LfoValue effectLfo(const EngineContext& ctx, float rateScale);

// Sets ctx.feedbackGain from an effect's scaled feedback F: F itself, or with rfMode
// a swing between F and 1 - F twice per cycle, halfway per slice.
void applyRfFeedback(EngineContext& ctx, float F, const LfoValue& lfo);

// Pitch modulator of every voice; its smoother is engine-wide and advances on
// every call (once per voice per slice).
struct Vibrato {
    // What every step of one slice reads: the table value at the slice's
    // phase (its share toward the smoother), the depth and the mod wheel.
    struct Slice {
        float rawShare = 0.0f;
        float depth = 0.0f;
        float modWheel = 0.0f;
    };
    static Slice forSlice(const EngineContext& ctx);

    float smoothed = 0.0f;
    // Semitones to add to the voice's tuning.
    float step(const EngineContext& ctx) { return step(forSlice(ctx)); }
    float step(const Slice& s) {
        smoothed = smoothed * 0.7f + s.rawShare;
        return 2.0f * smoothed * s.depth + s.modWheel * smoothed * 2.0f;
    }
};

}  // namespace veltrane
