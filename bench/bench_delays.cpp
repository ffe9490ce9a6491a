/*
 * Times the delay stage alone, then DC removal, delays and volume in a row, on 10 ms stereo
 * slices. Both cases build their stages on the context of one fixture, which supplies the control
 * values and the signal. The buffers are filled once, before timing, so each iteration works on
 * what the one before left in them.
 */
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <vector>

#include "engine/dc_blocker.h"
#include "engine/delays.h"
#include "engine/volume.h"

namespace {

using namespace veltrane;

constexpr uint32_t kSlice = 440;  // 10 ms at 44100 Hz; items are frames

struct OutputStageBench {
    std::array<float, kProgramParamCount> params{};
    EngineContext ctx;
    std::vector<float> left, right;

    OutputStageBench() : left(kSlice), right(kSlice) {
        params[kDelTime1] = 0.8f;
        params[kDelFeed1] = 0.5f;
        params[kDelMix1] = 0.4f;
        params[kDelTime2] = 0.6f;
        params[kDelFeed2] = 0.5f;
        params[kDelMix2] = 0.4f;
        params[kVol] = 0.7f;
        // The context holds a pointer into this object's own array, so a copy of the fixture would
        // still read the first one's controls.
        ctx.liveParams = params.data();
        for (uint32_t i = 0; i < kSlice; ++i) {
            // At 44100 Hz, 0.0628 radians a frame is about 441 Hz and 0.0411 about 288 Hz, so the
            // channels differ.
            left[i] = 0.3f * std::sin(0.0628f * i);
            right[i] = 0.3f * std::sin(0.0411f * i);
        }
    }
};

void BM_RenderDelays(benchmark::State& state) {
    OutputStageBench b;
    Delays delays{b.ctx};
    for (auto _ : state) {
        delays.renderDelays(b.left.data(), b.right.data(), 0, kSlice);
        benchmark::DoNotOptimize(b.left.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSlice);
}
BENCHMARK(BM_RenderDelays);

// Stages 4 to 6 as the block driver runs them on a slice.
void BM_OutputStages(benchmark::State& state) {
    OutputStageBench b;
    DcBlocker dc{b.ctx};
    Delays delays{b.ctx};
    Volume volume{b.ctx};
    for (auto _ : state) {
        dc.removeDcOffset(b.left.data(), b.right.data(), 0, kSlice);
        delays.renderDelays(b.left.data(), b.right.data(), 0, kSlice);
        volume.applyVolume(b.left.data(), b.right.data(), 0, kSlice);
        benchmark::DoNotOptimize(b.left.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSlice);
}
BENCHMARK(BM_OutputStages);

}  // namespace
