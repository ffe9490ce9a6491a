/*
 * Supplies the engine's modulation from wave tables, read at a phase recomputed from the slice
 * index instead of accumulated. effectLfo yields a slice's value, phase and rfMode, and
 * applyRfFeedback needs that result to set the shared feedback gain, so it runs second. Vibrato
 * reads the half-sine table by the same phase rule.
 */
#include "engine/modulation.h"

#include <cmath>

#include "engine/numeric.h"

namespace veltrane {

const char* const kEffectShapeNames[kEffectShapeCount] = {
    "1. Sine",   "2. Rand",   "3. Sqre",   "4. Up",   "5. Down",   "6. UpDn",   "7. Step",
    "8. SineRF", "9. RandRF", "10.SqreRF", "11.UpRF", "12.DownRF", "13.UpDnRF", "14.StepRF",
};

// 2^31 counts as 1 under this modulus, so bits above bit 30 are folded back in at the bottom. Seed
// 1 gives state 16807 and returns 8403; a state of 0 would stay 0.
uint32_t ParkMiller::next() {
    uint32_t lo = 16807u * (state_ & 0xFFFFu);
    uint32_t hi = 16807u * (state_ >> 16);
    lo += (hi & 0x7FFFu) << 16;
    if (lo > 0x7FFFFFFFu) lo = (lo & 0x7FFFFFFFu) + 1;
    lo += hi >> 15;
    if (lo > 0x7FFFFFFFu) lo = (lo & 0x7FFFFFFFu) + 1;
    state_ = lo;
    return state_ / 2;
}

void buildShapeTables(ShapeTables& out, ParkMiller& noise) {
    static constexpr float kStepLevels[16] = {0.99f, 0.88f, 0.77f, 0.66f, 0.55f, 0.44f, 0.33f, 0.22f,
                                              0.11f, 0.22f, 0.33f, 0.44f, 0.55f, 0.66f, 0.77f, 0.88f};
    auto& t = out.table;
    for (int i = 0; i < kShapeTableSize; ++i) {
        t[kHalfSine][i] = static_cast<float>(std::sin(i / 4096.0 * 3.1415926535));
        t[kNoise][i] = static_cast<float>(noise.next() & 0xFFFFu) / 65535.0f;
        t[kSquare][i] = i <= 2047 ? 0.99f : 0.0f;
        t[kRampUp][i] = static_cast<float>(i) / 4096.0f;
        t[kRampDown][i] = 1.0f - static_cast<float>(i) / 4096.0f;
        t[kSteps][i] = kStepLevels[i / 256];
    }
    // Alternates 128 entries of each ramp: entry 100 is 100/4096, entry 200 is 1 - 200/4096.
    for (int i = 0; i < kShapeTableSize; ++i) t[kUpDown][i] = (i % 256) < 128 ? t[kRampUp][i] : t[kRampDown][i];
    for (auto& table : t)
        for (float& v : table)
            if (v == 0.0f) v = kDenormalGuardStart;
}

namespace {

// trunc(sliceIndex * k) modulo 4096, formed wide so the phase keeps cycling
// however long the plug-in runs; nonsense rates read as phase 0.
int slicePhase(uint32_t sliceIndex, double k) {
    double p = static_cast<double>(sliceIndex) * k;
    // The negated test also catches NaN, and the limit lies inside the int64_t range, so the cast
    // below is defined.
    if (!(std::fabs(p) < 9.0e18)) return 0;
    int64_t whole = static_cast<int64_t>(p) % kShapeTableSize;
    return static_cast<int>(whole < 0 ? whole + kShapeTableSize : whole);
}

}  // namespace

LfoValue effectLfo(const EngineContext& ctx, float rateScale) {
    LfoValue out;
    // A stored value beyond any int (or NaN) would make the conversion undefined;
    // it reads as a negative index, the sine without rfMode.
    const float shape = ctx.param(kEffShape);
    int n = (shape > -1.0e6f && shape < 1.0e6f) ? wholeParam(shape) : -1;
    out.rfMode = n > 6.5;
    if (out.rfMode) n -= 7;
    const auto& table = (n >= 0 && n <= 6) ? (*ctx.shapes)[n] : (*ctx.shapes)[kHalfSine];
    float r = responseCurve(ctx.param(kEffRate)) * rateScale;
    // Table entries advanced per slice at r = 1. A sine with r = 0.25 moves 1024 entries, so its
    // cycle takes 4 slices.
    double k = n == 0 ? 4096.0 : (n >= 2 && n <= 5) ? 409.0 : 40.9;
    out.phase = slicePhase(ctx.sliceIndex, k * r);
    out.value = table[out.phase];
    return out;
}

void applyRfFeedback(EngineContext& ctx, float F, const LfoValue& lfo) {
    if (!lfo.rfMode) {
        ctx.feedbackGain = F;
        return;
    }
    int p = lfo.phase;
    if (p == 1024 || p == 2048 || p == 3072) return;
    bool rising = p < 1024 || (p > 2048 && p < 3072);
    float target = rising ? F : 1.0f - F;
    // From a gain of 0 with F = 0.8, two rising slices give 0.4 and then 0.6.
    ctx.feedbackGain = 0.5f * target + 0.5f * ctx.feedbackGain;
}

Vibrato::Slice Vibrato::forSlice(const EngineContext& ctx) {
    int phase = slicePhase(ctx.sliceIndex, 409.6 * ctx.param(kLfoRate));
    // Centred to -0.5..0.5; the 0.3 below complements the 0.7 that step() keeps of its smoother.
    float raw = (*ctx.shapes)[kHalfSine][phase] - 0.5f;
    return {raw * 0.3f, ctx.param(kLfoDepth), ctx.modWheel};
}

}  // namespace veltrane
