/*
 * Colours a stereo signal with parallel resonant filters whose centres all follow one modulated
 * value. Each call first smooths that value and settles the feedback gain, then turns both into
 * coefficients and weights from the two tables; the frame loop filters, sums and mixes. The
 * feedback gain has to be settled before the band ends are computed, because it sets how far they
 * spread. The modulation smoother and filter histories persist between calls, and the denormal
 * guard passes through the shared context.
 */
#include "engine/filter_bank.h"

#include <cmath>

#include "engine/modulation.h"
#include "engine/parameter_scales.h"

namespace veltrane {

namespace {

constexpr BandEnd hz(float v) { return {v, BandEnd::Plain}; }
constexpr BandEnd timesC(float v) { return {v, BandEnd::TimesC}; }
constexpr BandEnd overC(float v) { return {v, BandEnd::OverC}; }

constexpr BandWeight fixed(float v) { return {v, 1.0f, 0.0f}; }
constexpr BandWeight twice(float offset, float slope) { return {2.0f, offset, slope}; }

// With feedbackGain at 0.5, c is 5.5: timesC(90) becomes 495 Hz and overC(1425) about 259 Hz. At c
// = 1 both keep their table value.
float endHz(BandEnd end, float c) {
    switch (end.scale) {
        case BandEnd::TimesC: return end.hz * c;
        case BandEnd::OverC: return end.hz / c;
        case BandEnd::Plain: break;
    }
    return end.hz;
}

}  // namespace

// Each cell runs from its e = 0 end to its e = 1 end.
// clang-format off
const std::array<std::array<BandSweep, kFilterBankBands>, kFilterBankKindCount> kFilterBankSweeps = {{
    // A1
    {{{hz(140), timesC(90)}, {hz(300), timesC(100)}, {hz(655), timesC(120)},
      {overC(1425), hz(140)}, {overC(3025), hz(160)}, {overC(6500), hz(180)}}},
    // A2
    {{{hz(400), timesC(50)}, {hz(2400), timesC(100)}, {hz(4400), timesC(200)},
      {overC(6400), hz(400)}, {overC(8400), hz(800)}, {overC(10400), hz(1600)}}},
    // A3
    {{{overC(12000), hz(400)}, {overC(7000), hz(700)}, {hz(1100), timesC(1200)},
      {overC(1600), hz(3200)}, {overC(700), hz(7000)}, {overC(400), hz(12000)}}},
    // A4
    {{{overC(4000), hz(50)}, {overC(5000), hz(150)}, {overC(6500), hz(250)},
      {hz(7000), timesC(350)}, {hz(7500), timesC(450)}, {overC(550), hz(8000)}}},
    // BP1
    {{{overC(14000), hz(50)}, {overC(15000), hz(150)}, {overC(16500), hz(250)},
      {hz(17000), timesC(350)}, {hz(17500), timesC(450)}, {overC(19550), hz(8000)}}},
    // BP2
    {{{overC(8400), hz(50)}, {overC(10400), hz(100)}, {overC(12400), hz(200)},
      {hz(16400), timesC(400)}, {hz(14400), timesC(800)}, {overC(18400), hz(1600)}}},
    // B1
    {{{overC(14000), timesC(50)}, {overC(500), timesC(1000)}, {overC(1500), hz(2000)},
      {overC(6000), hz(4000)}, {overC(12000), hz(4500)}, {overC(14000), hz(5000)}}},
    // B2
    {{{overC(300), hz(50)}, {hz(500), timesC(100)}, {hz(1500), timesC(300)},
      {hz(2000), timesC(500)}, {hz(6000), timesC(950)}, {overC(10000), hz(1700)}}},
}};
// clang-format on

// clang-format off
const std::array<std::array<BandWeight, kFilterBankBands>, kFilterBankKindCount> kFilterBankWeights = {{
    // A1
    {{fixed(2), twice(0.85f, -0.1f), twice(0.65f, -0.1f), twice(0.6f, -0.1f), twice(0.8f, -0.1f), twice(0.9f, -0.1f)}},
    // A2
    {{fixed(2), fixed(2), fixed(2), fixed(2), fixed(2), fixed(2)}},
    // A3
    {{fixed(2), fixed(2), twice(0.5f, -0.25f), twice(0.5f, -0.25f), fixed(2), fixed(2)}},
    // A4
    {{fixed(2), fixed(1.9f), twice(0.95f, -0.95f), fixed(1.9f), twice(0.9f, -0.4f), twice(0.3f, 0.6f)}},
    // BP1
    {{fixed(2), fixed(1.9f), twice(0.95f, -0.95f), fixed(1.9f), twice(0.9f, -0.4f), twice(0.3f, 0.6f)}},
    // BP2
    {{fixed(2), fixed(2), fixed(2), fixed(2), fixed(2), fixed(2)}},
    // B1
    {{fixed(2), fixed(2), twice(0.95f, -0.45f), twice(0.95f, -0.35f), twice(0.9f, -0.4f), twice(0.3f, 0.6f)}},
    // B2
    {{twice(0.1f, 0.8f), fixed(0.5f), fixed(0.5f), twice(0.9f, 0.05f), twice(0.2f, 0.75f), twice(0.8f, 0.1f)}},
}};
// clang-format on

void FilterBank::process(int kind, float* left, float* right, uint32_t start, uint32_t count, const EffectParams& p) {
    // Both tables are indexed by kind, so a value outside them returns here, before the audio, the
    // smoother or ctx_.feedbackGain is touched.
    if (kind < 0 || kind >= kFilterBankKindCount) return;
    LfoValue lfo = effectLfo(ctx_, 2.0f);
    int shape = wholeParam(ctx_.param(kEffShape));
    // 0 and 7 are the sine without and with rfMode. It moves 5 percent of the way to h per call,
    // the other shapes 25 percent, so those keep more of their edges.
    bool sineShape = shape == 0 || shape == 7;
    // The modulator covers a share of the room left above base: base 0.2, depth 0.5 and a
    // modulator of 1 give 0.2 + 0.5 * 0.8 = 0.6.
    float h = p.base + lfo.value * p.depth * (1.0f - p.base);
    modSmoothed_ = sineShape ? modSmoothed_ * 0.95f + h * 0.05f : modSmoothed_ * 0.75f + h * 0.25f;
    applyRfFeedback(ctx_, p.feed, lfo);

    const float sampleRate = ctx_.sampleRate;
    // At 40 kHz w equals the smoothed value; at 80 kHz it is half of it, so e then stays at 0.5 or
    // above for modulation inside 0..1.
    float w = modSmoothed_ * kCoefficientRateScale / sampleRate;
    // Below 40 kHz w can pass 1; e stays at its A end instead of running past it.
    float e = 1.0f - w;
    if (e < 0.0f) e = 0.0f;
    float c = 9.0f * ctx_.feedbackGain + 1.0f;
    // A centre at or above Nyquist makes sin(w) negative and the band-pass
    // unstable. Only sample rates below 40 kHz bring a centre this high.
    const float highest = 0.49f * sampleRate;

    std::array<Coefficients, kFilterBankBands> k;
    std::array<float, kFilterBankBands> weight;
    for (int b = 0; b < kFilterBankBands; ++b) {
        const BandSweep& sweep = kFilterBankSweeps[kind][b];
        float from = endHz(sweep.atZero, c);
        float to = endHz(sweep.atOne, c);
        float f = from + e * (to - from);
        if (f > highest) f = highest;
        double omega = static_cast<double>(f) * 6.2831853072 / sampleRate;
        // The divisor is twice the Q, so a higher Q means a smaller alpha and a narrower band.
        // Dividing by a0 below, once per call, keeps divisions out of the frame loop.
        double alpha = std::sin(omega) / (2.0 * 24.0);
        double a0 = 1.0 + alpha;
        k[b] = {static_cast<float>(alpha / a0), static_cast<float>(-alpha / a0),
                static_cast<float>(-2.0 * std::cos(omega) / a0), static_cast<float>((1.0 - alpha) / a0)};
        const BandWeight& wt = kFilterBankWeights[kind][b];
        // A1's second band, twice(0.85f, -0.1f), goes from 1.7 at e = 0 to 1.5 at e = 1.
        weight[b] = wt.scale * (wt.offset + wt.slope * e);
    }

    const float dry = 1.0f - p.mix;
    const float wet = p.mix;
    float g = ctx_.denormalGuard;
    float* io[2] = {left, right};
    for (uint32_t i = start; i < start + count; ++i) {
        for (int ch = 0; ch < 2; ++ch) {
            float x = io[ch][i];
            float sum = 0.0f;
            for (int b = 0; b < kFilterBankBands; ++b) {
                BandState& s = state_[ch][b];
                // The histories shift before the new sample goes in: after the moves s.y1 is the
                // previous output and y2 the one before it, as the recursion below needs.
                float x2 = s.x1;
                s.x1 = s.x0;
                s.x0 = x + g;
                float y2 = s.y1;
                s.y1 = s.y0;
                s.y0 = k[b].b0 * x + k[b].b2 * x2 - k[b].a1 * s.y1 - k[b].a2 * y2;
                s.y0 += g;
                sum += weight[b] * s.y0;
            }
            // Written after the band loop, since each band must see the same unprocessed x.
            io[ch][i] = dry * x + wet * sum + g;
        }
        g = -g;
    }
    ctx_.denormalGuard = g;
}

// Clears the smoother too, so the first call afterwards glides up from 0 and e starts near 1.
void FilterBank::reset() {
    modSmoothed_ = 0.0f;
    state_ = {};
}

}  // namespace veltrane
