// Cost of the voice stage per voice-sample: looped sine zones, all voices held,
// rendered in 440-frame slices at 44100 Hz as the block driver does, or in the
// shorter slices that small host blocks cut. Each case runs once per voice
// stage (scalar reference, SSE2, AVX2) this machine has.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/engine_context.h"
#include "engine/modulation.h"
#include "engine/param_index.h"
#include "engine/sample_zone.h"
#include "engine/voices.h"

namespace veltrane {
namespace {

constexpr uint32_t kSlice = 440;  // the block driver's slice at 44100 Hz

struct VoiceBench {
    std::array<float, kProgramParamCount> params{};
    ShapeTables shapes;
    std::unique_ptr<ZoneTable> zones = std::make_unique<ZoneTable>();
    std::vector<int16_t> sine;
    EngineContext ctx;
    Vibrato vibrato;
    VoiceEngine engine{ctx, vibrato};
    std::vector<float> left = std::vector<float>(kSlice), right = std::vector<float>(kSlice);
    uint32_t sliceFrames;
    uint32_t frames = 0;

    VoiceBench(int voices, float effType, bool looped, uint32_t slice = kSlice, float lfoDepth = 0.2f)
        : sliceFrames(slice) {
        ParkMiller noise(1);
        buildShapeTables(shapes, noise);
        params[kSustain] = 1.0f;
        params[kCutoff] = 0.6f;
        params[kReso] = 0.5f;
        params[kFSustain] = 0.5f;
        params[kFAmount] = 0.5f;
        params[kFRelease] = 0.5f;
        params[kCoarse] = 0.5f;
        params[kFine] = 0.5f;
        params[kLfoRate] = 0.3f;
        params[kLfoDepth] = lfoDepth;
        params[kEffType] = effType;
        params[kEffMix] = 0.3f;
        ctx.liveParams = params.data();
        ctx.programParams.store(params.data());
        ctx.shapes = &shapes;
        ctx.zones = zones.get();

        // Ten seconds: a one-shot voice, restarted every second, is still
        // playing at the top key's ratio of 7.6.
        const uint32_t length = looped ? 44100 : 441000;
        sine.resize(length + 3);
        for (size_t i = 0; i < sine.size(); ++i)
            sine[i] = static_cast<int16_t>(16000.0 * std::sin(2.0 * 3.14159265358979 * 441.0 * i / 44100.0));
        SampleZone& z = zones->zones[0];
        z.data = sine.data();
        z.playLength = length;
        z.frameCount = length + 3;
        z.looped = looped ? 1 : 0;
        z.gainLeft = z.gainRight = 0.5f;
        z.highKey = 127;
        z.highVelocity = 127;
        zones->count = 1;
        for (int v = 0; v < voices; ++v) engine.noteOn(36 + v % 60, 100, 0, kVoiceCapacity);
    }

    void slice() {
        // Once a second the voices go back to the sample's start.
        frames += sliceFrames;
        if (frames >= 44000) {
            frames = 0;
            for (uint32_t v = 0; v < engine.voices.count; ++v) engine.voices.position[v] = 0;
        }
        ctx.sliceIndex = ctx.sampleClock / sliceFrames;
        engine.renderVoices(left.data(), right.data(), 0, sliceFrames);
        ctx.sampleClock += sliceFrames;
    }
};

// Arguments: voice stage, voice count and, when `sliced`, frames per slice.
// Reports ns per voice-sample.
void renderSlices(benchmark::State& state, float effType, bool looped, bool sliced = false, float lfoDepth = 0.2f) {
    const auto stage = static_cast<VoiceStage>(state.range(0));
    const int voices = static_cast<int>(state.range(1));
    const auto slice = sliced ? static_cast<uint32_t>(state.range(2)) : kSlice;
    VoiceBench bench(voices, effType, looped, slice, lfoDepth);
    if (!bench.engine.setVoiceStage(stage)) {
        state.SkipWithError("voice stage not available on this processor");
        return;
    }
    state.SetLabel(voiceStageName(stage));
    for (auto _ : state) {
        bench.slice();
        benchmark::DoNotOptimize(bench.left.data());
        benchmark::ClobberMemory();
    }
    const double voiceSamples = static_cast<double>(voices) * slice;
    state.counters["ns_per_voice_sample"] =
        benchmark::Counter(voiceSamples, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * voiceSamples));
}

// With --benchmark_repetitions, the fastest repetition is the figure least
// disturbed by whatever else the machine runs. Without slice lengths every
// case renders the block driver's 440 frames.
void stagesAndVoices(benchmark::internal::Benchmark* b, std::initializer_list<int64_t> counts,
                     std::initializer_list<int64_t> slices = {}) {
    if (slices.size() == 0)
        b->ArgNames({"stage", "voices"});
    else
        b->ArgNames({"stage", "voices", "slice"});
    b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
    for (VoiceStage s : {VoiceStage::scalar, VoiceStage::sse2, VoiceStage::avx2})
        for (int64_t n : counts) {
            if (slices.size() == 0) b->Args({static_cast<int64_t>(s), n});
            for (int64_t slice : slices) b->Args({static_cast<int64_t>(s), n, slice});
        }
}

void BM_RenderVoices(benchmark::State& state) { renderSlices(state, 0.0f, true); }
BENCHMARK(BM_RenderVoices)->Apply([](auto* b) { stagesAndVoices(b, {1, 16, 64, 256}); });

// One-shot zones, all playing: the readers that stop at the sample end.
void BM_RenderVoicesOneShot(benchmark::State& state) { renderSlices(state, 0.0f, false); }
BENCHMARK(BM_RenderVoicesOneShot)->Apply([](auto* b) { stagesAndVoices(b, {64, 256}); });

// Slices cut short by small host blocks: the per-slice work of each voice is
// spread over fewer frames.
void BM_RenderVoicesShortSlices(benchmark::State& state) { renderSlices(state, 0.0f, true, true); }
BENCHMARK(BM_RenderVoicesShortSlices)->Apply([](auto* b) { stagesAndVoices(b, {64, 256}, {32, 64, 256}); });

// The same with the pitch at rest (no vibrato, no bend moving), as most held
// notes are: what each voice keeps between slices is all it needs.
void BM_RenderVoicesShortSlicesAtRest(benchmark::State& state) { renderSlices(state, 0.0f, true, true, 0.0f); }
BENCHMARK(BM_RenderVoicesShortSlicesAtRest)->Apply([](auto* b) { stagesAndVoices(b, {64, 256}, {32, 64, 256}); });

// "78. Distortion": the distortion readers with the modulated amount.
void BM_RenderVoicesDistorted(benchmark::State& state) { renderSlices(state, 77.0f, true); }
BENCHMARK(BM_RenderVoicesDistorted)->Apply([](auto* b) { stagesAndVoices(b, {64, 256}); });

}  // namespace
}  // namespace veltrane
