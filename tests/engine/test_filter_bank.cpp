#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/filter_bank.h"
#include "support/signal_measure.h"
#include "support/tolerances.h"
#include "support/zone_fixture.h"

namespace veltrane {
namespace {

constexpr double kPi = 3.14159265358979323846;

// |DFT| of x at freq (Goertzel).
double magnitudeAt(const std::vector<float>& x, double freq, double rate) {
    const double c = 2.0 * std::cos(2.0 * kPi * freq / rate);
    double s1 = 0.0, s2 = 0.0;
    for (float v : x) {
        double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - c * s1 * s2));
}

struct Peak {
    double freq;
    double height;
};

// Local maxima of the magnitude response above a tenth of the highest, scanned
// in steps of 0.2 % from lo to hi.
std::vector<Peak> responsePeaks(const std::vector<float>& impulse, double lo, double hi, double rate) {
    std::vector<Peak> scan;
    for (double f = lo; f <= hi; f *= 1.002) scan.push_back({f, magnitudeAt(impulse, f, rate)});
    double top = 0.0;
    for (const Peak& s : scan) top = std::max(top, s.height);
    std::vector<Peak> peaks;
    for (size_t i = 1; i + 1 < scan.size(); ++i)
        if (scan[i].height > scan[i - 1].height && scan[i].height >= scan[i + 1].height && scan[i].height > 0.1 * top)
            peaks.push_back(scan[i]);
    return peaks;
}

struct FilterBankTest : ::testing::Test {
    test::EngineFixture fx;
    FilterBank bank{fx.ctx};
    EffectParams p;

    void SetUp() override {
        fx.params[kEffRate] = 0.0f;
        fx.params[kEffShape] = 2.0f;
    }

    void run(int kind, std::vector<float>& l, std::vector<float>& r) {
        const uint32_t slice = fx.sliceLength();
        for (uint32_t first = 0; first < l.size();) {
            uint32_t n = std::min<uint32_t>(slice, static_cast<uint32_t>(l.size()) - first);
            fx.ctx.sliceIndex = fx.ctx.sampleClock / slice;
            bank.process(kind, l.data(), r.data(), first, n, p);
            fx.ctx.sampleClock += n;
            first += n;
        }
    }

    // Wet impulse response (EffMix 1) of a kind after the sweep has settled.
    std::vector<float> impulse(int kind) {
        std::vector<float> warm(200 * fx.sliceLength(), 0.0f), warmR = warm;
        run(kind, warm, warmR);
        std::vector<float> l(65536, 0.0f), r(65536, 0.0f);
        l[0] = 1.0f;
        run(kind, l, r);
        return l;
    }
};

struct CentreCase {
    int kind;
    float base, feed;
    std::vector<double> centres;  // Hz, of the bands with a weight above 0
};

// At 44100 Hz, EffBase 0 and EffDepth 0 give w = 0 and e = 1: every band at its
// B end. EffFeed 1 gives c = 10. EffBase 1 gives e = 1 - 40000 / 44100.
constexpr double kE = 1.0 - 40000.0 / 44100.0;
constexpr double sweep(double a, double b) { return a + kE * (b - a); }

const CentreCase kCentreCases[] = {
    {0, 0.0f, 0.0f, {90, 100, 120, 140, 160, 180}},
    {0, 0.0f, 1.0f, {900, 1000, 1200, 140, 160, 180}},
    {0,
     1.0f,
     0.0f,
     {sweep(140, 90), sweep(300, 100), sweep(655, 120), sweep(1425, 140), sweep(3025, 160), sweep(6500, 180)}},
    {1, 0.0f, 0.0f, {50, 100, 200, 400, 800, 1600}},
    {2, 0.0f, 0.0f, {400, 700, 1200, 3200, 7000, 12000}},
    {3, 0.0f, 0.0f, {50, 150, 350, 450, 8000}},  // band 2 weighs 2 (0.95 - 0.95 e) = 0 at e = 1
    {4,
     1.0f,
     0.0f,
     {sweep(14000, 50), sweep(15000, 150), sweep(16500, 250), sweep(17000, 350), sweep(17500, 450),
      sweep(19550, 8000)}},
    {5,
     1.0f,
     0.0f,
     {sweep(8400, 50), sweep(10400, 100), sweep(12400, 200), sweep(16400, 400), sweep(14400, 800), sweep(18400, 1600)}},
    {6, 0.0f, 0.0f, {50, 1000, 2000, 4000, 4500, 5000}},
    {7, 0.0f, 0.0f, {50, 100, 300, 500, 950, 1700}},
};

TEST_F(FilterBankTest, BandCentresStandWhereTheKindPutsThem) {
    for (const CentreCase& c : kCentreCases) {
        bank.reset();
        p = {c.base, 0.0f, c.feed, 1.0f};
        std::vector<float> ir = impulse(c.kind);
        std::vector<double> want = c.centres;
        std::sort(want.begin(), want.end());
        std::vector<Peak> peaks = responsePeaks(ir, want.front() * 0.8, want.back() * 1.2, 44100.0);
        ASSERT_EQ(peaks.size(), want.size()) << "kind " << c.kind << " EffBase " << c.base << " EffFeed " << c.feed;
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_NEAR(peaks[i].freq, want[i], want[i] * test::kBandCentreTolerance)
                << "kind " << c.kind << " band " << i;
    }
}

// Each band peaks at 0 dB before its weight: A2 weights every band 2; B2 at e = 1
// weights 1.8, 0.5, 0.5, 1.9, 1.9, 1.8.
TEST_F(FilterBankTest, BandsPeakAtTheirWeight) {
    struct Case {
        int kind;
        std::array<double, 6> weights;
        double tolerance;  // neighbouring bands add or take a little
    };
    const Case cases[] = {
        {1, {2, 2, 2, 2, 2, 2}, 0.05},
        {7, {1.8, 0.5, 0.5, 1.9, 1.9, 1.8}, 0.05},
    };
    for (const Case& c : cases) {
        bank.reset();
        p = {0.0f, 0.0f, 0.0f, 1.0f};
        std::vector<Peak> peaks = responsePeaks(impulse(c.kind), 40.0, 2000.0, 44100.0);
        ASSERT_EQ(peaks.size(), 6u) << "kind " << c.kind;
        for (size_t i = 0; i < 6; ++i)
            EXPECT_NEAR(peaks[i].height, c.weights[i], c.weights[i] * c.tolerance)
                << "kind " << c.kind << " band " << i;
    }
}

TEST_F(FilterBankTest, EffMixCrossFadesDryAndBands) {
    p = {0.0f, 0.0f, 0.0f, 0.25f};
    std::vector<float> l(65536, 0.0f), r(65536, 0.0f);
    l[0] = 1.0f;
    r[0] = -1.0f;
    run(0, l, r);
    // Far from every band only the dry three quarters remain; on band 1 (weight
    // 1.5) a quarter of the band adds to them.
    EXPECT_NEAR(magnitudeAt(l, 3000.0, 44100.0), 0.75, 0.01);
    EXPECT_NEAR(magnitudeAt(r, 3000.0, 44100.0), 0.75, 0.01);
    EXPECT_GT(magnitudeAt(l, 100.0, 44100.0), 1.0);
}

// Below 40 kHz the sweep can run past its A end and centres can reach Nyquist,
// where the band-pass would turn unstable; the bank keeps both in range.
TEST_F(FilterBankTest, StaysStableAtLowSampleRates) {
    for (float rate : {22050.0f, 32000.0f}) {
        for (int kind = 0; kind < kFilterBankKindCount; ++kind) {
            test::EngineFixture low(rate);
            low.params[kEffRate] = 0.0f;
            low.params[kEffShape] = 2.0f;
            FilterBank lowBank(low.ctx);
            EffectParams q{1.0f, 0.0f, 1.0f, 1.0f};
            const uint32_t slice = low.sliceLength();
            std::vector<float> l(static_cast<size_t>(rate) * 2), r(l.size());
            uint32_t s = 7;
            for (size_t i = 0; i < l.size(); ++i) {
                s = s * 1664525u + 1013904223u;
                l[i] = r[i] = static_cast<float>(static_cast<int32_t>(s)) / 2147483648.0f;
            }
            for (uint32_t first = 0; first < l.size(); first += slice) {
                low.ctx.sliceIndex = first / slice;
                lowBank.process(kind, l.data(), r.data(), first, std::min<uint32_t>(slice, l.size() - first), q);
            }
            EXPECT_LT(test::peak(l), 50.0f) << rate << " Hz, kind " << kind;
            EXPECT_LT(test::peak(r), 50.0f) << rate << " Hz, kind " << kind;
        }
    }
}

}  // namespace
}  // namespace veltrane
