/*
 * Turns audio samples into spectra and reads pitch, brightness and band levels from them. Two
 * paths share powerSpectrum: single tones go through one zero-padded transform in dB, where
 * tonePartials finds peaks and pitchHarmonic picks the one to trust for pitch, while long pieces
 * are averaged frame by frame and summed into octave bands. tonePitch chains the tone steps, but
 * callers that compare two renders can run them separately and read both at one harmonic. Nothing
 * is kept between calls.
 */
#include "tools/measure/spectrum.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>

#include "tools/measure/level.h"

namespace veltrane::measure {
namespace {

// A partial further than this from a harmonic of the expected pitch is not its.
constexpr double kPartialReachCents = 60.0;
// Partials quieter than this below the strongest are not taken for the fundamental.
constexpr double kWeakestPartialDb = -20.0;
constexpr int kHighestPartial = 16;
// A Hann window's side lobes fall below this under their tone.
constexpr double kSideLobeFloorDb = -40.0;
constexpr double kLowestPitch = 20.0;
constexpr double kHighestPitch = 12000.0;

struct PlanDeleter {
    void operator()(fftw_plan_s* p) const { fftw_destroy_plan(p); }
};

// |X|^2 of the real FFT of `input` (its size is the transform's), bins 0..n/2.
std::vector<double> powerSpectrum(std::vector<double>& input) {
    const int n = static_cast<int>(input.size());
    std::vector<std::complex<double>> out(input.size() / 2 + 1);
    // FFTW_ESTIMATE plans without touching the arrays; a measuring plan would overwrite `input`,
    // which is already filled here.
    std::unique_ptr<fftw_plan_s, PlanDeleter> plan(
        fftw_plan_dft_r2c_1d(n, input.data(), reinterpret_cast<fftw_complex*>(out.data()), FFTW_ESTIMATE));
    fftw_execute(plan.get());
    std::vector<double> power(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) power[i] = std::norm(out[i]);
    return power;
}

// Divided by n and not n - 1, so windows half a frame apart add up to 1 at each sample. The value
// is 0 at i = 0 and 1 at i = n / 2.
double hann(std::size_t i, std::size_t n) {
    return 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
}

std::size_t nextPowerOfTwo(std::size_t n) {
    std::size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

// Windowed, zero-padded to at least four times its length: magnitudes in dB.
std::vector<double> paddedSpectrumDb(std::span<const float> signal, std::size_t& fftSize) {
    // Padding sets the bins closer together, which gives refinedBin a smooth peak to work on. 1000
    // samples round up to 1024 and become a transform of 4096, giving 2049 bins.
    fftSize = nextPowerOfTwo(signal.size()) * 4;
    std::vector<double> input(fftSize, 0.0);
    for (std::size_t i = 0; i < signal.size(); ++i) input[i] = signal[i] * hann(i, signal.size());
    std::vector<double> db = powerSpectrum(input);
    for (double& v : db) v = toDb(v);
    return db;
}

// The bin of the largest value in [from, to], or `to + 1` when the range is empty.
std::size_t loudestBin(const std::vector<double>& db, std::size_t from, std::size_t to) {
    // Both ends leave out one bin, because the peak test and refinedBin read the neighbours on
    // either side. When this limit empties the range, the result is db.size() - 1, the value
    // tonePartials tests for.
    to = std::min(to, db.size() - 2);
    from = std::max<std::size_t>(from, 1);
    if (from > to) return to + 1;
    return static_cast<std::size_t>(std::max_element(db.begin() + static_cast<std::ptrdiff_t>(from),
                                                     db.begin() + static_cast<std::ptrdiff_t>(to) + 1) -
                                    db.begin());
}

double refinedBin(const std::vector<double>& db, std::size_t bin) {
    const double a = db[bin - 1], b = db[bin], c = db[bin + 1];
    const double denominator = a - 2.0 * b + c;
    // The top of the parabola through three bins. Levels of -6, 0 and -3 dB give 0.5 * -3 / -9 =
    // 0.17 bin towards the louder neighbour. A denominator that is not negative means no peak, so
    // the bin stays as it is.
    const double offset = denominator < 0.0 ? 0.5 * (a - c) / denominator : 0.0;
    return static_cast<double>(bin) + std::clamp(offset, -0.5, 0.5);
}

}  // namespace

std::vector<TonePartial> tonePartials(std::span<const float> signal, double sampleRate, double expectedHz) {
    std::vector<TonePartial> partials;
    // The negated comparison also turns away a NaN pitch, which `expectedHz <= 0.0` would let
    // through.
    if (signal.size() < 64 || meanSquare(signal) <= 0.0 || !(expectedHz > 0.0)) return partials;
    std::size_t fftSize = 0;
    const std::vector<double> db = paddedSpectrumDb(signal, fftSize);
    const double binHz = sampleRate / static_cast<double>(fftSize);
    // 60 cents is a factor of 1.035, so around 440 Hz the search runs from about 425 to 455.5 Hz.
    const double reach = std::pow(2.0, kPartialReachCents / 1200.0);
    // Side lobes of a louder tone elsewhere are no partials.
    const std::size_t loudest =
        loudestBin(db, static_cast<std::size_t>(kLowestPitch / binHz), static_cast<std::size_t>(kHighestPitch / binHz));
    if (loudest >= db.size() - 1) return partials;
    const double floor = db[loudest] + kSideLobeFloorDb;
    for (int h = 1; h <= kHighestPartial; ++h) {
        const double centre = expectedHz * h;
        // Harmonics only rise from here, so the first one out of range ends the search; one that
        // is too low is merely skipped.
        if (centre * reach > std::min(kHighestPitch, sampleRate / 2.0)) break;
        if (centre < kLowestPitch) continue;
        const std::size_t bin = loudestBin(db, static_cast<std::size_t>(centre / reach / binHz),
                                           static_cast<std::size_t>(centre * reach / binHz) + 1);
        if (bin >= db.size() - 1 || db[bin] <= floor) continue;
        // The loudest bin of a range can be just the slope of a peak outside it. Requiring a local
        // maximum drops that case, and >= on one side still accepts two equal bins at the top.
        if (db[bin] > db[bin - 1] && db[bin] >= db[bin + 1])
            partials.push_back({h, refinedBin(db, bin) * binHz / h, db[bin]});
    }
    return partials;
}

// Relies on tonePartials listing harmonics in rising order, so the first one loud enough is the
// lowest. With levels of -30, -5 and -12 dB the limit is -25, harmonic 1 fails and 2 is returned.
std::optional<int> pitchHarmonic(std::span<const TonePartial> partials) {
    double strongest = kSilenceDb;
    for (const TonePartial& p : partials) strongest = std::max(strongest, p.levelDb);
    for (const TonePartial& p : partials)
        if (p.levelDb >= strongest + kWeakestPartialDb) return p.harmonic;
    return std::nullopt;
}

std::optional<double> pitchAt(std::span<const TonePartial> partials, int harmonic) {
    for (const TonePartial& p : partials)
        if (p.harmonic == harmonic) return p.hz;
    return std::nullopt;
}

std::optional<double> tonePitch(std::span<const float> signal, double sampleRate, double expectedHz) {
    const std::vector<TonePartial> partials = tonePartials(signal, sampleRate, expectedHz);
    const std::optional<int> h = pitchHarmonic(partials);
    return h ? pitchAt(partials, *h) : std::nullopt;
}

double spectralCentroid(std::span<const float> signal, double sampleRate) {
    if (signal.empty()) return 0.0;
    std::size_t fftSize = 0;
    const std::vector<double> db = paddedSpectrumDb(signal, fftSize);
    const double binHz = sampleRate / static_cast<double>(fftSize);
    double weighted = 0.0, total = 0.0;
    for (std::size_t i = 1; i < db.size(); ++i) {
        const double hz = static_cast<double>(i) * binHz;
        if (hz < 20.0 || hz > 20000.0 || db[i] <= kSilenceDb) continue;
        // The levels come from powers, so dividing by 20 gives back amplitudes as weights. Equal
        // amplitudes at 100 and 300 Hz give a centroid of 200 Hz.
        const double magnitude = std::pow(10.0, db[i] / 20.0);
        weighted += hz * magnitude;
        total += magnitude;
    }
    return total > 0.0 ? weighted / total : 0.0;
}

std::vector<double> averagePowerSpectrum(std::span<const float> signal, std::size_t frameSize) {
    std::vector<double> sum(frameSize / 2 + 1, 0.0);
    std::vector<double> frame(frameSize);
    std::size_t frames = 0;
    // Only whole frames count: 16384 samples in frames of 8192 give three, starting at 0, 4096 and
    // 8192. A signal shorter than one frame leaves the sum at zero.
    for (std::size_t start = 0; start + frameSize <= signal.size(); start += frameSize / 2) {
        for (std::size_t i = 0; i < frameSize; ++i) frame[i] = signal[start + i] * hann(i, frameSize);
        const std::vector<double> power = powerSpectrum(frame);
        for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += power[i];
        ++frames;
    }
    if (frames > 0)
        for (double& v : sum) v /= static_cast<double>(frames);
    return sum;
}

std::vector<double> octaveBandsDb(std::span<const double> power, double sampleRate, std::span<const double> centres) {
    // Recovers the transform size from the bin count, 4097 bins meaning 8192, so `power` must hold
    // the full half spectrum.
    const std::size_t frameSize = (power.size() - 1) * 2;
    const double binHz = sampleRate / static_cast<double>(frameSize);
    std::vector<double> bands;
    for (double centre : centres) {
        const double low = centre / std::numbers::sqrt2, high = centre * std::numbers::sqrt2;
        double sum = 0.0;
        for (std::size_t i = 0; i < power.size(); ++i) {
            const double hz = static_cast<double>(i) * binHz;
            // The upper edge is left out, so a bin on the border of two neighbouring octaves is
            // counted once. The band at 1000 Hz takes about 707 to 1414 Hz.
            if (hz >= low && hz < high) sum += power[i];
        }
        bands.push_back(toDb(sum));
    }
    return bands;
}

// Positive when `frequency` is sharp: 880 against 440 Hz gives 1200. Both must be above zero.
double centsBetween(double frequency, double reference) { return 1200.0 * std::log2(frequency / reference); }

double noteFrequency(int midiNote) { return 440.0 * std::pow(2.0, (midiNote - 69) / 12.0); }

}  // namespace veltrane::measure
