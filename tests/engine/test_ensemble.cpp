#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/ensemble.h"
#include "engine/numeric.h"
#include "support/signal_measure.h"
#include "support/tolerances.h"

namespace veltrane {
namespace {

constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kSlice = 440;

std::vector<float> sine(double freq, size_t frames) {
    std::vector<float> s(frames);
    for (size_t i = 0; i < frames; ++i) s[i] = static_cast<float>(0.5 * std::sin(2.0 * kPi * freq * i / kRate));
    return s;
}

struct EnsembleTest : ::testing::Test {
    std::array<float, kProgramParamCount> params{};
    EngineContext ctx;
    Ensemble ensemble{ctx};

    EnsembleTest() { ctx.liveParams = params.data(); }

    // Renders whole buffers in slices, as the block driver does.
    void render(std::vector<float>& l, std::vector<float>& r, Ensemble& e) {
        for (uint32_t first = 0; first < l.size(); first += kSlice) {
            uint32_t count = std::min<uint32_t>(kSlice, static_cast<uint32_t>(l.size()) - first);
            e.renderEnsemble(l.data(), r.data(), first, count);
        }
    }
};

TEST_F(EnsembleTest, MixBelowOnePercentLeavesTheSignalUntouched) {
    params[kEnsAmount] = 1.0f;
    params[kEnsMix] = 0.005f;
    std::vector<float> l = sine(441.0, 2000), r = sine(300.0, 2000);
    const std::vector<float> l0 = l, r0 = r;
    const float guard = ctx.guard();
    render(l, r, ensemble);
    EXPECT_EQ(std::memcmp(l.data(), l0.data(), l.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(r.data(), r0.data(), r.size() * sizeof(float)), 0);
    EXPECT_EQ(ensemble.line(0).writeIndex, 0);
    EXPECT_EQ(ctx.guard(), guard);
}

TEST_F(EnsembleTest, LeftRunsSharpAndRightCarriesBothDetunings) {
    // up = 1 + 0.025 a, down = 1 - 0.015 a; the right line is fed the left's
    // shifted output, so with a silent right input it sounds at f * up * down.
    struct Row {
        float amount;
    };
    const Row rows[] = {{1.0f}, {0.6f}};
    const double f = 441.0;
    for (const Row& row : rows) {
        params[kEnsAmount] = row.amount;
        params[kEnsMix] = 1.0f;
        Ensemble e{ctx};
        std::vector<float> l = sine(f, 8192 + 32768), r(l.size(), 0.0f);
        render(l, r, e);
        const double up = 1.0 + 0.025 * row.amount, down = 1.0 - 0.015 * row.amount;
        const double left = test::medianPitch({l.data() + 8192, 32768}, kRate);
        const double right = test::medianPitch({r.data() + 8192, 32768}, kRate);
        EXPECT_NEAR(left / (f * up), 1.0, test::kHeldTonePitchTolerance)
            << "amount " << row.amount << ": " << left << " Hz";
        EXPECT_NEAR(right / (f * up * down), 1.0, test::kHeldTonePitchTolerance)
            << "amount " << row.amount << ": " << right << " Hz";
    }
}

TEST_F(EnsembleTest, MixBlendsDryWithTheShiftedSignal) {
    // out(m) = (1 - m) in + m out(1), from 0.01 (the first mix not bypassed) up.
    const std::vector<float> inL = sine(441.0, 6000), inR = sine(250.0, 6000);
    params[kEnsAmount] = 0.8f;
    params[kEnsMix] = 1.0f;
    std::vector<float> wetL = inL, wetR = inR;
    {
        Ensemble e{ctx};
        render(wetL, wetR, e);
    }
    for (float m : {0.01f, 0.5f, 0.75f}) {
        params[kEnsMix] = m;
        Ensemble e{ctx};
        std::vector<float> l = inL, r = inR;
        render(l, r, e);
        for (size_t i = 0; i < l.size(); ++i) {
            ASSERT_NEAR(l[i], (1.0f - m) * inL[i] + m * wetL[i], 1e-6f) << "mix " << m << " frame " << i;
            ASSERT_NEAR(r[i], (1.0f - m) * inR[i] + m * wetR[i], 1e-6f) << "mix " << m << " frame " << i;
        }
    }
}

TEST_F(EnsembleTest, AmountBelowTheMinimumStillDetunesByIt) {
    params[kEnsMix] = 1.0f;
    auto run = [&](float amount) {
        params[kEnsAmount] = amount;
        ctx.denormalGuard = kDenormalGuardStart;
        Ensemble e{ctx};
        std::vector<float> l = sine(441.0, 60000), r = sine(200.0, 60000);
        render(l, r, e);
        return l;
    };
    const std::vector<float> minimum = run(0.001f);
    for (float amount : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_EQ(std::memcmp(run(amount).data(), minimum.data(), minimum.size() * sizeof(float)), 0) << amount;
    EXPECT_NE(std::memcmp(run(0.002f).data(), minimum.data(), minimum.size() * sizeof(float)), 0);
}

TEST_F(EnsembleTest, RendersOnlyTheSliceAndFlipsTheGuardPerFrame) {
    params[kEnsAmount] = 0.5f;
    params[kEnsMix] = 0.7f;
    std::vector<float> l(64, 0.25f), r(64, -0.25f);
    const float guard = ctx.guard();
    ensemble.renderEnsemble(l.data(), r.data(), 16, 33);
    for (size_t i = 0; i < 64; ++i) {
        if (i >= 16 && i < 49) continue;
        EXPECT_EQ(l[i], 0.25f) << i;
        EXPECT_EQ(r[i], -0.25f) << i;
    }
    EXPECT_EQ(ctx.guard(), -guard);  // 33 flips
    EXPECT_EQ(ensemble.line(0).writeIndex, 33);
}

TEST_F(EnsembleTest, ResetSilencesTheLines) {
    params[kEnsAmount] = 1.0f;
    params[kEnsMix] = 1.0f;
    std::vector<float> l = sine(441.0, 5000), r = sine(300.0, 5000);
    render(l, r, ensemble);
    ensemble.reset();
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(ensemble.line(c).readPos, 0.0f);
        EXPECT_EQ(ensemble.line(c).writeIndex, 0);
    }
    std::vector<float> sl(5000, 0.0f), sr(5000, 0.0f);
    render(sl, sr, ensemble);
    for (size_t i = 0; i < sl.size(); ++i) {
        ASSERT_LT(std::fabs(sl[i]), 1e-18f) << i;
        ASSERT_LT(std::fabs(sr[i]), 1e-18f) << i;
    }
}

TEST_F(EnsembleTest, AmountFarOutsideItsRangeKeepsTheLinesInBounds) {
    params[kEnsMix] = 1.0f;
    for (float amount : {1e6f, -1e6f, std::numeric_limits<float>::infinity()}) {
        params[kEnsAmount] = amount;
        Ensemble e{ctx};
        std::vector<float> l = sine(441.0, 3000), r = sine(300.0, 3000);
        render(l, r, e);
        for (int c = 0; c < 2; ++c) {
            EXPECT_GE(e.line(c).readPos, 0.0f) << amount;
            EXPECT_LT(e.line(c).readPos, 4096.0f) << amount;
        }
        for (float v : l) ASSERT_TRUE(std::isfinite(v)) << amount;
    }
}

}  // namespace
}  // namespace veltrane
