/*
 * Turns parameter structs into mono float sample buffers: struck or plucked tones, seamless loops
 * and drum hits. Both melodic renderers first have spectrum() work out which partials sound and
 * how loud. renderOneShot then sums decaying sines, while renderLoop rounds everything periodic to
 * whole cycles and bends time around the loop point. renderDrum needs no partial list and builds
 * its layers frame by frame. Each render owns one Random, so the order of draws is part of the
 * result: an added or moved draw changes the ones after it. All three finish with normalise(),
 * which leaves levels meaningful only relative to each other within one sound.
 */
#include "synthesis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace veltrane::make_library {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kMiddleC = 261.6255653005986;
constexpr int kLoopStandstill = 3;        // frames the looped reader skips at the end of each pass
constexpr double kLoopEaseFrames = 24.0;  // the tone slows down and speeds up over this many frames

// splitmix64: fixed output on every platform, unlike the standard distributions.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Keeps the top 53 bits, as many as a double holds exactly, so the largest result is just
    // below 1 and never rounds up to it.
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }  // [0, 1)
    double bipolar() { return 2.0 * uniform() - 1.0; }

private:
    uint64_t state_;
};

// sin(2 pi x) from a table with linear interpolation: far below 16-bit resolution
// and many times faster than std::sin in the loops below.
class SineTable {
public:
    SineTable() {
        // The extra entry at kSize repeats the start of the cycle, so that interpolating from
        // index 8191 still has a right-hand neighbour.
        for (int i = 0; i <= kSize; ++i) table_[i] = std::sin(kTwoPi * i / kSize);
    }
    double operator()(double cycles) const {
        // Taking off the floor wraps negative phases too: -0.25 cycles becomes 0.75, index 6144,
        // value -1.
        const double x = (cycles - std::floor(cycles)) * kSize;
        const int i = static_cast<int>(x);
        const double f = x - i;
        return table_[i] + (table_[i + 1] - table_[i]) * f;
    }

private:
    static constexpr int kSize = 8192;
    std::array<double, kSize + 1> table_{};
};

// Built on the first call and shared from then on. The renderers fetch the reference once, ahead
// of their frame loops.
const SineTable& sine() {
    static const SineTable table;
    return table;
}

// One audible partial in absolute Hz. Only one-shots use decayScale; a loop does not decay.
struct PartialSpec {
    double hz;
    double level;
    double decayScale;
};

// Sums one bell curve per resonance, so overlapping ones reinforce each other. With a single
// formant at 1000 Hz, width 200 and gain 1, a partial at 1000 Hz weighs 1.03 and one at 1200 Hz
// 0.53. No formants means no colouring at all.
double formantWeight(const std::vector<Formant>& formants, double hz) {
    if (formants.empty()) return 1.0;
    double weight = 0.03;  // what lies between the resonances
    for (const Formant& f : formants) {
        const double x = (hz - f.hz) / f.width;
        weight += f.gain / (1.0 + x * x);
    }
    return weight;
}

// The partials of a tone at `f`: levels relative to the loudest, inaudible ones dropped.
std::vector<PartialSpec> spectrum(const Tone& tone, double f, bool soft, bool stiff, Random& random) {
    std::vector<PartialSpec> out;
    const double slope = tone.slope + (soft ? tone.softSlope : 0.0);
    // Loops pass stiff = false because stretched partials would no longer sit on multiples of the
    // fundamental and could not close in whole cycles.
    const double stiffness = stiff ? tone.inharmonicity * (f / kMiddleC) : 0.0;
    if (tone.series) {
        for (int k = 1; k <= tone.maxPartials; ++k) {
            // Stiffness sharpens the upper partials: with 0.0004 at middle C, partial 10 is raised
            // by sqrt(1.04), about 2 percent. The frequency rises with k, so the first one over
            // the limit ends the series.
            const double hz = k * f * std::sqrt(1.0 + stiffness * k * k);
            if (hz > kHighestPartialHz) break;
            double level = std::pow(static_cast<double>(k), -slope) * (k % 2 == 0 ? tone.evenLevel : 1.0);
            // Draws one random number per harmonic after the first. The number of harmonics under
            // the limit therefore decides where in the random sequence the caller continues.
            if (k > 1) level *= 0.8 + 0.4 * random.uniform();  // no two partials quite alike
            out.push_back({hz, level, 1.0});
        }
    }
    // Listed partials are taken as given, without stiffness or random variation, and stand beside
    // a harmonic of the same frequency instead of replacing it.
    for (const Partial& p : tone.partials)
        if (p.ratio * f <= kHighestPartialHz) out.push_back({p.ratio * f, p.level, p.decayScale});

    // With cutoffTrack 1 the cutoff doubles for each octave above middle C; with 0 it stays put.
    const double cutoff = tone.cutoffHz * std::pow(f / kMiddleC, tone.cutoffTrack) * (soft ? tone.softCutoff : 1.0);
    double loudest = 0.0;
    for (PartialSpec& p : out) {
        // The fourth power gives the 12 dB slope: a partial at the cutoff keeps 0.71 of its level,
        // one at twice the cutoff 0.24.
        const double x = p.hz / cutoff;
        p.level *= formantWeight(tone.formants, p.hz) / std::sqrt(1.0 + x * x * x * x);
        loudest = std::max(loudest, p.level);
    }
    // The limit is 80 dB below the loudest partial. If nothing has any level the whole list is
    // emptied, which also keeps the division below from meeting a zero; the caller then gets no
    // partials.
    std::erase_if(out, [&](const PartialSpec& p) { return loudest <= 0.0 || p.level < loudest * 1e-4; });
    for (PartialSpec& p : out) p.level /= loudest;
    return out;
}

// Leaves a silent buffer as it is instead of dividing by zero. Soft and hard renderings both end
// at peak 1, so they differ in timbre and not in loudness.
void normalise(std::vector<float>& frames) {
    float peak = 0.0f;
    for (const float f : frames) peak = std::max(peak, std::fabs(f));
    if (peak > 0.0f)
        for (float& f : frames) f /= peak;
}

// One-pole low-pass coefficient for a cutoff in Hz.
double onePole(double hz) { return 1.0 - std::exp(-kTwoPi * std::min(hz, 0.45 * kSampleRate) / kSampleRate); }

// A damped sine added to `out` by complex rotation: one multiply per frame, and
// it stops once it has decayed below hearing.
void addDampedSine(std::vector<double>& out, double hz, double level, double tauSeconds) {
    // The pair (zr, zi) is a vector that turns by the sine's angle and shrinks by `decay` on each
    // frame. Its imaginary part is the output and starts at 0, so the partial enters without a
    // jump.
    const double decay = std::exp(-1.0 / (tauSeconds * kSampleRate));
    const double wr = decay * std::cos(kTwoPi * hz / kSampleRate);
    const double wi = decay * std::sin(kTwoPi * hz / kSampleRate);
    double zr = level, zi = 0.0;
    const double floor = 1e-5 * level;
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] += zi;
        // The new real part waits in r because the next line still needs the old zr.
        const double r = zr * wr - zi * wi;
        zi = zr * wi + zi * wr;
        zr = r;
        // Checked only every 256 frames to keep the loop cheap. The sum of both parts is tested
        // because zi alone passes through zero twice per cycle and would end the sine too early.
        if ((i & 255) == 0 && std::fabs(zr) + std::fabs(zi) < floor) break;
    }
}

// How fast the tone moves at frame distance d from the loop's standstill: not at
// all over the 3 skipped frames, then easing back to one frame per frame.
double loopRate(int d, double ease) {
    // The distances -1, 0 and 1 are the three still steps. With an ease of 24 the rate is one half
    // at distance 13 and full from 25 on.
    const double away = std::abs(d);
    if (away <= 1.0) return 0.0;
    if (away >= 1.0 + ease) return 1.0;
    return 0.5 * (1.0 - std::cos(std::numbers::pi * (away - 1.0) / ease));
}

// Frames of tone lost to the standstill and its easing.
double lostTime(double ease) {
    double lost = 0.0;
    // Steps beyond this range run at full rate and lose nothing. For a whole-number ease the sum
    // is ease + 2, so 24 loses 26 frames.
    for (int d = -static_cast<int>(ease) - 2; d <= static_cast<int>(ease) + 2; ++d) lost += 1.0 - loopRate(d, ease);
    return lost;
}

// The easing width that loses exactly `lost` frames (bisection: the loss grows with the width).
double easeFor(double lost) {
    // These bounds cover losses from 3 to 98 frames; renderLoop asks for 26 to 27. Sixty halvings
    // narrow the interval beyond what a double can resolve.
    double low = 1.0, high = 4.0 * kLoopEaseFrames;
    for (int i = 0; i < 60; ++i) {
        const double mid = 0.5 * (low + high);
        (lostTime(mid) < lost ? low : high) = mid;
    }
    return 0.5 * (low + high);
}

// Time into the tone at each of the h frames of a loop and after the last.
std::vector<double> loopTime(int h, double ease) {
    std::vector<double> time(h + 1, 0.0);
    for (int i = 0; i < h; ++i) {
        // The steps leaving frames h-4, h-3 and h-2 have rate 0, so frames h-4 to h-1 share one
        // moment of the tone. Jumping from h-4 straight to the start thus advances the tone
        // exactly as far as playing on from h-1 would.
        int d = i - (h - kLoopStandstill);
        // Distances wrap around the loop, so the speeding up after the standstill carries on at
        // its beginning: with h = 1000, frame 5 is at distance 8, not -992.
        if (d < -h / 2) d += h;
        if (d >= h / 2) d -= h;
        time[i + 1] = time[i] + loopRate(d, ease);
    }
    return time;
}

}  // namespace

// Accepts fractional notes. Note 69 gives 440 Hz, and 12 more doubles it.
double noteFrequency(double midiNote) { return 440.0 * std::pow(2.0, (midiNote - 69.0) / 12.0); }

uint64_t seedOf(const char* text) {
    uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
    // The cast makes bytes above 127 hash alike whether char is signed or not. The text must be a
    // valid terminated string.
    for (; *text; ++text) hash = (hash ^ static_cast<unsigned char>(*text)) * 0x100000001b3ull;
    return hash;
}

std::vector<float> renderOneShot(const Tone& tone, double frequency, bool soft, uint64_t seed) {
    Random random(seed);
    // Below the piano's lowest octave a shorter recording does: those notes are rarely held.
    const double longest = tone.maxSeconds * (frequency < 30.0 ? 0.6 : 1.0);
    // A tone that would outlast its recording decays faster instead of being cut off.
    const double t60 = std::min(tone.decay * std::pow(kMiddleC / frequency, tone.decayTrack), longest / 0.85);
    // The recording stops at 85 percent of the decay, about 51 dB down. With the default tone two
    // octaves above middle C, t60 is 1 s and the length 0.85 s. The inner min keeps the lower
    // bound from exceeding the upper one, which std::clamp does not allow.
    const double seconds = std::clamp(0.85 * t60, std::min(tone.minSeconds, longest), longest);
    std::vector<double> sum(static_cast<std::size_t>(seconds * kSampleRate), 0.0);
    const double tau = t60 / 6.907755;  // amplitude time constant: -60 dB after t60

    const std::vector<PartialSpec> partials = spectrum(tone, frequency, soft, true, random);
    const int strings = std::max(1, tone.strings);
    for (const PartialSpec& p : partials) {
        // With a tilt of 0.5, a partial 2000 Hz above the fundamental dies away twice as fast. The
        // max stops partials below the fundamental from being lengthened.
        const double partialTau =
            tau * p.decayScale / (1.0 + tone.decayTilt * std::max(0.0, p.hz - frequency) / 1000.0);
        for (int s = 0; s < strings; ++s) {
            // Spreads the strings evenly around the true pitch: three strings and 2 cents give -1,
            // 0 and +1. A single string is handled apart because the formula would divide by zero.
            const double cents = strings == 1 ? 0.0 : (static_cast<double>(s) / (strings - 1) - 0.5) * tone.detuneCents;
            const double hz = p.hz * std::pow(2.0, cents / 1200.0);
            const double level = p.level / strings;
            // Both sines start in phase and share the level, so `prompt` changes how the decay
            // bends, not the initial strength.
            if (tone.prompt > 0.0) addDampedSine(sum, hz, level * tone.prompt, partialTau / 6.0);
            addDampedSine(sum, hz, level * (1.0 - tone.prompt), partialTau);
        }
    }

    // The lower bound keeps an attack of 0 from dividing by zero below.
    const double attack = std::max(tone.attackMs, 0.05) / 1000.0;
    double noise = 0.0;
    const double strikePole = onePole(tone.strikeHz * (soft ? 0.5 : 1.0));
    const double strikeLevel = tone.strike * (soft ? 0.4 : 1.0);
    std::vector<float> out(sum.size());
    for (std::size_t i = 0; i < sum.size(); ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        double v = sum[i] * (1.0 - std::exp(-t / attack));
        // Starts at full level and dips to 1 - tremoloDepth in the middle of each tremolo cycle.
        if (tone.tremoloDepth > 0.0) v *= 1.0 - 0.5 * tone.tremoloDepth * (1.0 - std::cos(kTwoPi * tone.tremoloHz * t));
        // The strike is added after the attack curve, so a slow attack does not dull it. By 50 ms
        // its envelope has fallen to a few millionths, so cutting it there is inaudible.
        if (strikeLevel > 0.0 && t < 0.05) {
            noise += strikePole * (random.bipolar() - noise);
            v += strikeLevel * 4.0 * noise * std::exp(-t / 0.004);
        }
        out[i] = static_cast<float>(v);
    }
    normalise(out);
    return out;
}

std::vector<float> renderLoop(const Tone& tone, double frequency, bool soft, uint64_t seed) {
    Random random(seed);
    // Whole cycles per loop for every partial: half the fundamental is the unit,
    // so that partials at multiples of 0.5 (organ footages) fit too.
    const double nominal = std::max(64.0, tone.loopSeconds * kSampleRate) - kLoopStandstill - kLoopEaseFrames;
    // At 440 Hz and 0.5 s, nominal is 22023 frames and units becomes 110. That is 220 cycles of
    // the fundamental, so target is 22050 and h is 22077.
    const double units = std::max(1.0, std::round(0.5 * frequency * nominal / kSampleRate));
    const double target = 2.0 * units * kSampleRate / frequency;  // frames of tone in one loop
    const int h = static_cast<int>(std::floor(target + kLoopStandstill + kLoopEaseFrames));
    // h is a whole number but target usually is not; the easing width absorbs the difference. In
    // the example above it has to lose 27 frames, which takes an ease of 25.
    const double ease = easeFor(h - target);
    const std::vector<double> time = loopTime(h, ease);
    const double period = time[h];

    struct Component {
        double cycles, level, phase, wobble;  // wobble: depth of the vibrato in cycles
        int voice;
    };
    const std::vector<PartialSpec> partials = spectrum(tone, frequency, soft, false, random);
    const int voices = std::max(1, tone.voices);
    // Vibrato must close with the loop as well, so its rate is approximate: 5.2 Hz over half a
    // second is 2.6 cycles, rounded to 3, and sounds at 6 Hz.
    const double vibratoCycles = std::max(1.0, std::round(tone.vibratoHz * period / kSampleRate));
    const double depth = std::pow(2.0, tone.vibratoCents / 1200.0) - 1.0;
    std::vector<Component> components;
    std::vector<double> shimmerCycles, shimmerPhase;
    for (const PartialSpec& p : partials) {
        const double cycles = std::round(p.hz / frequency * 2.0 * units);
        for (int v = 0; v < voices; ++v) {
            const double cents = voices == 1 ? 0.0 : (static_cast<double>(v) / (voices - 1) - 0.5) * tone.spreadCents;
            // Detuning also moves in whole cycles. Two voices 12 cents apart turn 220 cycles into
            // 219 and 221, while a small spread on a low partial can round back to no detuning.
            const double c = std::max(1.0, std::round(cycles * std::pow(2.0, cents / 1200.0)));
            // Dividing by the vibrato's angular rate turns a pitch deviation into the phase swing
            // that causes it. The voices of a partial must be pushed one after another, since the
            // frame loop finds the partial as c / voices.
            components.push_back({c, p.level / voices, random.uniform(), depth * c / (kTwoPi * vibratoCycles), v});
        }
        // One, two or three whole shimmer cycles, so the level also meets itself at the loop
        // point.
        shimmerCycles.push_back(1.0 + std::floor(3.0 * random.uniform()));
        shimmerPhase.push_back(random.uniform());
    }
    // One phase per voice, shared by all its partials, so that each player's vibrato moves as a
    // whole.
    std::vector<double> vibratoPhase(voices);
    for (double& p : vibratoPhase) p = random.uniform();

    // Breath or bow noise: band-passed noise made periodic by filtering it around
    // its own buffer twice and keeping the second pass.
    const int noiseFrames = std::max(16, static_cast<int>(std::lround(period)));
    std::vector<double> noise;
    if (tone.breath > 0.0) {
        std::vector<double> white(noiseFrames);
        for (double& w : white) w = random.bipolar();
        noise.assign(noiseFrames, 0.0);
        const double w0 = kTwoPi * std::min(tone.breathHz, 0.4 * kSampleRate) / kSampleRate;
        const double alpha = std::sin(w0) * tone.breathWidth / (2.0 * tone.breathHz);
        const double a0 = 1.0 + alpha, a1 = -2.0 * std::cos(w0), a2 = 1.0 - alpha;
        // The filter state must survive from the first pass into the second: that is what makes
        // the first kept frame follow on from the last one.
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < noiseFrames; ++i) {
                const double x = white[i];
                const double y = (alpha * x - alpha * x2 - a1 * y1 - a2 * y2) / a0;
                x2 = x1, x1 = x, y2 = y1, y1 = y;
                if (pass == 1) noise[i] = y;
            }
        }
        double power = 0.0;
        for (const double n : noise) power += n * n;
        // Sets the RMS level to 0.35 times `breath`, measured against a loudest partial of 1.
        const double scale = power > 0.0 ? tone.breath / std::sqrt(power / noiseFrames) * 0.35 : 0.0;
        for (double& n : noise) n *= scale;
    }

    // Inside this function sin takes cycles, not radians; std::sin has to be named in full.
    const SineTable& sin = sine();
    std::vector<float> single(h);
    std::vector<double> vibrato(voices), shimmer(partials.size());
    for (int i = 0; i < h; ++i) {
        const double u = time[i] / period;  // 0..1 through the loop
        for (int v = 0; v < voices; ++v)
            vibrato[v] = tone.vibratoCents > 0.0 ? sin(vibratoCycles * u + vibratoPhase[v]) : 0.0;
        for (std::size_t p = 0; p < partials.size(); ++p)
            shimmer[p] = tone.shimmer > 0.0 ? 1.0 + tone.shimmer * sin(shimmerCycles[p] * u + shimmerPhase[p]) : 1.0;
        double value = 0.0;
        for (std::size_t c = 0; c < components.size(); ++c) {
            const Component& k = components[c];
            value += k.level * shimmer[c / voices] * sin(k.cycles * u + k.phase + k.wobble * vibrato[k.voice]);
        }
        if (!noise.empty()) {
            // Noise is read by tone time, not by frame number, so it slows to the same standstill
            // as the partials. The modulo joins its last frame to its first.
            const double at = u * noiseFrames;
            const int n0 = static_cast<int>(at) % noiseFrames;
            const double frac = at - std::floor(at);
            value += noise[n0] + (noise[(n0 + 1) % noiseFrames] - noise[n0]) * frac;
        }
        single[i] = static_cast<float>(value);
    }

    // With two equal halves, a shift by half the length lands on identical frames, so the loader's
    // cross-fade blends like with like.
    std::vector<float> frames(2 * static_cast<std::size_t>(h));
    std::copy(single.begin(), single.end(), frames.begin());
    std::copy(single.begin(), single.end(), frames.begin() + h);
    normalise(frames);
    return frames;
}

std::vector<float> renderDrum(const Drum& drum, bool soft, uint64_t seed) {
    Random random(seed);
    constexpr std::array<double, 6> kMetalRatios = {1.0, 1.4471, 1.6170, 1.9265, 2.5028, 2.6637};
    const std::size_t frames = static_cast<std::size_t>(drum.seconds * kSampleRate);
    std::vector<float> out(frames);

    // A soft hit starts its sweep closer to the end pitch: from 200 to 100 Hz it begins at 170.
    const double sweep = soft ? 0.7 : 1.0;
    const double noiseLevel = drum.noiseLevel * (soft ? 0.6 : 1.0);
    const double metalLevel = drum.metalLevel * (soft ? 0.6 : 1.0);
    const double clickLevel = drum.clickLevel * (soft ? 0.3 : 1.0);
    const double highPole = onePole(drum.noiseHighHz * (soft ? 0.55 : 1.0));
    const double lowPole = onePole(drum.noiseLowHz);
    const SineTable& sin = sine();

    double tonePhase = 0.0, tone2Phase = 0.0;
    double lp1 = 0.0, lp2 = 0.0, hpState = 0.0, metalHp = 0.0, clickHp = 0.0;
    std::array<double, 6> metalPhase{};
    // Drawn even for drums without metal, as is the white noise on each frame, so switching a
    // layer on or off leaves the random sequence of the others unchanged.
    for (double& p : metalPhase) p = random.uniform();
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        double v = 0.0;
        if (drum.toneHz > 0.0) {
            const double end = drum.toneEndHz > 0.0 ? drum.toneEndHz : drum.toneHz;
            const double hz = end + (drum.toneHz - end) * sweep * std::exp(-t * 1000.0 / drum.sweepMs);
            // The phase is accumulated because the frequency changes from frame to frame; hz * t
            // would give the wrong pitch during the sweep.
            tonePhase += hz / kSampleRate;
            const double env = std::exp(-t * 1000.0 / drum.toneDecayMs);
            v += drum.toneLevel * env * sin(tonePhase);
            if (drum.tone2Hz > 0.0) {
                // The second mode keeps its ratio to the first throughout the sweep.
                tone2Phase += hz * drum.tone2Hz / drum.toneHz / kSampleRate;
                v += 0.6 * drum.toneLevel * env * sin(tone2Phase);
            }
        }
        const double white = random.bipolar();
        if (noiseLevel > 0.0) {
            // Bursts of noise (a clap has several); the last one rings out.
            double env = 0.0;
            // With three bursts and a gap of 10 ms, noise restarts at 0, 10 and 20 ms. The first
            // two fade with a 4 ms constant and the third with noiseDecayMs. Taking the maximum
            // keeps overlapping bursts from piling up.
            for (int b = 0; b < drum.bursts; ++b) {
                const double start = b * drum.burstGapMs / 1000.0;
                if (t < start) break;
                const double decayMs = b == drum.bursts - 1 ? drum.noiseDecayMs : 4.0;
                env = std::max(env, std::exp(-(t - start) * 1000.0 / decayMs));
            }
            // Two low-pass stages trim the top, and subtracting the slow follower hpState removes
            // the bottom, leaving a band.
            lp1 += highPole * (white - lp1);
            lp2 += highPole * (lp1 - lp2);
            hpState += lowPole * (lp2 - hpState);
            v += noiseLevel * 3.0 * env * (lp2 - hpState);
        }
        if (metalLevel > 0.0 && drum.metalHz > 0.0) {
            double metal = 0.0;
            for (int p = 0; p < std::min(drum.metalPartials, 6); ++p) {
                const double hz = drum.metalHz * kMetalRatios[p];
                metalPhase[p] += hz / kSampleRate;
                // Odd harmonics at level 1/n build a square wave. Stopping at the limit avoids
                // aliasing: a 3000 Hz partial gets harmonics 1 and 3, since the fifth would be at
                // 15000 Hz.
                for (int harmonic = 1; harmonic * hz < kHighestPartialHz; harmonic += 2)
                    metal += sin(harmonic * metalPhase[p]) / harmonic;
            }
            metalHp += lowPole * (metal - metalHp);
            v += metalLevel * 0.3 * std::exp(-t * 1000.0 / drum.metalDecayMs) * (metal - metalHp);
        }
        // A high-passed burst of the same white noise, fading in a straight line to zero over
        // about 66 frames so that it ends without a step.
        if (clickLevel > 0.0 && t < 0.0015) {
            clickHp += 0.5 * (white - clickHp);
            v += clickLevel * (white - clickHp) * (1.0 - t / 0.0015);
        }
        out[i] = static_cast<float>(v);
    }
    normalise(out);
    return out;
}

}  // namespace veltrane::make_library
