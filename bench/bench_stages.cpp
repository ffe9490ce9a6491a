// Cost of every stage after the voices, in ns per frame of a 441-frame slice
// (10 ms at 44100 Hz), and the whole engine at full load as a multiple of real
// time on one core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/effect_chains.h"
#include "engine/engine.h"
#include "engine/sample_zone.h"

namespace veltrane {
namespace {

constexpr uint32_t kSlice = 441;
constexpr double kRate = 44100.0;

void perFrame(benchmark::State& state) {
    state.counters["ns_per_frame"] =
        benchmark::Counter(kSlice, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSlice);
}

void fastest(benchmark::internal::Benchmark* b) {
    b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

// A whole engine (every stage on one context) fed a two-tone slice, with the
// effect controls half way and the delays at work.
struct StageBench {
    std::array<float, kProgramParamCount> params{};
    EngineContext ctx;
    std::unique_ptr<Engine> engine;
    std::vector<float> left, right, sourceLeft, sourceRight;

    explicit StageBench(int effType = 0) : left(kSlice), right(kSlice) {
        params[kEnsAmount] = 0.7f;
        params[kEnsMix] = 0.5f;
        params[kEffType] = static_cast<float>(effType);
        params[kEffBase] = 0.3f;
        params[kEffRate] = 0.5f;
        params[kEffDepth] = 0.7f;
        params[kEffFeed] = 0.6f;
        params[kEffShape] = 7.0f;  // "8. SineRF": the feedback swing runs too
        params[kEffMix] = 0.6f;
        params[kDelTime1] = 0.8f;
        params[kDelFeed1] = 0.5f;
        params[kDelMix1] = 0.4f;
        params[kDelTime2] = 0.6f;
        params[kDelFeed2] = 0.5f;
        params[kDelMix2] = 0.4f;
        params[kVol] = 0.7f;
        ctx.liveParams = params.data();
        ctx.programParams.store(params.data());
        engine = std::make_unique<Engine>(ctx);
        for (uint32_t i = 0; i < kSlice; ++i) {
            left[i] = 0.3f * std::sin(0.0628f * static_cast<float>(i));
            right[i] = 0.3f * std::sin(0.0411f * static_cast<float>(i));
        }
        sourceLeft = left;
        sourceRight = right;
    }

    // Stages that work in place see the same input every slice.
    void refill() {
        std::copy(sourceLeft.begin(), sourceLeft.end(), left.begin());
        std::copy(sourceRight.begin(), sourceRight.end(), right.begin());
    }
    void done() {
        ++ctx.sliceIndex;
        ctx.sampleClock += kSlice;
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
};

using StageCall = void (Engine::*)(float*, float*, uint32_t, uint32_t);

void runStage(benchmark::State& state, StageCall call, int effType = 0) {
    StageBench b(effType);
    for (auto _ : state) {
        b.refill();
        (b.engine.get()->*call)(b.left.data(), b.right.data(), 0, kSlice);
        b.done();
    }
    perFrame(state);
}

void BM_Ensemble(benchmark::State& state) { runStage(state, &Engine::renderEnsemble); }
BENCHMARK(BM_Ensemble)->Apply(fastest);
void BM_DcBlocker(benchmark::State& state) { runStage(state, &Engine::removeDcOffset); }
BENCHMARK(BM_DcBlocker)->Apply(fastest);
void BM_Delays(benchmark::State& state) { runStage(state, &Engine::renderDelays); }
BENCHMARK(BM_Delays)->Apply(fastest);
void BM_Volume(benchmark::State& state) { runStage(state, &Engine::applyVolume); }
BENCHMARK(BM_Volume)->Apply(fastest);

// The refill alone, to be taken off the figures above.
void BM_Refill(benchmark::State& state) {
    StageBench b;
    for (auto _ : state) {
        b.refill();
        b.done();
    }
    perFrame(state);
}
BENCHMARK(BM_Refill)->Apply(fastest);

// Each effect block through the chain that holds it alone, then the heaviest
// chain. The argument is the chain index, EffType.
void BM_EffectChain(benchmark::State& state) {
    const int type = static_cast<int>(state.range(0));
    runStage(state, &Engine::renderEffects, type);
    state.SetLabel(kEffectChains[type].name);
}
BENCHMARK(BM_EffectChain)
    ->ArgName("type")
    ->Apply(fastest)
    ->Arg(0)     // resonator
    ->Arg(1)     // flanger
    ->Arg(2)     // filter bank A1
    ->Arg(5)     // filter bank A4
    ->Arg(6)     // band-pass 1
    ->Arg(9)     // filter bank B2
    ->Arg(10)    // reverb
    ->Arg(47)    // sub oscillator
    ->Arg(48)    // amplitude modulation
    ->Arg(49)    // pitch shifter
    ->Arg(29)    // cross-fade of resonator and flanger
    ->Arg(132);  // the heaviest chain

// The engine at full load: 256 held voices on looped zones through every stage
// with "133. Dist+Sub+XF Fln+FbB2" and both delays. Real time at 44100 Hz is
// 22676 ns per frame; x_realtime is that over ns_per_frame (in the min row,
// read ns_per_frame: a min of a rate is its slowest repetition).
void BM_FullLoad(benchmark::State& state) {
    const auto stage = static_cast<VoiceStage>(state.range(0));
    StageBench b(132);
    b.params[kSustain] = 1.0f;
    b.params[kCutoff] = 0.6f;
    b.params[kReso] = 0.5f;
    b.params[kFSustain] = 0.5f;
    b.params[kFAmount] = 0.5f;
    b.params[kCoarse] = 0.5f;
    b.params[kFine] = 0.5f;
    b.params[kLfoRate] = 0.3f;
    b.params[kLfoDepth] = 0.2f;
    std::vector<int16_t> sine(44100 + 3);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = static_cast<int16_t>(16000.0 * std::sin(2.0 * 3.14159265358979 * 441.0 * i / 44100.0));
    auto zones = std::make_unique<ZoneTable>();
    SampleZone& z = zones->zones[0];
    z.data = sine.data();
    z.playLength = 44100;
    z.frameCount = 44103;
    z.looped = 1;
    z.gainLeft = z.gainRight = 0.1f;
    z.highKey = 127;
    z.highVelocity = 127;
    zones->count = 1;
    b.ctx.zones = zones.get();
    if (!b.engine->voices.setVoiceStage(stage)) {
        state.SkipWithError("voice stage not available on this processor");
        return;
    }
    state.SetLabel(voiceStageName(stage));
    for (uint32_t v = 0; v < kVoiceCapacity; ++v) b.engine->voices.noteOn(36 + v % 60, 100, 0, kVoiceCapacity);
    Engine& e = *b.engine;
    for (auto _ : state) {
        std::fill(b.left.begin(), b.left.end(), 0.0f);
        std::fill(b.right.begin(), b.right.end(), 0.0f);
        b.ctx.sliceIndex = b.ctx.sampleClock / kSlice;
        e.renderVoices(b.left.data(), b.right.data(), 0, kSlice);
        e.renderEnsemble(b.left.data(), b.right.data(), 0, kSlice);
        e.renderEffects(b.left.data(), b.right.data(), 0, kSlice);
        e.removeDcOffset(b.left.data(), b.right.data(), 0, kSlice);
        e.renderDelays(b.left.data(), b.right.data(), 0, kSlice);
        e.applyVolume(b.left.data(), b.right.data(), 0, kSlice);
        b.ctx.sampleClock += kSlice;
        benchmark::DoNotOptimize(b.left.data());
        benchmark::ClobberMemory();
    }
    perFrame(state);
    state.counters["x_realtime"] = benchmark::Counter(kSlice / kRate, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FullLoad)
    ->ArgName("stage")
    ->Apply(fastest)
    ->Arg(static_cast<int64_t>(VoiceStage::scalar))
    ->Arg(static_cast<int64_t>(VoiceStage::sse2))
    ->Arg(static_cast<int64_t>(VoiceStage::avx2));

}  // namespace
}  // namespace veltrane
