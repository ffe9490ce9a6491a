#pragma once

// Spectral measures by FFT (FFTW): the pitch of a tone, its brightness as a
// spectral centroid, and the long-term spectrum of a piece in octave bands.

#include <optional>
#include <span>
#include <vector>

namespace veltrane::measure {

// Fundamental frequency in Hz of a steady tone near `expectedHz`: the partials
// within 60 cents of each harmonic of it (1 to 16) are found in a zero-padded
// Hann spectrum, and the lowest one no more than 20 dB below the strongest
// gives the pitch (pianos and basses often have a weak fundamental; a layer an
// octave below, as an organ's, is no harmonic and is not taken). Refined by a
// parabola through the log magnitudes. Nullopt when no partial stands there.
std::optional<double> tonePitch(std::span<const float> signal, double sampleRate, double expectedHz);

// The partials tonePitch weighs: each harmonic found, with the pitch it gives
// (its frequency over its number) and its level.
struct TonePartial {
    int harmonic;
    double hz;
    double levelDb;
};
std::vector<TonePartial> tonePartials(std::span<const float> signal, double sampleRate, double expectedHz);
// The harmonic tonePitch takes its pitch from; none when no partial stands.
std::optional<int> pitchHarmonic(std::span<const TonePartial> partials);
// The pitch that harmonic gives; none when it was not found. A plucked or
// struck string's partials stand a little sharp of the harmonic series, so two
// renders compared in pitch are read at the same harmonic.
std::optional<double> pitchAt(std::span<const TonePartial> partials, int harmonic);

// Magnitude-weighted mean frequency in Hz between 20 Hz and 20 kHz; 0 for silence.
double spectralCentroid(std::span<const float> signal, double sampleRate);

// Welch average of Hann-windowed power spectra, half-overlapping frames of
// `frameSize` (a power of two); bin i is at i * sampleRate / frameSize.
std::vector<double> averagePowerSpectrum(std::span<const float> signal, std::size_t frameSize);

// Power in dB of each octave band centred on `centres` (fc/sqrt2 .. fc*sqrt2),
// from an averagePowerSpectrum.
std::vector<double> octaveBandsDb(std::span<const double> power, double sampleRate, std::span<const double> centres);

// Cents from `reference` to `frequency`.
double centsBetween(double frequency, double reference);
double noteFrequency(int midiNote);  // equal temperament, A4 = 440 Hz

}  // namespace veltrane::measure
