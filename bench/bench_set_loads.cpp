// The longest processReplacing call of the built plug-in, at 64-frame blocks in
// real time, while the host's thread changes programs every 200 ms between the
// factory library's smallest and largest sets. `realtime` is the host as it
// plays; `offline` is a host that renders, whose audio thread waits for each
// load as every host's did when the load ran inside the block.
//
// Seconds per case from VELTRANE_STALL_SECONDS (60 when unset). Needs the built
// Veltrane.so and veltrane-make-library.
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/factory_folder.h"
#include "engine/param_index.h"
#include "hosting/hosted_plugin.h"
#include "library/sample_set_loader.h"

namespace veltrane {
namespace {

using Clock = std::chrono::steady_clock;

constexpr VstInt32 kBlockFrames = 64;
constexpr float kRate = 44100.0f;
constexpr auto kChangeEvery = std::chrono::milliseconds(200);

// CPU time of this thread: a call that waits or works shows here, one that the
// scheduler of a busy machine set aside does not.
Clock::duration threadCpuTime() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(t.tv_sec) +
                                                       std::chrono::nanoseconds(t.tv_nsec));
}

// The measuring thread at the FIFO priority hosts give their audio threads,
// where the system grants it, so that the longest calls are the plug-in's own
// and not a busy machine's other work; the counter says whether it was granted.
bool raiseToAudioPriority() {
    sched_param param{};
    param.sched_priority = 70;
    return ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param) == 0;
}

void lowerToNormalPriority() {
    sched_param param{};
    ::pthread_setschedparam(::pthread_self(), SCHED_OTHER, &param);
}

int caseSeconds() {
    const char* text = std::getenv("VELTRANE_STALL_SECONDS");
    const int seconds = text ? std::atoi(text) : 60;
    return seconds > 0 ? seconds : 60;
}

// The factory installation, and its smallest and largest set by sample frames.
struct Installation {
    bench::FactoryFolder factory{"set-loads"};
    int smallest = 0;
    int largest = 0;
    bool ready = false;

    Installation() {
        if (!factory.ready) return;
        const std::string folder = factory.folder.string();
        SampleLibrary library;
        library.readCatalogue(folder);
        uint64_t fewest = UINT64_MAX, most = 0;
        for (int set = 0; set < kSampleSetCount; ++set) {
            library.loadSampleSet(folder, set);
            uint64_t frames = 0;
            for (uint32_t z = 0; z < library.zoneTable().count; ++z) frames += library.zoneTable().zones[z].frameCount;
            if (frames == 0) continue;
            if (frames < fewest) fewest = frames, smallest = set;
            if (frames > most) most = frames, largest = set;
        }
        ready = most > 0;
    }
};

void BM_ProgramChangeStalls(benchmark::State& state) {
    static Installation install;
    if (!install.ready) {
        state.SkipWithError("no factory installation: veltrane-make-library failed");
        return;
    }
    HostOptions options;
    options.sampleRate = kRate;
    options.blockSize = kBlockFrames;
    options.processLevel = state.range(0) ? kVstProcessLevelOffline : kVstProcessLevelRealtime;
    std::string error;
    auto plugin = HostedPlugin::load(VELTRANE_PLUGIN_PATH, options, &error);
    if (!plugin) {
        state.SkipWithError(error.c_str());
        return;
    }
    plugin->start(kRate, kBlockFrames);
    plugin->resume();
    plugin->setProgram(0);
    // A host gives a set as its number over the highest, 120.
    plugin->setParameter(kMultisample, static_cast<float>(install.smallest) / 120.0f);
    plugin->setProgram(1);
    plugin->setParameter(kMultisample, static_cast<float>(install.largest) / 120.0f);

    std::vector<float> left(kBlockFrames), right(kBlockFrames);
    float* outs[] = {left.data(), right.data()};
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kBlockFrames / kRate));
    const auto length = std::chrono::seconds(caseSeconds());
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::atomic<int> changes{0};
        std::thread host([&] {
            auto next = Clock::now();
            for (int program = 0; !done.load(); program ^= 1) {
                plugin->setProgram(program);
                changes.fetch_add(1);
                next += kChangeEvery;
                while (!done.load() && Clock::now() < next) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        const bool priority = raiseToAudioPriority();
        Clock::duration longest{}, longestCpu{};
        long calls = 0, late = 0;
        const auto start = Clock::now();
        auto due = start;
        while (Clock::now() - start < length) {
            // A chord now and then, so that blocks with sound are measured too.
            if (calls % 700 == 0)
                plugin->processEvents({HostedPlugin::midiEvent(0x90, 60, 100), HostedPlugin::midiEvent(0x90, 64, 90),
                                       HostedPlugin::midiEvent(0x90, 67, 80)});
            const auto before = Clock::now();
            const auto cpuBefore = threadCpuTime();
            plugin->processReplacing(outs, kBlockFrames);
            const auto took = Clock::now() - before;
            longest = std::max(longest, took);
            longestCpu = std::max(longestCpu, threadCpuTime() - cpuBefore);
            late += took > std::chrono::microseconds(500) ? 1 : 0;
            ++calls;
            due += period;
            std::this_thread::sleep_until(due);
        }
        if (priority) lowerToNormalPriority();
        done.store(true);
        host.join();
        state.counters["audio_priority"] = priority ? 1 : 0;
        state.counters["max_ms"] = std::chrono::duration<double, std::milli>(longest).count();
        state.counters["max_cpu_ms"] = std::chrono::duration<double, std::milli>(longestCpu).count();
        state.counters["calls_over_0.5ms"] = static_cast<double>(late);
        state.counters["calls"] = static_cast<double>(calls);
        state.counters["program_changes"] = changes.load();
        state.counters["small_set"] = install.smallest;
        state.counters["large_set"] = install.largest;
    }
}
BENCHMARK(BM_ProgramChangeStalls)->ArgName("offline")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace veltrane
