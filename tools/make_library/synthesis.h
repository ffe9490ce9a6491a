#pragma once

#include <cstdint>
#include <vector>

namespace veltrane::make_library {

inline constexpr double kSampleRate = 44100.0;        // the rate the voices assume
inline constexpr double kHighestPartialHz = 14000.0;  // stays below Nyquist when a zone plays 6 semitones up

double noteFrequency(double midiNote);

// A resonance that weights partials by their frequency (vowels, instrument bodies).
struct Formant {
    double hz = 1000.0;
    double width = 200.0;  // Hz from the centre to half weight
    double gain = 1.0;
};

// A partial added to (or, without the harmonic series, making up) a tone.
struct Partial {
    double ratio = 1.0;  // of the fundamental; loops need multiples of 0.5
    double level = 1.0;
    double decayScale = 1.0;  // one-shots: multiplies the partial's decay time
};

// What a melodic sound is made of. One-shot sounds ring out from a strike or a
// pluck; looped sounds are a steady tone the loader turns into a seamless loop.
struct Tone {
    // Spectrum
    bool series = true;        // the harmonic series 1, 2, 3...
    double slope = 1.0;        // harmonic k has level k^-slope
    double evenLevel = 1.0;    // weight of the even harmonics (0: odd only)
    double cutoffHz = 6000.0;  // partials above roll off at 12 dB per octave
    double cutoffTrack = 0.0;  // cutoff follows pitch by (f / 261.6)^track
    double softCutoff = 0.5;   // the soft velocity layer's cutoff factor
    double softSlope = 0.3;    // added to the slope in the soft layer
    int maxPartials = 48;
    std::vector<Partial> partials{};
    std::vector<Formant> formants{};

    // One-shots
    double decay = 2.0;          // seconds to -60 dB at middle C
    double decayTrack = 0.5;     // decay time scales by (261.6 / f)^track
    double decayTilt = 0.5;      // partial decay quickens by this per kHz above the fundamental
    double prompt = 0.0;         // share of a fast first decay (piano strings)
    double inharmonicity = 0.0;  // stiffness B at middle C, grows with pitch
    int strings = 1;             // unison strings per note
    double detuneCents = 0.0;    // spread of the unison strings
    double strike = 0.0;         // level of the hammer or pick noise
    double strikeHz = 2000.0;
    double attackMs = 1.0;
    double maxSeconds = 3.0;
    double minSeconds = 0.4;
    double tremoloHz = 0.0, tremoloDepth = 0.0;

    // Loops
    double loopSeconds = 0.5;
    int voices = 1;            // ensemble players
    double spreadCents = 0.0;  // detune between the outermost players
    double vibratoCents = 0.0, vibratoHz = 5.0;
    double shimmer = 0.0;  // slow level movement of each partial
    double breath = 0.0, breathHz = 2000.0, breathWidth = 1000.0;
};

// A rendered one-shot: frames at 44100 Hz, peak 1.
std::vector<float> renderOneShot(const Tone& tone, double frequency, bool soft, uint64_t seed);

// A rendered loop: a steady tone at `frequency` whose end runs into its start,
// peak 1. The loader cross-fades a sample with itself shifted by half its length
// and then plays all but its last 3 frames in a loop, so the tone is written
// twice and slows to a standstill over the 3 frames the loop skips: every frame
// then follows its predecessor by at most one frame of the tone. Its length is
// chosen so that every partial makes whole cycles in one loop.
std::vector<float> renderLoop(const Tone& tone, double frequency, bool soft, uint64_t seed);

// A percussion sound made of a swept tone, band-passed noise, a metallic
// cluster of square waves and a click.
struct Drum {
    double seconds = 0.5;
    double toneHz = 0.0, toneEndHz = 0.0, sweepMs = 30.0, toneDecayMs = 200.0, toneLevel = 1.0;
    double tone2Hz = 0.0;  // a second membrane mode at the same decay
    double noiseLowHz = 200.0, noiseHighHz = 8000.0, noiseDecayMs = 100.0, noiseLevel = 0.0;
    double metalHz = 0.0, metalDecayMs = 200.0, metalLevel = 0.0;
    int metalPartials = 6;
    int bursts = 1;
    double burstGapMs = 10.0;
    double clickLevel = 0.0;
    bool layered = false;  // a soft and a hard velocity layer
};
std::vector<float> renderDrum(const Drum& drum, bool soft, uint64_t seed);

// 64-bit seed from text, so every sample's noise is fixed by its name.
uint64_t seedOf(const char* text);

}  // namespace veltrane::make_library
