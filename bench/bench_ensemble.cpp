/*
 * Times the ensemble stage on a stereo slice that is filled once and handed to it again every
 * iteration, so its input is whatever the previous pass left in the buffers.
 */
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <vector>

#include "engine/ensemble.h"

namespace {

using namespace veltrane;

// One 440-frame slice (10 ms at 44100 Hz) per iteration; items are frames.
void BM_RenderEnsemble(benchmark::State& state) {
    constexpr uint32_t kSlice = 440;
    std::array<float, kProgramParamCount> params{};
    params[kEnsAmount] = 0.7f;
    params[kEnsMix] = 0.5f;
    EngineContext ctx;
    ctx.liveParams = params.data();
    Ensemble ensemble{ctx};
    std::vector<float> left(kSlice), right(kSlice);
    for (uint32_t i = 0; i < kSlice; ++i) {
        left[i] = 0.3f * std::sin(0.0628f * i);
        right[i] = 0.3f * std::sin(0.0411f * i);
    }
    for (auto _ : state) {
        ensemble.renderEnsemble(left.data(), right.data(), 0, kSlice);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    // With 440 frames a pass, 1000 iterations count as 440000 items; items per second over 44100
    // is the multiple of real time.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSlice);
}
BENCHMARK(BM_RenderEnsemble);

}  // namespace
