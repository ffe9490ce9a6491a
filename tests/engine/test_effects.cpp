#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "engine/effects.h"
#include "engine/numeric.h"
#include "support/signal_measure.h"
#include "support/zone_fixture.h"

namespace veltrane {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kSameSignal = 1e-5f;  // two renders of one signal path; the guard's sign may differ

struct Stereo {
    std::vector<float> left, right;
};

Stereo noiseBurst(size_t frames, size_t burst, uint32_t seed = 1) {
    Stereo s{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)};
    for (size_t i = 0; i < burst; ++i) {
        seed = seed * 1664525u + 1013904223u;
        s.left[i] = 0.5f * static_cast<float>(static_cast<int32_t>(seed)) / 2147483648.0f;
        seed = seed * 1664525u + 1013904223u;
        s.right[i] = 0.5f * static_cast<float>(static_cast<int32_t>(seed)) / 2147483648.0f;
    }
    return s;
}

Stereo tone(double freq, size_t frames) {
    Stereo s{std::vector<float>(frames), std::vector<float>(frames)};
    for (size_t i = 0; i < frames; ++i)
        s.left[i] = s.right[i] = static_cast<float>(0.5 * std::sin(2.0 * kPi * freq * i / 44100.0));
    return s;
}

// Amplitude of the tone at freq in x[from..from+n), whole cycles assumed.
double toneAmplitude(const std::vector<float>& x, size_t from, size_t n, double freq) {
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < n; ++i) {
        double ph = 2.0 * kPi * freq * static_cast<double>(i) / 44100.0;
        re += x[from + i] * std::cos(ph);
        im += x[from + i] * std::sin(ph);
    }
    return 2.0 * std::hypot(re, im) / static_cast<double>(n);
}

// Mean tone amplitude over 50 ms windows. A shifter line's output jumps in
// phase once per cycle of its read point, which would cancel a long projection.
double windowedToneAmplitude(const std::vector<float>& x, size_t from, size_t n, double freq) {
    const size_t w = 2205;  // whole cycles of 220 and 440 Hz
    double sum = 0.0;
    size_t windows = 0;
    for (size_t at = from; at + w <= from + n; at += w, ++windows) sum += toneAmplitude(x, at, w, freq);
    return sum / static_cast<double>(windows);
}

// One effect section on its own engine context, driven slice by slice.
struct Rig {
    test::EngineFixture fx;
    std::unique_ptr<EffectSection> effects = std::make_unique<EffectSection>(fx.ctx);

    explicit Rig(int type, EffectParams p = {0.5f, 0.5f, 0.5f, 0.5f}, float rate = 0.3f, float shape = 0.0f) {
        fx.params[kEffType] = static_cast<float>(type);
        set(p);
        fx.params[kEffRate] = rate;
        fx.params[kEffShape] = shape;
    }
    void set(const EffectParams& p) {
        fx.params[kEffBase] = p.base;
        fx.params[kEffDepth] = p.depth;
        fx.params[kEffFeed] = p.feed;
        fx.params[kEffMix] = p.mix;
    }
    void render(Stereo& s) {
        const uint32_t slice = fx.sliceLength();
        for (uint32_t first = 0; first < s.left.size();) {
            uint32_t n = std::min<uint32_t>(slice, static_cast<uint32_t>(s.left.size()) - first);
            fx.ctx.sliceIndex = fx.ctx.sampleClock / slice;
            effects->renderEffects(s.left.data(), s.right.data(), first, n);
            fx.ctx.sampleClock += n;
            first += n;
        }
    }
    Stereo rendered(Stereo s) {
        render(s);
        return s;
    }
};

void expectSame(const Stereo& a, const Stereo& b, float tolerance) {
    ASSERT_EQ(a.left.size(), b.left.size());
    for (size_t i = 0; i < a.left.size(); ++i) {
        ASSERT_NEAR(a.left[i], b.left[i], tolerance) << "frame " << i;
        ASSERT_NEAR(a.right[i], b.right[i], tolerance) << "frame " << i;
    }
}

bool identical(const Stereo& a, const Stereo& b) { return a.left == b.left && a.right == b.right; }

bool allFinite(const Stereo& s) {
    auto finite = [](float v) { return std::isfinite(v); };
    return std::all_of(s.left.begin(), s.left.end(), finite) && std::all_of(s.right.begin(), s.right.end(), finite);
}

TEST(EffectSectionTest, EveryChainStaysFiniteOnANoiseBurst) {
    struct Setting {
        EffectParams p;
        float rate, shape;
    };
    const Setting settings[] = {
        {{0.0f, 0.0f, 0.0f, 1.0f}, 0.0f, 0.0f}, {{1.0f, 1.0f, 1.0f, 1.0f}, 1.0f, 13.0f},
        {{0.3f, 0.8f, 1.0f, 0.7f}, 0.6f, 7.0f}, {{0.0f, 1.0f, 1.0f, 1.0f}, 0.9f, 1.0f},
        {{0.6f, 0.4f, 0.9f, 0.5f}, 0.2f, 9.0f},
    };
    const Stereo input = noiseBurst(44100, 8820);
    for (int t = 0; t < kEffectTypeCount; ++t) {
        for (const Setting& s : settings) {
            Rig rig(t, s.p, s.rate, s.shape);
            Stereo out = rig.rendered(input);
            ASSERT_TRUE(allFinite(out)) << kEffectChains[t].name << " shape " << s.shape;
        }
    }
}

// Below EffMix 0.01 the stage leaves the signal bit for bit, except the sub
// oscillator and the amplitude modulator, whose EffMix is a floor of their own.
TEST(EffectSectionTest, BypassedBelowOnePercentMixExceptSubOscillatorAndAmplitudeMod) {
    const Stereo input = noiseBurst(8820, 8820);
    for (int t = 0; t < kEffectTypeCount; ++t) {
        Rig quiet(t, {0.5f, 0.5f, 0.5f, 0.005f});
        bool untouched = identical(quiet.rendered(input), input);
        EXPECT_EQ(untouched, t != 47 && t != 48) << kEffectChains[t].name;

        // At 1 % every chain runs; "78. Distortion" works in the voices only.
        Rig running(t, {0.5f, 0.5f, 0.5f, 0.01f});
        EXPECT_EQ(identical(running.rendered(input), input), t == 77) << kEffectChains[t].name;
    }
}

TEST(EffectSectionTest, EffTypeOutsideTheListPassesThrough) {
    const Stereo input = noiseBurst(4410, 4410);
    for (float type : {-5.0f, 133.0f, 132.95f, 1e9f, std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity()}) {
        Rig rig(0, {0.5f, 0.5f, 0.5f, 1.0f});
        rig.fx.params[kEffType] = type;
        EXPECT_TRUE(identical(rig.rendered(input), input)) << type;
    }
}

// Cross-fades against the blocks alone: m = EffBase with EffDepth 0, so EffBase 0
// is block X, 1 block Y, and in between their mix.
TEST(EffectSectionTest, CrossFadeMovesFromXToY) {
    struct Case {
        int type;
        float base;
        int xAlone, yAlone;  // the chains that run X and Y alone
    };
    const Case cases[] = {
        {29, 0.0f, 0, 1},                                          // "30. XFade Res+Flng"
        {29, 1.0f, 0, 1},   {29, 0.25f, 0, 1},  {30, 0.0f, 1, 0},  // "31. XFade Fln+Reso"
        {31, 0.6f, 0, 2},                                          // "32. XFade Res+FbA1"
        {61, 0.0f, 53, 50},                                        // "62. Sub+XF Res+FbA1": X is the bank
        {61, 1.0f, 53, 50}, {98, 0.5f, 82, 80},                    // "99. Dist+XF Fln+FbA1"
    };
    const Stereo input = noiseBurst(22050, 11025);
    for (const Case& c : cases) {
        const EffectParams p{c.base, 0.0f, 0.4f, 0.8f};
        Stereo faded = Rig(c.type, p).rendered(input);
        Stereo x = Rig(c.xAlone, p).rendered(input);
        Stereo y = Rig(c.yAlone, p).rendered(input);
        Stereo want = x;
        for (size_t i = 0; i < want.left.size(); ++i) {
            want.left[i] = c.base * y.left[i] + (1.0f - c.base) * x.left[i];
            want.right[i] = c.base * y.right[i] + (1.0f - c.base) * x.right[i];
        }
        SCOPED_TRACE(kEffectChains[c.type].name);
        expectSame(faded, want, kSameSignal);
    }
}

// A chain hands a block its own values for EffFeed (or EffBase, EffDepth, EffMix);
// the blocks after it see the user's.
TEST(EffectSectionTest, ChainsHandBlocksTheirOwnValues) {
    const EffectParams user{0.3f, 0.6f, 0.2f, 0.7f};
    const Stereo input = noiseBurst(22050, 11025);
    struct Case {
        int type;
        EffectBlock first;
        EffectParams firstSees;
    };
    const Case cases[] = {
        {11, EffectBlock::Resonator, {0.3f, 0.6f, 0.75f, 0.7f}},  // "12. Resonator+FbA1"
        {19, EffectBlock::Flanger, {0.3f, 0.6f, 0.5f, 0.7f}},     // "20. Flanger+FbA1"
        {28, EffectBlock::Resonator, {0.0f, 1.0f, 0.2f, 1.0f}},   // "29. Resonator+Reverb"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kEffectChains[c.type].name);
        Stereo chain = Rig(c.type, user).rendered(input);

        test::EngineFixture fx;
        fx.params[kEffRate] = 0.3f;
        Resonator resonator(fx.ctx);
        Flanger flanger(fx.ctx);
        FilterBank bank(fx.ctx);
        auto reverb = std::make_unique<ReverbEffect>(fx.ctx);
        Stereo want = input;
        for (uint32_t first = 0; first < want.left.size(); first += 441) {
            fx.ctx.sliceIndex = first / 441;
            float* l = want.left.data();
            float* r = want.right.data();
            if (c.first == EffectBlock::Resonator) {
                resonator.process(l, r, first, 441, c.firstSees);
                if (c.type == 11) {
                    EXPECT_FLOAT_EQ(fx.ctx.feedbackGain, 0.75f * 0.79794f);
                }
            } else {
                flanger.process(l, r, first, 441, c.firstSees);
            }
            if (c.type == 28)
                reverb->process(l, r, first, 441, user);
            else
                bank.process(0, l, r, first, 441, user);
        }
        expectSame(chain, want, kSameSignal);
    }
    // The bank after the resonator still follows the user's EffFeed.
    Stereo low = Rig(11, {0.3f, 0.6f, 0.0f, 0.7f}).rendered(input);
    Stereo high = Rig(11, {0.3f, 0.6f, 1.0f, 0.7f}).rendered(input);
    EXPECT_GT(std::fabs(test::rms(low.left) - test::rms(high.left)), 1e-3);
}

// With an RF shape each block moves feedbackGain halfway toward its own F, from
// where the block before it left it: phase 0 (EffRate 0) heads for F.
TEST(EffectSectionTest, RfFeedbackCarriesFromResonatorIntoFlanger) {
    Rig rig(27, {0.5f, 0.5f, 1.0f, 1.0f}, 0.0f, 7.0f);  // "28. Resonator+Flanger", "8. SineRF"
    Stereo s = noiseBurst(441, 441);
    rig.render(s);
    const float afterResonator = 0.5f * 0.79794f;
    EXPECT_NEAR(rig.fx.ctx.feedbackGain, 0.5f * 0.995f + 0.5f * afterResonator, 1e-6f);
}

// Frames offset..offset+count-1 only: the rest of the host's block is left alone.
TEST(EffectSectionTest, WorksOnlyOnTheSliceGiven) {
    for (int t : {0, 1, 2, 10, 29, 47, 48, 49, 132}) {
        Rig rig(t, {0.5f, 0.5f, 0.5f, 1.0f});
        Stereo s = noiseBurst(1000, 1000);
        Stereo before = s;
        rig.effects->renderEffects(s.left.data(), s.right.data(), 300, 441);
        for (size_t i = 0; i < s.left.size(); ++i) {
            if (i >= 300 && i < 741) continue;
            ASSERT_EQ(s.left[i], before.left[i]) << kEffectChains[t].name << " frame " << i;
            ASSERT_EQ(s.right[i], before.right[i]) << kEffectChains[t].name << " frame " << i;
        }
    }
}

// The level of a steady input through "49. Amplitude Mod": EffMix is the floor,
// the modulator (resting on its shape's entry 0 at EffRate 0) lifts it.
TEST(EffectSectionTest, AmplitudeModGainRunsFromEffMixTowardOne) {
    struct Case {
        float mix, depth, shape;
        double gain;
    };
    const Case cases[] = {
        {0.3f, 0.0f, 2.0f, 0.3},     {0.0f, 1.0f, 2.0f, 0.99},  // square: 0.99
        {0.5f, 1.0f, 2.0f, 0.995},   {0.0f, 1.0f, 3.0f, 0.0},   // up ramp: entry 0 is 1e-20
        {0.005f, 0.0f, 2.0f, 0.005},                            // below the bypass threshold and still applied
    };
    for (const Case& c : cases) {
        Rig rig(48, {0.0f, c.depth, 0.0f, c.mix}, 0.0f, c.shape);
        Stereo s{std::vector<float>(4410, 1.0f), std::vector<float>(4410, -1.0f)};
        rig.render(s);
        EXPECT_NEAR(s.left.back(), c.gain, 1e-5) << c.mix << " " << c.depth;
        EXPECT_NEAR(s.right.back(), -c.gain, 1e-5);
    }
}

struct OctaveCase {
    int type;
    EffectParams p;
    float shape;
    bool octaveDown;  // the 220 Hz sub octave dominates the 440 Hz input
};

TEST(EffectSectionTest, SubOscillatorAndPitchShifterShiftAnOctaveDown) {
    const OctaveCase cases[] = {
        {47, {0.0f, 1.0f, 0.0f, 0.0f}, 2.0f, true},  // "48. Sub Oscillator" at EffMix 0, raised by the modulator
        {47, {0.0f, 0.0f, 0.0f, 1.0f}, 2.0f, true},
        {49, {0.0f, 0.0f, 0.0f, 1.0f}, 2.0f, true},   // "50. Pitch Shifter": speed 0.5
        {49, {1.0f, 0.0f, 0.0f, 1.0f}, 2.0f, false},  // speed 1: unison
    };
    for (const OctaveCase& c : cases) {
        Rig rig(c.type, c.p, 0.0f, c.shape);
        Stereo s = rig.rendered(tone(440.0, 88200));
        double sub = windowedToneAmplitude(s.left, 44100, 44100, 220.0);
        double dry = windowedToneAmplitude(s.left, 44100, 44100, 440.0);
        EXPECT_GT(c.octaveDown ? sub : dry, 3.0 * (c.octaveDown ? dry : sub)) << kEffectChains[c.type].name;
    }
    // At EffMix 0 and EffDepth 0 the sub oscillator mixes in nothing.
    Stereo in = tone(440.0, 8820);
    EXPECT_TRUE(identical(Rig(47, {0.0f, 0.0f, 0.0f, 0.0f}).rendered(in), in));
    // The fixed sub oscillator of the combined chains mixes half and half.
    Rig fixed(78, {0.5f, 0.5f, 0.5f, 0.5f}, 0.0f, 2.0f);  // "79. SubOsc+Distortion"
    Stereo s = fixed.rendered(tone(440.0, 88200));
    double sub = windowedToneAmplitude(s.left, 44100, 44100, 220.0);
    double dry = windowedToneAmplitude(s.left, 44100, 44100, 440.0);
    EXPECT_NEAR(dry, 0.25, 0.01);  // half the 0.5 input
    EXPECT_GT(sub, 0.1);
}

// After reset every chain sounds as a fresh section would; the reverb chains
// keep their tone filter by design and are left out.
TEST(EffectSectionTest, ResetClearsEveryChainsState) {
    const Stereo input = noiseBurst(13230, 13230, 5);
    const Stereo later = noiseBurst(8820, 8820, 9);
    for (int t = 0; t < kEffectTypeCount; ++t) {
        if (t == 10 || t == 28) continue;
        const EffectParams p{0.4f, 0.7f, 0.8f, 0.9f};
        Rig used(t, p, 0.0f, 2.0f);
        used.rendered(input);
        used.effects->reset();
        used.fx.ctx.denormalGuard = kDenormalGuardStart;
        Rig fresh(t, p, 0.0f, 2.0f);
        SCOPED_TRACE(kEffectChains[t].name);
        expectSame(used.rendered(later), fresh.rendered(later), kSameSignal);
    }
}

// Parameters far outside 0..1 or not numbers must not make any block read
// outside its buffers (AddressSanitizer watches); after a reset and sane values
// every chain is finite again.
TEST(EffectSectionTest, AnyParameterValueIsSafeAndResetRecovers) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Stereo input = noiseBurst(4410, 4410);
    for (int t = 0; t < kEffectTypeCount; ++t) {
        Rig rig(t);
        for (float v : {nan, inf, -inf, 1e9f, -1e9f, 12.0f, -3.0f}) {
            rig.set({v, v, v, v});
            rig.fx.params[kEffRate] = v;
            rig.rendered(input);
        }
        rig.effects->reset();
        rig.set({0.5f, 0.5f, 0.5f, 0.5f});
        rig.fx.params[kEffRate] = 0.3f;
        ASSERT_TRUE(allFinite(rig.rendered(input))) << kEffectChains[t].name;
    }
}

}  // namespace
}  // namespace veltrane
