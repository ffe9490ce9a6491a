#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/reverb.h"
#include "support/signal_measure.h"
#include "support/zone_fixture.h"

namespace veltrane {
namespace {

// Frames of the model's stereo impulse response (impulse on the left input).
struct ModelResponse {
    std::vector<float> left, right;
};

ModelResponse impulseResponse(ReverbModel& model, size_t frames) {
    std::vector<float> inL(frames, 0.0f), inR(frames, 0.0f);
    inL[0] = 1.0f;
    ModelResponse out{std::vector<float>(frames), std::vector<float>(frames)};
    model.processReplace(inL.data(), inR.data(), out.left.data(), out.right.data(), static_cast<uint32_t>(frames), 1);
    return out;
}

std::vector<size_t> nonZeroFrames(const std::vector<float>& x, size_t below) {
    std::vector<size_t> at;
    for (size_t i = 0; i < below; ++i)
        if (x[i] != 0.0f) at.push_back(i);
    return at;
}

// The shortest combs answer first, at their own lengths, with the input gain
// 0.015 and the wet level 1 of a fresh model; the first all-pass echo (length
// 225, right 248) comes only after the first comb plus that length: 1341 and
// 1387 frames.
TEST(ReverbModelTest, CombsAnswerAtTheirLengthsWithTheRightChannel23Longer) {
    auto model = std::make_unique<ReverbModel>();
    EXPECT_FLOAT_EQ(model->wet(), 1.0f);
    EXPECT_FLOAT_EQ(model->dry(), 0.0f);
    ModelResponse r = impulseResponse(*model, 1400);
    EXPECT_EQ(nonZeroFrames(r.left, 1341), (std::vector<size_t>{1116, 1188, 1277}));
    EXPECT_EQ(nonZeroFrames(r.right, 1387), (std::vector<size_t>{1139, 1211, 1300, 1379}));
    for (size_t at : {1116, 1188, 1277}) EXPECT_FLOAT_EQ(r.left[at], 0.015f) << at;
    for (size_t at : {1139, 1211, 1300, 1379}) EXPECT_FLOAT_EQ(r.right[at], 0.015f) << at;
    EXPECT_NE(r.left[1341], 0.0f);
    EXPECT_NE(r.right[1387], 0.0f);
}

TEST(ReverbModelTest, SettersScaleAsFreeverb) {
    auto model = std::make_unique<ReverbModel>();
    struct Case {
        float v, room, damping, wet;
    };
    for (const Case& c : {Case{0.0f, 0.7f, 0.0f, 0.0f}, Case{1.0f, 0.98f, 0.4f, 3.0f}, Case{0.5f, 0.84f, 0.2f, 1.5f}}) {
        model->setRoomSize(c.v);
        model->setDamping(c.v);
        model->setWetLevel(c.v);
        EXPECT_FLOAT_EQ(model->roomSize(), c.room);
        EXPECT_FLOAT_EQ(model->damping(), c.damping);
        EXPECT_FLOAT_EQ(model->wet(), c.wet);
    }
}

TEST(ReverbModelTest, FreezeKeepsTheBuffersThroughAClear) {
    auto model = std::make_unique<ReverbModel>();
    impulseResponse(*model, 3000);
    model->setMode(1.0f);
    EXPECT_TRUE(model->frozen());
    model->clearBuffers();
    ModelResponse held = impulseResponse(*model, 20000);  // frozen: the new impulse is not taken in
    EXPECT_GT(test::rms(std::span<const float>(held.left).subspan(15000)), 1e-4);

    model->setMode(0.0f);
    model->clearBuffers();
    std::vector<float> silence(5000, 0.0f), outL(5000), outR(5000);
    model->processReplace(silence.data(), silence.data(), outL.data(), outR.data(), 5000, 1);
    EXPECT_EQ(test::peak(outL), 0.0f);
    EXPECT_EQ(test::peak(outR), 0.0f);
}

struct ReverbEffectTest : ::testing::Test {
    test::EngineFixture fx;
    std::unique_ptr<ReverbEffect> reverb = std::make_unique<ReverbEffect>(fx.ctx);
    EffectParams p;

    void run(std::vector<float>& l, std::vector<float>& r) {
        const uint32_t slice = fx.sliceLength();
        for (uint32_t first = 0; first < l.size(); first += slice)
            reverb->process(l.data(), r.data(), first, std::min<uint32_t>(slice, l.size() - first), p);
    }

    // Energy of the output in [from, to) seconds after a 0.1 s noise burst.
    double tailEnergy(float depth, double from, double to) {
        reverb->reset();
        p = {1.0f, depth, 0.0f, 1.0f};
        std::vector<float> l(44100 * 3, 0.0f), r(l.size(), 0.0f);
        uint32_t s = 3;
        for (size_t i = 0; i < 4410; ++i) {
            s = s * 1664525u + 1013904223u;
            l[i] = static_cast<float>(static_cast<int32_t>(s)) / 2147483648.0f;
            s = s * 1664525u + 1013904223u;
            r[i] = static_cast<float>(static_cast<int32_t>(s)) / 2147483648.0f;
        }
        run(l, r);
        double e = 0.0;
        for (size_t i = static_cast<size_t>((0.1 + from) * 44100); i < static_cast<size_t>((0.1 + to) * 44100); ++i)
            e += static_cast<double>(l[i]) * l[i] + static_cast<double>(r[i]) * r[i];
        return e;
    }
};

TEST_F(ReverbEffectTest, TailLastsLongerAtFullDepth) {
    // Comb feedback 0.98 against 0.7: half a second after the burst the short
    // room lies more than 30 dB below the long one.
    double shortRoom = tailEnergy(0.0f, 0.5, 1.0);
    double longRoom = tailEnergy(1.0f, 0.5, 1.0);
    EXPECT_GT(longRoom, 0.0);
    EXPECT_GT(longRoom, 1e3 * shortRoom);
    // Both rooms sound right after the burst.
    EXPECT_GT(tailEnergy(0.0f, 0.0, 0.1), 1e-3);
}

TEST_F(ReverbEffectTest, ToneClosedAtEffBaseZeroLeavesTheHalvedDrySignal) {
    p = {0.0f, 0.5f, 0.0f, 0.3f};
    std::vector<float> l(8820), r(8820);
    for (size_t i = 0; i < l.size(); ++i) {
        l[i] = std::sin(0.05f * static_cast<float>(i));
        r[i] = 0.5f * l[i];
    }
    std::vector<float> inL = l, inR = r;
    run(l, r);
    for (size_t i = 0; i < l.size(); ++i) {
        ASSERT_NEAR(l[i], 0.35f * inL[i], 1e-6f) << i;
        ASSERT_NEAR(r[i], 0.35f * inR[i], 1e-6f) << i;
    }
    // The model ran all the same: opening the tone on silence lets its tail out.
    p = {1.0f, 0.5f, 0.0f, 1.0f};
    std::vector<float> sl(4410, 0.0f), sr(4410, 0.0f);
    run(sl, sr);
    EXPECT_GT(test::rms(sl), 1e-4);
}

TEST_F(ReverbEffectTest, FullMixIsTheToneFilteredReverbAlone) {
    p = {1.0f, 0.5f, 0.0f, 1.0f};
    std::vector<float> l(4000, 0.0f), r(4000, 0.0f);
    l[0] = 1.0f;
    run(l, r);
    // No dry path: nothing until the first comb answers at 1116 frames.
    EXPECT_LT(test::peak(std::span<const float>(l).first(1116)), 1e-15f);
    EXPECT_GT(test::peak(std::span<const float>(l).subspan(1116)), 1e-6f);
}

// resetEngine clears the room but not the tone filter behind it.
TEST_F(ReverbEffectTest, ResetClearsTheRoomAndKeepsTheToneFilter) {
    p = {1.0f, 1.0f, 0.0f, 1.0f};
    std::vector<float> l(44100, 0.0f), r(44100, 0.0f);
    for (size_t i = 0; i < 4410; ++i) l[i] = r[i] = (i % 50 < 25) ? 0.5f : -0.5f;
    run(l, r);
    reverb->reset();
    std::vector<float> sl(22050, 0.0f), sr(22050, 0.0f);
    run(sl, sr);
    EXPECT_NE(sl[0], 0.0f);  // the tone filter's state, decaying
    EXPECT_LT(test::peak(std::span<const float>(sl).subspan(11025)), 1e-12f);
}

TEST_F(ReverbEffectTest, ResetRecoversFromANonNumberRoom) {
    p = {1.0f, std::nanf(""), 0.0f, 1.0f};
    std::vector<float> l(8820, 0.25f), r(8820, 0.25f);
    run(l, r);
    ASSERT_TRUE(std::isnan(l.back()));
    reverb->reset();
    p = {1.0f, 0.5f, 0.0f, 0.5f};
    std::vector<float> again(8820, 0.25f), againR(8820, 0.25f);
    run(again, againR);
    for (float v : again) ASSERT_TRUE(std::isfinite(v));
}

}  // namespace
}  // namespace veltrane
