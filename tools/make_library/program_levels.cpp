#include "program_levels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "engine/effect_chains.h"
#include "engine/volume.h"
#include "library/program_files.h"
#include "library/sample_set_loader.h"
#include "library/soundpacks.h"
#include "platform/os/settings_store.h"
#include "platform/os/temporary_folder.h"
#include "plugin/front_end.h"
#include "plugin/synth_plugin.h"
#include "tools/measure/loudness.h"
#include "tools/measure/phrases.h"

namespace veltrane::make_library {

namespace {

constexpr double kRate = 44100.0;
constexpr uint32_t kBlock = 512;
// Eight chords 1.9 s apart in the modulators' time: the slowest cycle (about
// 0.1 Hz) at eighths, the faster ones at scattered points.
constexpr int kChordTurns = 8;
constexpr double kChordTurnSeconds = 1.9;

struct Rendered {
    std::vector<float> left, right;
};

Rendered play(SynthPlugin& plugin, const std::vector<measure::Note>& notes, double seconds) {
    struct Timed {
        std::size_t frame;
        MidiMessage message;
    };
    std::vector<Timed> events;
    for (const measure::Note& n : notes) {
        const auto on = static_cast<std::size_t>(std::lround(n.start * kRate));
        const auto off = static_cast<std::size_t>(std::lround((n.start + n.length) * kRate));
        events.push_back({on, {0x90, static_cast<uint8_t>(n.note), static_cast<uint8_t>(n.velocity), 0}});
        events.push_back({off, {0x80, static_cast<uint8_t>(n.note), 0, 0}});
    }
    std::stable_sort(events.begin(), events.end(), [](const Timed& a, const Timed& b) { return a.frame < b.frame; });
    const auto total = static_cast<std::size_t>(std::lround(seconds * kRate));
    Rendered out{std::vector<float>(total), std::vector<float>(total)};
    std::size_t next = 0;
    std::vector<MidiMessage> block;
    for (std::size_t start = 0; start < total; start += kBlock) {
        const auto frames = static_cast<uint32_t>(std::min<std::size_t>(kBlock, total - start));
        block.clear();
        for (; next < events.size() && events[next].frame < start + frames; ++next) {
            MidiMessage m = events[next].message;
            m.frame = static_cast<uint32_t>(events[next].frame - start);
            block.push_back(m);
        }
        if (!block.empty()) plugin.receiveMidi(block);
        plugin.render(out.left.data() + start, out.right.data() + start, frames);
    }
    return out;
}

// Selects the program and renders until its set is loaded, the engine reset.
void select(SynthPlugin& plugin, int program) {
    plugin.setProgram(program);
    std::vector<float> left(kBlock), right(kBlock);
    for (int i = 0; i < 8 || plugin.loadedSampleSet() != plugin.selectedSampleSet(); ++i) {
        plugin.render(left.data(), right.data(), kBlock);
        if (i > 5000) break;  // a set that never loads stays silent: measured as such
    }
}

struct Measured {
    std::optional<double> loudness;  // LUFS
    double peakDb = -300.0;          // dBFS
};

// Whether the program's effect chain runs the resonator, whose ringing peaks
// swing with its sweep further than the chords' turns show.
bool resonates(const ProgramRecord& record) {
    const EffectChain* chain = effectChainFor(record.params[kEffType]);
    if (!chain) return false;
    const auto isResonator = [](const BlockRun& run) { return run.block == EffectBlock::Resonator; };
    return std::any_of(chain->serial.begin(), chain->serial.end(), isResonator) || isResonator(chain->crossX) ||
           isResonator(chain->crossY);
}

Measured measureProgram(int program, bool resonant) {
    OfflineFrontEnd host;
    SynthPlugin plugin(&host);
    plugin.setSampleRate(static_cast<float>(kRate));
    Measured m;
    select(plugin, program);
    const Rendered phrase = play(plugin, measure::referencePhrase(), measure::kReferencePhraseSeconds);
    m.loudness = measure::integratedLoudness(phrase.left, phrase.right, kRate);
    // The effects' slow modulators run on between notes, and a resonator's or
    // a flanger's peak depends on where they stand: the chord is played at
    // several points of their cycles. The loudest peak counts, and besides it
    // half the spread between the turns (a resonator's: all of it), for the
    // points no turn met.
    double loudest = 0.0, softest = 0.0;
    for (int turn = 0; turn < kChordTurns; ++turn) {
        select(plugin, program);
        play(plugin, {}, turn * kChordTurnSeconds);
        const Rendered chord = play(plugin, measure::loudChord(), measure::kLoudChordSeconds);
        double peak = 0.0;
        for (const std::vector<float>* side : {&chord.left, &chord.right})
            for (const float s : *side) peak = std::max(peak, std::fabs(static_cast<double>(s)));
        loudest = std::max(loudest, peak);
        softest = turn == 0 ? peak : std::min(softest, peak);
    }
    if (loudest > 0.0)
        m.peakDb = 20.0 * std::log10(loudest) +
                   (softest > 0.0 ? (resonant ? 20.0 : 10.0) * std::log10(loudest / softest) : 0.0);
    return m;
}

// The Vol value whose gain is `gain`, found on the engine's own curve.
float volumeFor(double gain) {
    float low = 0.0f, high = 1.0f;
    if (gain >= Volume::gainFor(high)) return high;
    for (int i = 0; i < 40; ++i) {
        const float mid = 0.5f * (low + high);
        (Volume::gainFor(mid) < gain ? low : high) = mid;
    }
    return high;
}

}  // namespace

bool stageProgramLevels(const std::string& folder, const std::set<int>& sets, const LevelAim& aim, unsigned threads,
                        LevelReport& report, std::string& error) {
    namespace fs = std::filesystem;
    const std::string absolute = fs::absolute(folder).lexically_normal().string();
    // The instrument finds its folder through its settings: a temporary copy of
    // them names this one, whatever the user's own say.
    TemporaryFolder settings("veltrane-make-library");
    if (settings.path().empty() || !setEnvironmentVariable("XDG_CONFIG_HOME", settings.path()) ||
        !writeSetting(kInstallPathSetting, absolute)) {
        error = "cannot write temporary settings for the instrument";
        return false;
    }
    const fs::path controllerMap = fs::path(absolute) / "cm.inf";
    const bool hadControllerMap = fs::exists(controllerMap);

    std::vector<ProgramRecord> records(kProgramCount);
    {
        OfflineFrontEnd host;
        SynthPlugin plugin(&host);
        if (!plugin.libraryNotice().empty()) {
            error = plugin.libraryNotice();
            return false;
        }
        plugin.copyStoreTo(records.data());
    }
    std::vector<int> programs;
    for (int p = 0; p < kProgramCount; ++p)
        if (sets.count(sampleSetIndex(records[p].params[kMultisample]))) programs.push_back(p);

    std::vector<Measured> measured(programs.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < programs.size(); i = next++)
            measured[i] = measureProgram(programs[i], resonates(records[programs[i]]));
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < std::max(1u, threads); ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();

    for (std::size_t i = 0; i < programs.size(); ++i) {
        const Measured& m = measured[i];
        if (!m.loudness) continue;
        float& vol = records[programs[i]].params[kVol];
        const double toAim = aim.loudnessLufs - *m.loudness;
        const double toCeiling = aim.ceilingDbfs - m.peakDb;
        const double change = std::min(toAim, toCeiling);
        const double wanted = Volume::gainFor(vol) * std::pow(10.0, change / 20.0);
        vol = volumeFor(wanted);
        ++report.staged;
        if (toCeiling < toAim)
            ++report.peakLimited;
        else if (wanted > Volume::gainFor(1.0f))
            ++report.volumeLimited;
    }
    if (!hadControllerMap) fs::remove(controllerMap);  // the instrument leaves its own on closing

    for (int n = 0; n < kSoundpackCount; ++n) {
        const std::string path = soundpackPath(absolute, n);
        if (!writeFileReplacing(path, records.data() + n * kProgramsPerQuarter, kSoundpackImageBytes)) {
            error = "cannot write " + path;
            return false;
        }
    }
    return true;
}

}  // namespace veltrane::make_library
