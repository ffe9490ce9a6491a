/*
 * Computes the figures behind the manual's tables by calling the engine's mappings or running its
 * processors at the reference rate, and formats such figures as text. Measurements that need an
 * engine context build their own Bench, set a few parameters, step the processor by slices or
 * blocks, and then count frames, crossings or wraps. No state is carried from one measurement to
 * the next. The effect rates and filter bank bands are scaled from a probe or a sweep table rather
 * than measured at each knob position.
 */
#include "tools/manual_tables/units.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>

#include "engine/delays.h"
#include "engine/engine_context.h"
#include "engine/envelopes.h"
#include "engine/filter_bank.h"
#include "engine/modulation.h"
#include "engine/numeric.h"
#include "engine/parameter_scales.h"
#include "engine/voice_filter.h"
#include "engine/volume.h"
#include "plugin/synth_plugin.h"

namespace veltrane::manual {

namespace {

// The voice stage's and the filter bank's coefficient scale at 44.1 kHz.
constexpr double kCoefficientScale = kCoefficientRateScale / kReferenceRate;

// %g drops trailing zeros (15.0 becomes "15") and turns to exponent form once the rounded value
// needs more than the given digits: 999.6 at three digits prints "1e+03". Callers pick their unit
// with that in mind.
std::string significant(double v, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*g", digits, v);
    return text;
}

// An engine context of our own, as the plug-in builds one, with every program
// parameter at 0 unless a measurement sets it.
struct Bench {
    std::array<float, kProgramParamCount> params{};
    ShapeTables shapes;
    EngineContext ctx;

    Bench() {
        // The noise starts from the same value in every Bench, so that separate measurements work
        // from like tables.
        ParkMiller noise(1);
        buildShapeTables(shapes, noise);
        ctx.sampleRate = kReferenceRate;
        // The context keeps pointers into this object, so a Bench must stay where it was built: a
        // copy's context would still point at the first one's parameters and shapes.
        ctx.liveParams = params.data();
        ctx.programParams.store(params.data());
        ctx.shapes = &shapes;
    }
};

}  // namespace

std::string formatSeconds(double seconds) {
    // Three digits of milliseconds below a second; 0.9996 s reads "1 s", not "1e+03 ms".
    if (seconds < 0.9995) return significant(seconds * 1000.0, 3) + " ms";
    return significant(seconds, 3) + " s";
}

std::string formatHertz(double hz) {
    if (hz >= 1000.0) return significant(hz / 1000.0, 3) + " kHz";
    // Very slow rates get two digits: 0.0456 reads "0.046 Hz".
    if (hz < 0.1) return significant(hz, 2) + " Hz";
    return significant(hz, 3) + " Hz";
}

std::string formatDecibels(double gain) {
    // Written as a negation so that NaN lands here too, along with zero and negative gains.
    if (!(gain > 0.0)) return "\u2212\u221e dB";
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f dB", 20.0 * std::log10(gain));
    std::string s = text;
    // A gain of 0.999 is about -0.009 dB and would print as "-0.0 dB"; the sign is dropped for
    // values that round to zero.
    if (s == "-0.0 dB" || s == "+0.0 dB") return "0.0 dB";
    if (s[0] == '-') s = "\u2212" + s.substr(1);  // a minus sign, not a hyphen
    return s;
}

std::string formatKnob(float value) {
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
    return text;
}

std::vector<EnvelopeTimeRow> envelopeTimes() {
    std::vector<EnvelopeTimeRow> rows;
    for (float v : {0.0f, 0.1f, 0.25f, 0.5f, 0.6f, 0.75f, 0.9f, 1.0f})
        rows.push_back({v, envelopeTime(v), releaseSeconds(v)});
    return rows;
}

// Bisects for the frequency where the gain has fallen to 1/sqrt(2) of its value near DC. This
// relies on the gain crossing that level once between the two bounds.
double measuredFilterCorner(double coefficient) {
    // Steady-state gain of the voice filter (no resonance) for a sine of hz,
    // measured over whole seconds after it has settled.
    auto gainAt = [&](double hz) {
        VoiceFilter f;
        f.cutoff = static_cast<float>(coefficient);
        const double w = 2.0 * std::numbers::pi * hz / kReferenceRate;
        const int settle = 20000, measure = 44100;
        std::complex<double> sum = 0.0;
        for (int n = 0; n < settle + measure; ++n) {
            const float y = f.step(static_cast<float>(std::sin(w * n)), 0.0f, 0.0f);
            // Correlating with a complex exponential makes the result independent of the filter's
            // phase shift. A sine of amplitude A sums to about A / 2 per sample, hence the factor
            // 2 in the return value.
            if (n >= settle) sum += static_cast<double>(y) * std::polar(1.0, -w * n);
        }
        return 2.0 * std::abs(sum) / measure;
    };
    // 0.5 Hz stands in for DC. In the one second measured, the double-frequency term of the
    // product runs through exactly one cycle and cancels, so half a cycle of the sine is enough.
    const double dc = gainAt(0.5);
    double lo = 1.0, hi = kReferenceRate / 2.0 - 1.0;
    // With no corner below the top of the range, the top itself (22049 Hz) is returned.
    if (gainAt(hi) > dc / std::sqrt(2.0)) return hi;
    for (int i = 0; i < 40; ++i) {
        // The geometric mean halves the interval in octaves, so low corners are resolved as finely
        // as high ones; the first probe is near 148 Hz.
        const double mid = std::sqrt(lo * hi);
        (gainAt(mid) > dc / std::sqrt(2.0) ? lo : hi) = mid;
    }
    return std::sqrt(lo * hi);
}

std::vector<CutoffRow> cutoffCorners() {
    std::vector<CutoffRow> rows;
    for (float v : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
        const double c = cutoffBase(v) * kCoefficientScale;
        rows.push_back({v, c, measuredFilterCorner(c)});
    }
    return rows;
}

std::vector<VolumeRow> volumeGains() {
    std::vector<VolumeRow> rows;
    for (float v : {0.0f, 0.1f, 0.25f, 0.5f, 0.6f, 0.75f, 0.8f, 0.9f, 1.0f}) rows.push_back({v, Volume::gainFor(v)});
    return rows;
}

long measuredEchoFrames(float time, int lowerFirst) {
    Bench b;
    b.params[kDelMix1] = 1.0f;  // echo only, no dry sound
    b.params[kDelFeed1] = 0.0f;
    Delays delays(b.ctx);
    std::vector<float> left(4096), right(4096);
    if (lowerFirst > 0) {
        b.params[kDelTime1] = 0.5f;
        for (int done = 0; done < lowerFirst; done += 4096) {
            // The last block is cut short so that exactly lowerFirst frames pass; delayTimes uses
            // 1, a single frame at 0.5.
            const int n = std::min(4096, lowerFirst - done);
            std::fill(left.begin(), left.end(), 0.0f);
            delays.renderDelays(left.data(), right.data(), 0, static_cast<uint32_t>(n));
        }
        delays.reset();
    }
    b.params[kDelTime1] = time;
    // One block of silence first: the very first frame a freshly built line
    // writes can lie beyond a short loop and is never read back.
    std::fill(left.begin(), left.end(), 0.0f);
    delays.renderDelays(left.data(), right.data(), 0, 4096);
    const long limit = 4L * delays.length();
    for (long frame = 0; frame < limit; frame += 4096) {
        // Rendering works in place, so the block still holds the last output and must be cleared
        // before it serves as input again. The impulse goes into frame 0 only, which makes the
        // index of the echo its delay in frames.
        std::fill(left.begin(), left.end(), 0.0f);
        if (frame == 0) left[0] = 1.0f;
        delays.renderDelays(left.data(), right.data(), 0, 4096);
        for (int i = 0; i < 4096; ++i)
            if (left[i] > 0.5f) return frame + i;
    }
    return -1;
}

std::vector<DelayRow> delayTimes() {
    std::vector<DelayRow> rows;
    for (float v : {0.1f, 0.25f, 0.5f, 0.7f, 0.75f, 0.9f, 1.0f})
        rows.push_back({v, measuredEchoFrames(v, 0) / kReferenceRate, measuredEchoFrames(v, 1) / kReferenceRate});
    return rows;
}

double slicesPerSecond() { return kReferenceRate / static_cast<double>(sliceLength(kReferenceRate)); }

std::vector<VibratoRow> vibratoRates() {
    std::vector<VibratoRow> rows;
    for (float v : {0.1f, 0.25f, 0.5f, 0.75f, 1.0f}) {
        Bench b;
        b.params[kLfoRate] = v;
        b.params[kLfoDepth] = 1.0f;
        Vibrato vibrato;
        const uint32_t slices = 200000;
        std::vector<float> y(slices);
        double mean = 0.0;
        for (uint32_t i = 0; i < slices; ++i) {
            // Nothing else advances the slice counter of this context, so it is set before every
            // step.
            b.ctx.sliceIndex = i;
            y[i] = vibrato.step(b.ctx);
            mean += y[i];
        }
        // Counting upward crossings of the mean, not of zero, gives one per cycle even if the wave
        // is offset.
        mean /= slices;
        long crossings = 0;
        // The first 1000 slices are left out of the count, and so the divisor below covers the
        // remaining 199000.
        for (uint32_t i = 1000; i < slices; ++i)
            if (y[i - 1] < mean && y[i] >= mean) ++crossings;
        rows.push_back({v, crossings / ((slices - 1000) / slicesPerSecond())});
    }
    return rows;
}

namespace {

double peakVibrato(float depth, float wheel) {
    Bench b;
    b.params[kLfoRate] = 0.05f;
    b.params[kLfoDepth] = depth;
    b.ctx.modWheel = wheel;
    Vibrato vibrato;
    double peak = 0.0;
    for (uint32_t i = 0; i < 20000; ++i) {
        b.ctx.sliceIndex = i;
        peak = std::max(peak, std::fabs(static_cast<double>(vibrato.step(b.ctx))));
    }
    return peak;
}

}  // namespace

double vibratoSwingSemitones() { return peakVibrato(1.0f, 0.0f); }
double wheelSwingSemitones() { return peakVibrato(0.0f, 1.0f); }

// A drop in phase counts as one wrap, so the phase must advance by less than a cycle per slice.
// The result is for the given effRate, in steps of one wrap in 2000000 slices; effectRates divides
// the rate curve out.
double measuredCyclesPerSlice(int shape, float effRate) {
    Bench b;
    b.params[kEffShape] = static_cast<float>(shape);
    b.params[kEffRate] = effRate;
    const uint32_t slices = 2000000;
    long wraps = 0;
    int previous = 0;
    for (uint32_t i = 0; i < slices; ++i) {
        b.ctx.sliceIndex = i;
        const int phase = effectLfo(b.ctx, 1.0f).phase;
        if (phase < previous) ++wraps;
        previous = phase;
    }
    return static_cast<double>(wraps) / slices;
}

std::vector<EffectRateRow> effectRates() {
    // The phase is trunc(slice x K x rate curve), so a family's cycles per slice
    // grow in proportion to the curve: measured once where nothing aliases, then
    // scaled along the curve.
    constexpr float kProbe = 0.5f;
    const double probe = responseCurve(kProbe);
    // One shape is measured for each family, and dividing by the curve at the probe leaves cycles
    // per slice per unit of curve.
    const double perSine = measuredCyclesPerSlice(kHalfSine, kProbe) / probe;
    const double perRamp = measuredCyclesPerSlice(kSquare, kProbe) / probe;
    const double perSlow = measuredCyclesPerSlice(kSteps, kProbe) / probe;
    std::vector<EffectRateRow> rows;
    for (float v : {0.25f, 0.5f, 0.6f, 0.75f, 0.9f, 1.0f}) {
        // Curve value times slices per second, so each product below comes out in cycles per
        // second.
        const double r = responseCurve(v) * slicesPerSecond();
        rows.push_back({v, perSine * r, perRamp * r, perSlow * r});
    }
    return rows;
}

std::vector<FilterBankRow> filterBankBands() {
    auto endHz = [](const BandEnd& end, double c) {
        switch (end.scale) {
            case BandEnd::TimesC: return end.hz * c;
            case BandEnd::OverC: return end.hz / c;
            default: return static_cast<double>(end.hz);
        }
    };
    // Here e runs from the atZero end (0) to the atOne end (1), and c moves only the ends marked
    // as scaled. Centres are held to 0.49 of the rate, 21609 Hz, just below Nyquist.
    auto centres = [&](int kind, double e, double c) {
        std::vector<double> hz;
        for (const BandSweep& s : kFilterBankSweeps[kind]) {
            const double from = endHz(s.atZero, c), to = endHz(s.atOne, c);
            hz.push_back(std::min(from + e * (to - from), 0.49 * kReferenceRate));
        }
        return hz;
    };
    // At rest the swept value is 0 (e = 1); fully swept it is 1, e = 1 - the scale.
    const double swept = 1.0 - kCoefficientScale;
    std::vector<FilterBankRow> rows;
    // The spread column uses c = 10: an end of 200 Hz would become 2000 Hz under TimesC and 20 Hz
    // under OverC. The order of the vectors must follow the fields of FilterBankRow.
    for (int kind = 0; kind < kFilterBankKindCount; ++kind)
        rows.push_back({kind, centres(kind, 1.0, 1.0), centres(kind, 1.0, 10.0), centres(kind, swept, 1.0)});
    return rows;
}

}  // namespace veltrane::manual
