#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/effects.h"
#include "engine/modulation.h"

namespace {

using namespace veltrane;

constexpr uint32_t kEffectSlice = 441;  // 10 ms at 44100 Hz; items are frames

// An effect section on its own context with a moving modulator, fed the same
// slice of a two-tone signal every iteration.
struct EffectBench {
    std::array<float, kProgramParamCount> params{};
    ShapeTables shapes;
    EngineContext ctx;
    std::unique_ptr<EffectSection> effects;
    std::vector<float> left, right, sourceLeft, sourceRight;

    explicit EffectBench(int type) : left(kEffectSlice), right(kEffectSlice) {
        ParkMiller noise(1);
        buildShapeTables(shapes, noise);
        params[kEffType] = static_cast<float>(type);
        params[kEffBase] = 0.3f;
        params[kEffRate] = 0.5f;
        params[kEffDepth] = 0.7f;
        params[kEffFeed] = 0.6f;
        params[kEffShape] = 7.0f;  // "8. SineRF": the feedback swing runs too
        params[kEffMix] = 0.6f;
        ctx.liveParams = params.data();
        ctx.shapes = &shapes;
        effects = std::make_unique<EffectSection>(ctx);
        for (uint32_t i = 0; i < kEffectSlice; ++i) {
            left[i] = 0.3f * std::sin(0.0628f * i);
            right[i] = 0.3f * std::sin(0.0411f * i);
        }
        sourceLeft = left;
        sourceRight = right;
    }

    void slice() {
        left = sourceLeft;
        right = sourceRight;
        effects->renderEffects(left.data(), right.data(), 0, kEffectSlice);
        ++ctx.sliceIndex;
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
};

// Each block alone, then the heaviest chains: the sub oscillator with a
// cross-fade of bank and flanger, the resonator into the reverb, sub with
// resonator and flanger.
void BM_EffectChain(benchmark::State& state) {
    const int type = static_cast<int>(state.range(0));
    EffectBench b(type);
    for (auto _ : state) b.slice();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEffectSlice);
    state.SetLabel(kEffectChains[type].name);
}
BENCHMARK(BM_EffectChain)
    ->Arg(0)     // "1. Resonator"
    ->Arg(1)     // "2. Flanger"
    ->Arg(2)     // "3. Filter Bank A1"
    ->Arg(10)    // "11. Reverb"
    ->Arg(47)    // "48. Sub Oscillator"
    ->Arg(48)    // "49. Amplitude Mod"
    ->Arg(49)    // "50. Pitch Shifter"
    ->Arg(29)    // "30. XFade Res+Flng"
    ->Arg(28)    // "29. Resonator+Reverb"
    ->Arg(52)    // "53. SubOsc+Res + Flng"
    ->Arg(76)    // "77. Sub+XF Fln+FbB2"
    ->Arg(132);  // "133. Dist+Sub+XF Fln+FbB2"

// The reverberator alone, without the effect block's tone filter and mix.
void BM_ReverbModel(benchmark::State& state) {
    auto model = std::make_unique<ReverbModel>();
    std::vector<float> inL(kEffectSlice), inR(kEffectSlice), outL(kEffectSlice), outR(kEffectSlice);
    for (uint32_t i = 0; i < kEffectSlice; ++i) {
        inL[i] = 0.3f * std::sin(0.0628f * i);
        inR[i] = 0.3f * std::sin(0.0411f * i);
    }
    for (auto _ : state) {
        model->processReplace(inL.data(), inR.data(), outL.data(), outR.data(), kEffectSlice, 1);
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEffectSlice);
}
BENCHMARK(BM_ReverbModel);

}  // namespace
