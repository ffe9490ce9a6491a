// Cost of the voice stage per voice-sample: looped sine zones, all voices held,
// rendered in 440-frame slices at 44100 Hz as the block driver does.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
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

constexpr uint32_t kSlice = 440;

struct VoiceBench {
    std::array<float, kProgramParamCount> params{};
    ShapeTables shapes;
    std::unique_ptr<ZoneTable> zones = std::make_unique<ZoneTable>();
    std::vector<int16_t> sine;
    EngineContext ctx;
    Vibrato vibrato;
    VoiceEngine engine{ctx, vibrato};
    std::vector<float> left = std::vector<float>(kSlice), right = std::vector<float>(kSlice);

    VoiceBench(int voices, float effType) {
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
        params[kLfoDepth] = 0.2f;
        params[kEffType] = effType;
        params[kEffMix] = 0.3f;
        ctx.liveParams = params.data();
        ctx.programParams.store(params.data());
        ctx.shapes = &shapes;
        ctx.zones = zones.get();

        sine.resize(44100 + 3);
        for (size_t i = 0; i < sine.size(); ++i)
            sine[i] = static_cast<int16_t>(16000.0 * std::sin(2.0 * 3.14159265358979 * 441.0 * i / 44100.0));
        SampleZone& z = zones->zones[0];
        z.data = sine.data();
        z.playLength = 44100;
        z.frameCount = 44103;
        z.looped = 1;
        z.gainLeft = z.gainRight = 0.5f;
        z.highKey = 127;
        z.highVelocity = 127;
        zones->count = 1;
        for (int v = 0; v < voices; ++v) engine.noteOn(36 + v % 60, 100, 0, kVoiceCapacity);
    }

    void slice() {
        ctx.sliceIndex = ctx.sampleClock / kSlice;
        engine.renderVoices(left.data(), right.data(), 0, kSlice);
        ctx.sampleClock += kSlice;
    }
};

// Renders slices for as long as the library asks and reports the wall time
// per voice-sample in nanoseconds.
void renderSlices(benchmark::State& state, float effType) {
    const int voices = static_cast<int>(state.range(0));
    VoiceBench bench(voices, effType);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        bench.slice();
        benchmark::DoNotOptimize(bench.left.data());
        benchmark::ClobberMemory();
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    const double voiceSamples = static_cast<double>(state.iterations()) * voices * kSlice;
    state.counters["ns_per_voice_sample"] = voiceSamples > 0 ? ns / voiceSamples : 0.0;
    state.SetItemsProcessed(static_cast<int64_t>(voiceSamples));
}

void BM_RenderVoices(benchmark::State& state) { renderSlices(state, 0.0f); }
BENCHMARK(BM_RenderVoices)->Arg(1)->Arg(16)->Arg(64)->Arg(256);

// "78. Distortion": the distortion readers with the modulated amount.
void BM_RenderVoicesDistorted(benchmark::State& state) { renderSlices(state, 77.0f); }
BENCHMARK(BM_RenderVoicesDistorted)->Arg(64)->Arg(256);

}  // namespace
}  // namespace veltrane
