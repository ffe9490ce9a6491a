#pragma once

#include <string>
#include <vector>

namespace veltrane::manual {

// Figures in a musician's units, taken from the engine's own mappings or
// measured by running its own code at 44100 Hz. Knob values are the 0..1 a
// host shows.
inline constexpr float kReferenceRate = 44100.0f;

// Formatting shared by the tables: "15 ms", "1.8 s", "840 Hz", "4.2 kHz",
// "-6.0 dB", with three significant digits at most.
std::string formatSeconds(double seconds);
std::string formatHertz(double hz);
std::string formatDecibels(double gain);  // of a linear gain; "-inf dB" for 0
std::string formatKnob(float value);      // "0.25"

struct EnvelopeTimeRow {
    float knob;
    double attackDecaySeconds;  // ATTACK and DECAY of both envelopes
    double releaseSeconds;      // RELEASE of both envelopes
};
std::vector<EnvelopeTimeRow> envelopeTimes();

// The -3 dB corner of the voice filter with RESONANCE at 0 and the filter
// envelope at rest (ENV AMOUNT and VELOCITY at 0), measured by running the
// voice filter itself on sine waves.
struct CutoffRow {
    float knob;
    double coefficient;  // the filter's coefficient at 44.1 kHz
    double cornerHz;
};
std::vector<CutoffRow> cutoffCorners();
// The same measurement for one coefficient (0..1) at the reference rate.
double measuredFilterCorner(double coefficient);

struct VolumeRow {
    float knob;
    double gain;
};
std::vector<VolumeRow> volumeGains();

// Echo times of one delay line, measured with an impulse through the delay
// stage: right after the instrument is loaded, and once TIME has been low (the
// line's two positions then sit one frame apart for good).
struct DelayRow {
    float knob;
    double freshSeconds;
    double settledSeconds;
};
std::vector<DelayRow> delayTimes();
// Frames from an impulse to its echo through a new delay line of the engine at
// DelTime1 = time, after `lowerFirst` frames at DelTime1 = 0.5 (none when 0);
// -1 when no echo comes within four line lengths.
long measuredEchoFrames(float time, int lowerFirst);

// Vibrato (LFO RATE, DEPTH): cycles per second and the deepest swing in
// semitones, measured from the engine's pitch modulator.
struct VibratoRow {
    float knob;
    double cyclesPerSecond;
};
std::vector<VibratoRow> vibratoRates();
double vibratoSwingSemitones();  // DEPTH 1, slow RATE, wheel at rest: peak either way
double wheelSwingSemitones();    // DEPTH 0, wheel fully up

// The effect modulator (EFFECT RATE and SHAPE), measured from the engine's
// effect modulator: table cycles per second for each family of shapes, at rate
// scale 1 (the blocks that run it at 2 go twice as fast).
struct EffectRateRow {
    float knob;
    double sineHz;  // "1. Sine"
    double rampHz;  // "3. Sqre", "4. Up", "5. Down", "6. UpDn"
    double slowHz;  // "2. Rand", "7. Step"
};
std::vector<EffectRateRow> effectRates();
// Cycles per slice per unit of rate curve for shape index 0..6: what one table
// cycle costs, measured by counting the modulator's phase wraps.
double measuredCyclesPerSlice(int shape, float effRate);

// Render slices per second at the reference rate (the rate of every modulator).
double slicesPerSecond();

// Filter bank kinds: the six band centres in Hz at rest (BASE and DEPTH at 0)
// with FEEDBACK at 0 and at 1, and fully swept with FEEDBACK at 0.
struct FilterBankRow {
    int kind;
    std::vector<double> restHz;
    std::vector<double> restSpreadHz;
    std::vector<double> sweptHz;
};
std::vector<FilterBankRow> filterBankBands();

}  // namespace veltrane::manual
