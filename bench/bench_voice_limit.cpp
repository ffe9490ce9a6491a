// Voices in use on a pedalled piano passage through the factory library's
// grand piano (program 0, whose zones are stereo pairs: two voices a note),
// against the factory voice limit: the most in use at once and the notes that
// met the limit, where the oldest voices are ended to make room. Runs the
// instrument core in this process, as an offline host would, on the folder
// veltrane-make-library writes. A measurement: its speed is not the point.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "bench/factory_folder.h"
#include "engine/engine.h"
#include "plugin/front_end.h"
#include "plugin/synth_plugin.h"

namespace veltrane {
namespace {

constexpr float kRate = 44100.0f;
constexpr uint32_t kBlock = 64;

struct Event {
    double seconds;
    MidiMessage message;
};

// Eight bars at 120 bpm of broken chords over four octaves in eighths, with a
// melody in quarters above: 8 notes a beat-pair in the left hand, 2 in the
// right. `pedalPerBar`: the pedal is caught again at each bar, as a player
// changes it with the harmony; otherwise it is held through the whole passage.
std::vector<Event> pedalledPassage(bool pedalPerBar) {
    const int chords[4][4] = {{36, 43, 48, 52}, {33, 40, 45, 48}, {29, 36, 41, 45}, {31, 38, 43, 47}};
    const int melody[8] = {72, 76, 74, 72, 71, 72, 74, 79};
    std::vector<Event> events;
    const double bar = 2.0, eighth = 0.25;
    events.push_back({0.0, {0xB0, 64, 127, 0}});
    for (int b = 0; b < 8; ++b) {
        const double start = b * bar;
        if (pedalPerBar && b > 0) {
            events.push_back({start, {0xB0, 64, 0, 0}});
            events.push_back({start + 0.05, {0xB0, 64, 127, 0}});
        }
        const int* chord = chords[b % 4];
        for (int i = 0; i < 8; ++i) {
            const int note = chord[i % 4] + 12 * (i / 4);
            const double on = start + i * eighth;
            events.push_back({on, {0x90, static_cast<uint8_t>(note), 80, 0}});
            events.push_back({on + eighth * 0.9, {0x80, static_cast<uint8_t>(note), 0, 0}});
        }
        for (int q = 0; q < 4; ++q) {
            const int note = melody[(b * 4 + q) % 8] + 12 * (q % 2);
            const double on = start + q * 0.5;
            events.push_back({on, {0x90, static_cast<uint8_t>(note), 96, 0}});
            events.push_back({on + 0.45, {0x80, static_cast<uint8_t>(note), 0, 0}});
        }
    }
    events.push_back({16.0, {0xB0, 64, 0, 0}});
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.seconds < b.seconds; });
    return events;
}

void BM_PedalledPianoVoices(benchmark::State& state) {
    static bench::FactoryFolder factory{"voices"};
    if (!factory.ready) {
        state.SkipWithError("no factory installation: veltrane-make-library failed");
        return;
    }
    int limit = 0;
    std::ifstream(factory.folder / "MaxVoices.txt") >> limit;
    const std::vector<Event> events = pedalledPassage(state.range(0) != 0);
    uint32_t most = 0;
    int notes = 0, stealing = 0;
    for (auto _ : state) {
        OfflineFrontEnd host;
        SynthPlugin plugin(&host);
        plugin.setSampleRate(kRate);
        plugin.setProgram(0);
        std::vector<float> left(kBlock), right(kBlock);
        const auto total = static_cast<std::size_t>(18.0 * kRate);
        std::size_t next = 0;
        most = 0;
        notes = stealing = 0;
        std::vector<MidiMessage> block;
        for (std::size_t start = 0; start < total; start += kBlock) {
            block.clear();
            for (; next < events.size() && events[next].seconds * kRate < static_cast<double>(start + kBlock); ++next) {
                MidiMessage m = events[next].message;
                m.frame =
                    static_cast<uint32_t>(std::max(0.0, events[next].seconds * kRate - static_cast<double>(start)));
                block.push_back(m);
                // A note that starts with the table at the limit ends older voices.
                if ((m.status & 0xF0) == 0x90) {
                    ++notes;
                    if (plugin.engine().voices.voices.count + 2 > static_cast<uint32_t>(limit)) ++stealing;
                }
            }
            if (!block.empty()) plugin.receiveMidi(block);
            plugin.render(left.data(), right.data(), kBlock);
            most = std::max(most, plugin.engine().voices.voices.count);
        }
    }
    state.counters["voice_limit"] = limit;
    state.counters["most_voices"] = most;
    state.counters["notes"] = notes;
    state.counters["notes_at_limit"] = stealing;
}
BENCHMARK(BM_PedalledPianoVoices)
    ->ArgName("pedal_per_bar")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltrane
