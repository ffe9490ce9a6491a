/*
 * Plays notes through the instrument, measures the renders and judges them against fixed
 * thresholds, one Table per target. kTargets ties each target's name to its function, which takes
 * the shared Session, selects a set or program, plays, measures and adds rows. The instrument
 * keeps its last selection between targets, so each function must select before it plays. The
 * Session also caches the key sweep, which two targets use. catalogueSets, zoneRanges, zoneEdges
 * and listPrograms read the installation to find out what there is to play and where zones meet.
 */
#include "tools/measure/targets.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <numeric>
#include <sstream>

#include "library/catalogue.h"
#include "library/path_utils.h"
#include "library/sample_set_loader.h"
#include "library/program_files.h"
#include "library/soundpacks.h"
#include "tools/measure/kinds.h"
#include "tools/measure/level.h"
#include "tools/measure/loudness.h"
#include "tools/measure/spectrum.h"
#include "tools/render/midi_file.h"

namespace veltrane::measure {
namespace {

// Targets, as the issue states them.
constexpr double kMinDecaySeconds = 6.0;
constexpr double kDecayDepthDb = 40.0;
constexpr double kMaxHoldRangeDb = 3.0;
constexpr double kMinVelocityRiseDb = 12.0;
constexpr double kMaxMedianKeyStepDb = 1.0;
constexpr double kMaxKeyStepDb = 3.0;
constexpr double kMaxPitchErrorCents = 5.0;
constexpr double kMaxBandDifferenceDb = 6.0;
constexpr double kLoudnessSpreadLu = 3.0;
constexpr double kQuietestMedianLufs = -23.0;
constexpr double kLoudestMedianLufs = -16.0;

// Our own thresholds where the issue gives none.
// A brightness jump between neighbouring keys beyond this is a seam; a
// semitone's own step is taken out first.
constexpr double kMaxBrightnessJumpOctaves = 0.25;
// Two renders of one note this close are the same sound.
constexpr double kSteadyRepeatDb = 0.001;
// A fall smaller than this between the velocities compared counts as level.
constexpr double kVelocityFallToleranceDb = 0.1;
// Keys more than this below a set's loudest key count as not played.
constexpr double kSoundingRangeDb = 40.0;

constexpr double kLevelWindow = 0.05;
constexpr int kFirstKey = 21, kLastKey = 108;  // the piano's keys
constexpr int kSweepVelocity = 100;
constexpr double kSweepNoteSeconds = 0.5;
// Starts after the first 0.1 s of the attack and ends before the release at 0.5 s, so the spectrum
// covers 0.35 s of held tone.
constexpr double kSweepFrom = 0.1, kSweepTo = 0.45;  // the analysed part of each note
constexpr int kMiddleC = 60;
constexpr int kLowVelocity = 30;

std::string noteName(int note) {
    static const char* names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // Note 60 gives index 0 and octave 60 / 12 - 1 = 4, "C4"; note 21 gives "A0". A negative note
    // would index outside the table.
    return names[note % 12] + std::to_string(note / 12 - 1);
}

// Both ends are cut to the samples there are, so a short render gives a shorter or empty span.
// `from` must not exceed `to`, or the length would wrap round. The span points into `s`, which has
// to outlive it.
std::span<const float> part(const std::vector<float>& s, double from, double to) {
    const auto a = std::min(s.size(), static_cast<std::size_t>(from * kRate));
    const auto b = std::min(s.size(), static_cast<std::size_t>(to * kRate));
    return std::span<const float>(s).subspan(a, b - a);
}

// Set numbers are positions in s.sets, returned in rising order. Positions without a name are left
// out here, but they must stay in the list to keep the later numbers right.
std::vector<int> setsOfKind(const Session& s, bool (*wanted)(Kind)) {
    std::vector<int> sets;
    for (std::size_t i = 0; i < s.sets.size(); ++i)
        if (!s.sets[i].name.empty() && wanted(kindOfSet(s.sets[i].name))) sets.push_back(static_cast<int>(i));
    return sets;
}

// A program may carry a set number outside the list; it gets an empty name instead of a bad index.
std::string setName(const Session& s, int set) {
    return set >= 0 && set < static_cast<int>(s.sets.size()) ? s.sets[set].name : std::string();
}

Stereo playNotes(HostedInstrument& instrument, std::span<const Note> notes, double seconds) {
    const std::vector<TimedMessage> messages = notesToMessages(notes);
    return instrument.play(messages, seconds);
}

// Renders 88 notes the first time a set is asked for and serves the stored result afterwards, so
// the keys and pitch targets share one sweep. A change to the velocity, length or analysed part
// therefore moves both targets.
const std::vector<KeySound>& keySweep(Session& s, int set) {
    if (const auto it = s.keySweeps.find(set); it != s.keySweeps.end()) return it->second;
    s.instrument.selectSet(set);
    std::vector<KeySound> keys;
    for (int note = kFirstKey; note <= kLastKey; ++note) {
        // A single Note serves as a span of one, so it has to live until playNotes returns.
        const Note n{note, kSweepVelocity, 0.0, kSweepNoteSeconds};
        const std::vector<float> mix = playNotes(s.instrument, std::span(&n, 1), kSweepNoteSeconds).mix();
        KeySound k;
        k.note = note;
        k.levelDb = peakWindowDb(mix, kRate, kLevelWindow);
        const auto held = part(mix, kSweepFrom, kSweepTo);
        k.centroidHz = spectralCentroid(held, kRate);
        k.partials = tonePartials(held, kRate, noteFrequency(note));
        const std::optional<int> h = pitchHarmonic(k.partials);
        // 0 stands for no pitch found, and pitchPerKey skips such keys.
        k.pitchHz = h ? pitchAt(k.partials, *h).value_or(0.0) : 0.0;
        keys.push_back(k);
    }
    return s.keySweeps[set] = std::move(keys);
}

// The limit depends on the loudest key, so the list is walked twice. With the loudest at -12 dB,
// keys at -52 dB or below are dropped. A set that is silent throughout gives an empty list, which
// the targets then fail for having nothing to compare.
std::vector<KeySound> soundingKeys(const std::vector<KeySound>& keys) {
    double loudest = kSilenceDb;
    for (const KeySound& k : keys) loudest = std::max(loudest, k.levelDb);
    std::vector<KeySound> out;
    for (const KeySound& k : keys)
        if (loudest > kSilenceDb && k.levelDb > loudest - kSoundingRangeDb) out.push_back(k);
    return out;
}

// C4 at velocity 100 held `seconds` on the neutral patch of `set`, as the
// held-note targets play it.
std::vector<float> heldMiddleC(Session& s, const char* target, int set, double seconds) {
    s.progress << target << ": " << setName(s, set) << "\n";
    s.instrument.selectSet(set);
    const Note n{kMiddleC, kSweepVelocity, 0.0, seconds};
    return playNotes(s.instrument, std::span(&n, 1), seconds).mix();
}

// Each factory program as stored, playing `notes`: `measure` gets it and the render.
template <class Measure>
void playEachProgram(Session& s, const char* target, std::span<const Note> notes, double seconds, Measure measure) {
    for (const ProgramInfo& p : s.programs) {
        if (p.number % 64 == 0) s.progress << target << ": programs " << p.number << ".." << p.number + 63 << "\n";
        s.instrument.selectProgram(p.number);
        // The render is a temporary that ends with this call, so `measure` must take its figures
        // from it and keep no reference. `p` belongs to s.programs and may be pointed to for
        // longer.
        measure(p, playNotes(s.instrument, notes, seconds));
    }
}

std::string programLabel(const ProgramInfo& p) { return std::to_string(p.number) + " " + p.name; }

Table heldDecay(Session& s) {
    Table t{"decay",
            "held C4 at velocity 100 on each piano set (neutral patch): seconds until 40 dB below its peak "
            "(target >= 6 s)",
            {"set", "seconds"},
            {},
            {},
            {}};
    // Twice the required 6 s, so a note that has not fallen 40 dB within the render has clearly
    // met the target and is shown as "> 12".
    constexpr double kListen = 12.0;
    for (int set : setsOfKind(s, [](Kind k) { return k == Kind::Piano; })) {
        const std::vector<float> mix = heldMiddleC(s, "decay", set, kListen);
        const std::optional<double> fall = fallTime(mix, kRate, kDecayDepthDb, kLevelWindow);
        // Silence is tested apart from the fall time, because a missing fall counts as a pass
        // below and a silent set must not earn one that way.
        const bool silent = peakDb(mix) <= kSilenceDb;
        t.rows.push_back({{setName(s, set), silent ? "silent"
                                            : fall ? fixed(*fall, 2)
                                                   : "> " + fixed(kListen, 0)},
                          !silent && (!fall || *fall >= kMinDecaySeconds)});
    }
    // With no piano set there are no rows, the verdict stays empty and the table reads "not
    // measured".
    t.pass = allRowsPass(t);
    return t;
}

Table heldLevel(Session& s) {
    Table t{"hold",
            "held C4 at velocity 100 on each sustained set (neutral patch): level range from 0.5 to 3.5 s in "
            "100 ms windows (target <= 3 dB)",
            {"set", "kind", "range dB"},
            {},
            {},
            {}};
    for (int set : setsOfKind(s, isSustained)) {
        // The note is held for 4 s so that the range from 0.5 to 3.5 s lies wholly within the
        // hold, clear of the attack and the release.
        const std::vector<float> mix = heldMiddleC(s, "hold", set, 4.0);
        const double range = levelRange(mix, kRate, 0.5, 3.5, 0.1);
        t.rows.push_back(
            {{setName(s, set), kindName(kindOfSet(setName(s, set))), fixed(range, 1)}, range <= kMaxHoldRangeDb});
    }
    t.pass = allRowsPass(t);
    return t;
}

// Velocities 30..127 at which a program's level is compared: every eighth, and
// around each velocity-layer edge of its set at C4, where a level can
// only fall if it falls at all (within a layer it grows with velocity).
std::vector<int> velocitySteps(const std::string& definitionPath) {
    std::vector<int> steps;
    // Gives 30, 38 and so on up to 126; 127 is added by hand because the step never lands on it.
    for (int v = kLowVelocity; v < 127; v += 8) steps.push_back(v);
    steps.push_back(127);
    for (const ZoneRange& z : zoneRanges(definitionPath))
        if (z.lowNote <= kMiddleC && z.highNote >= kMiddleC && z.lowVelocity > kLowVelocity && z.lowVelocity <= 127) {
            // A MIDI velocity reaches the zones as v / 127 in a float, which reads
            // back one lower for about half of them: the edge may lie a step up.
            for (int v = z.lowVelocity - 1; v <= std::min(127, z.lowVelocity + 1); ++v) steps.push_back(v);
        }
    // unique drops only neighbouring duplicates, hence the sort. An edge at 64 adds 63, 64 and 65
    // beside the regular 62 and 70. Edges at or below 30 are not taken, so the list still runs
    // from 30 to 127, and velocityRise relies on that for its rise.
    std::sort(steps.begin(), steps.end());
    steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
    return steps;
}

Table velocityRise(Session& s) {
    Table t{"velocity",
            "C4 on each piano, strings and brass factory program, each velocity rendered by a fresh instance "
            "where the program's modulation runs on (so it starts alike): level rise from 30 to 127 (target >= 12 dB) "
            "and the worst fall between the "
            "velocities compared, every eighth and around each layer edge (target: none beyond " +
                fixed(kVelocityFallToleranceDb, 1) + " dB)",
            {"program", "set", "kind", "rise dB", "worst fall dB", "at"},
            {},
            {},
            {}};
    std::vector<double> rises;
    int falling = 0, restarted = 0;
    for (const ProgramInfo& p : s.programs) {
        const Kind kind = kindOfProgram(p.name, setName(s, p.set));
        if (kind != Kind::Piano && kind != Kind::Strings && kind != Kind::Brass) continue;
        s.progress << "velocity: " << p.number << " " << p.name << "\n";
        // A program whose set is outside the list gets an empty path, which leaves just the
        // regular steps.
        const std::vector<int> velocities =
            velocitySteps(p.set >= 0 && p.set < static_cast<int>(s.sets.size()) ? s.sets[p.set].definitionPath : "");
        // Selects the program on every call, so it measures the same thing on a fresh instance as
        // on a running one. The note is held 0.5 s and the render runs 0.1 s longer.
        const auto level = [&](int velocity) {
            s.instrument.selectProgram(p.number);
            const Note n{kMiddleC, velocity, 0.0, 0.5};
            return peakWindowDb(playNotes(s.instrument, std::span(&n, 1), 0.6).mix(), kRate, kLevelWindow);
        };
        // A program whose note sounds the same twice over owes nothing to the
        // running modulation and needs no fresh instance per velocity.
        const bool steady = std::fabs(level(kSweepVelocity) - level(kSweepVelocity)) < kSteadyRepeatDb;
        if (!steady) ++restarted;
        std::vector<double> levels;
        for (int v : velocities) {
            std::string error;
            // An unsteady program needs a new instance before each velocity, or its modulation
            // would be caught at another point and pass for a velocity effect. If a restart fails
            // the target ends as failed, and the rows gathered so far are kept.
            if (!steady && !s.instrument.restart(error)) {
                t.notes.push_back("stopped: " + error);
                t.pass = false;
                return t;
            }
            levels.push_back(level(v));
        }
        const double rise = levels.back() - levels.front();
        // Only steps downward count. Levels of -30, -24, -24.5 and -12 dB rise by 18 dB, yet the
        // 0.5 dB drop in between is over the 0.1 dB allowed and fails the row. With no drop at all
        // `at` stays empty.
        double worstFall = 0.0;
        std::string at;
        for (std::size_t i = 0; i + 1 < levels.size(); ++i)
            if (levels[i] - levels[i + 1] > worstFall) {
                worstFall = levels[i] - levels[i + 1];
                at = std::to_string(velocities[i]) + "->" + std::to_string(velocities[i + 1]);
            }
        rises.push_back(rise);
        if (worstFall > kVelocityFallToleranceDb) ++falling;
        t.rows.push_back({{programLabel(p), setName(s, p.set), kindName(kind), fixed(rise, 1), fixed(worstFall, 1), at},
                          rise >= kMinVelocityRiseDb && worstFall <= kVelocityFallToleranceDb});
    }
    t.notes.push_back("median rise " + fixed(median(rises), 1) + " dB over " + std::to_string(rises.size()) +
                      " programs; " + std::to_string(falling) + " fall somewhere; " + std::to_string(restarted) +
                      " sound differently each time and got a fresh instance per velocity");
    t.pass = allRowsPass(t);
    return t;
}

Table adjacentKeys(Session& s) {
    Table t{"keys",
            "every key A0..C8 at velocity 100 on each pitched set (neutral patch): level step between neighbouring "
            "keys (target median <= 1 dB, worst <= 3 dB; the median at zone edges for information) and the "
            "brightness seam at zone edges, the jump of spectral centroid over pitch (our threshold " +
                fixed(kMaxBrightnessJumpOctaves, 2) + " octave)",
            {"set", "keys", "median dB", "worst dB", "at", "edges dB", "seam oct", "at"},
            {},
            {},
            {}};
    for (int set : setsOfKind(s, isPitched)) {
        s.progress << "keys: " << setName(s, set) << "\n";
        // Silent keys are gone from this list, so neighbours in it need not be neighbours on the
        // keyboard; the loop checks the note numbers.
        const std::vector<KeySound> keys = soundingKeys(keySweep(s, set));
        const std::vector<int> edges = zoneEdges(s.sets[set].definitionPath);
        std::vector<double> steps, edgeSteps;
        // Starting below zero lets even a step of 0 dB record its key, while -1 still marks a set
        // with no pair to compare. The printed figure is raised to 0.
        double worst = -1.0, seam = 0.0;
        int worstAt = -1, seamAt = -1;
        for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
            const KeySound &a = keys[i], &b = keys[i + 1];
            if (b.note != a.note + 1) continue;  // a silent key between
            const double step = std::fabs(b.levelDb - a.levelDb);
            steps.push_back(step);
            if (step > worst) {
                worst = step;
                worstAt = b.note;
            }
            // An edge belongs to the upper key of the pair, the first note of its zone. When no
            // edges are known each pair is treated as one, so seams are still looked for.
            // binary_search needs the sorted list zoneEdges returns.
            const bool edge = edges.empty() || std::binary_search(edges.begin(), edges.end(), b.note);
            if (!edge) continue;
            edgeSteps.push_back(step);
            if (a.centroidHz > 0.0 && b.centroidHz > 0.0) {
                // Each centroid is divided by its key's own pitch, so a timbre that simply moves
                // up with the note gives 0. A centroid that stays at 1000 Hz over one semitone
                // gives 1/12 = 0.08 octave; one going from 1000 to 1300 Hz gives 0.38 - 0.08 =
                // 0.30, over the limit.
                const double jump = std::fabs(std::log2(b.centroidHz / noteFrequency(b.note)) -
                                              std::log2(a.centroidHz / noteFrequency(a.note)));
                if (jump > seam) {
                    seam = jump;
                    seamAt = b.note;
                }
            }
        }
        // Takes the upper key of the pair, so 60 prints "B3-C4"; -1 means no pair was recorded.
        const auto between = [](int note) {
            return note < 0 ? std::string() : noteName(note - 1) + "-" + noteName(note);
        };
        const double mid = median(steps);
        // A set without a single pair of neighbouring sounding keys fails. The median at zone
        // edges is printed but takes no part in the verdict.
        const bool pass =
            !steps.empty() && mid <= kMaxMedianKeyStepDb && worst <= kMaxKeyStepDb && seam <= kMaxBrightnessJumpOctaves;
        t.rows.push_back(
            {{setName(s, set), std::to_string(keys.size()), fixed(mid, 2), fixed(std::max(0.0, worst), 1),
              between(worstAt), edgeSteps.empty() ? "" : fixed(median(edgeSteps), 1), fixed(seam, 2), between(seamAt)},
             pass});
    }
    t.pass = allRowsPass(t);
    return t;
}

// Keeps the harmonic with the frequency, so that our own render can be read at the same one.
struct ReferencePitch {
    double hz;
    int harmonic;  // the one it was read at
};

// FluidSynth's pitch of every key of a preset, from one render of all of them.
bool referencePitches(Session& s, const SoundFontPreset& preset, std::map<int, ReferencePitch>& pitches,
                      std::string& error) {
    // Each note starts on its own second plus 0.5 s and is held for 0.5 s, leaving 0.5 s to die
    // away before the next. Key 21 starts at 0.5 s and key 108 at 87.5 s.
    constexpr double kSpacing = 1.0;
    std::vector<Note> notes;
    for (int note = kFirstKey; note <= kLastKey; ++note)
        notes.push_back({note, kSweepVelocity, (note - kFirstKey) * kSpacing + 0.5, kSweepNoteSeconds});
    std::vector<TimedMessage> phrase = presetPhrase(preset, notes);
    // A last message keeps FluidSynth rendering past the final release.
    phrase.push_back({notes.back().start + 2.0, {0xB0, 110, 0}});
    Stereo out;
    if (!s.fluid.render(phrase, false, out, error)) return false;
    const std::vector<float> mix = out.mix();
    // Analyses the same 0.1 to 0.45 s of each note as keySweep does, so both pitches come from the
    // same stretch of the tone.
    for (const Note& n : notes) {
        const std::vector<TonePartial> partials =
            tonePartials(part(mix, n.start + kSweepFrom, n.start + kSweepTo), kRate, noteFrequency(n.note));
        // pitchAt cannot come back empty here, as the harmonic was taken from the same partials.
        // Keys without one get no entry, and pitchPerKey leaves them out.
        if (const std::optional<int> h = pitchHarmonic(partials)) pitches[n.note] = {*pitchAt(partials, *h), *h};
    }
    return true;
}

Table pitchPerKey(Session& s) {
    Table t{"pitch",
            "every key A0..C8 of each pitched set (neutral patch): cents from its equal-tempered note, or for a set "
            "imported from a SoundFont (--sources) from what FluidSynth plays from the same preset, both read at the "
            "harmonic FluidSynth's pitch is read at (target within +-5 cents)",
            {"set", "reference", "keys", "worst cents", "at"},
            {},
            {},
            {}};
    // Asked once for the whole target; an empty text means FluidSynth can be used.
    const std::string fluidMissing = s.fluid.unavailable();
    for (int set : setsOfKind(s, isPitched)) {
        s.progress << "pitch: " << setName(s, set) << "\n";
        const std::vector<KeySound> keys = soundingKeys(keySweep(s, set));
        const SoundFontPreset* preset = s.sources.find(set, setName(s, set));
        std::map<int, ReferencePitch> reference;
        std::string referenceName = "note";
        if (preset) {
            referenceName = "FluidSynth " + std::to_string(preset->bank) + ":" + std::to_string(preset->program);
            std::string error;
            // The reference is rendered only if FluidSynth is there. Either failure adds a failed
            // row with the reason in the last column and moves on to the next set, so sets judged
            // against plain note frequencies are still measured.
            if (!fluidMissing.empty() || !referencePitches(s, *preset, reference, error)) {
                t.rows.push_back(
                    {{setName(s, set), referenceName, "", "", fluidMissing.empty() ? error : fluidMissing}, false});
                continue;
            }
        }
        double worst = 0.0;
        int worstNote = -1, compared = 0;
        for (const KeySound& k : keys) {
            if (k.pitchHz <= 0.0) continue;
            double wanted = noteFrequency(k.note), ours = k.pitchHz;
            if (preset) {
                const auto it = reference.find(k.note);
                // A key FluidSynth gave no pitch for is not compared; falling back to the note's
                // frequency would mix two references in one row.
                if (it == reference.end()) continue;
                wanted = it->second.hz;
                // Read at FluidSynth's harmonic where ours has it.
                ours = pitchAt(k.partials, it->second.harmonic).value_or(ours);
            }
            ++compared;
            const double cents = centsBetween(ours, wanted);
            // The first compared key is recorded whatever its error, so a perfect set still names
            // a key. The sign is kept for the report, and only the size decides which is worst.
            if (worstNote < 0 || std::fabs(cents) > std::fabs(worst)) {
                worst = cents;
                worstNote = k.note;
            }
        }
        // At least one key must have been compared; otherwise the worst error of 0 would count as
        // a pass.
        t.rows.push_back({{setName(s, set), referenceName, std::to_string(compared), signedFixed(worst, 1),
                           worstNote < 0 ? "" : noteName(worstNote)},
                          compared > 0 && std::fabs(worst) <= kMaxPitchErrorCents});
    }
    t.pass = allRowsPass(t);
    return t;
}

bool demoMessages(const std::string& path, std::vector<TimedMessage>& messages, double& seconds, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The iterators read from the buffer and leave the stream's state alone, so !in reports a
    // failed open. A file that opens but is empty goes on to the parser.
    if (!in && bytes.empty()) {
        error = "cannot read " + path;
        return false;
    }
    MidiFile file;
    if (!parseMidiFile(bytes, file, error)) {
        error = path + ": " + error;
        return false;
    }
    // Messages are added to whatever the caller's list already holds, so it should start empty.
    for (const MidiFileEvent& e : file.events) messages.push_back({e.seconds, {e.bytes[0], e.bytes[1], e.bytes[2]}});
    seconds = file.endSeconds;
    return true;
}

// Both renders of the demo are brought to equal loudness before their bands are compared, so that
// only tone colour is judged. Each early return leaves the verdict empty and gives its reason in a
// note, which prints as "not measured" and not as FAIL.
Table demoSpectrum(Session& s) {
    static constexpr double kCentres[] = {250, 500, 1000, 2000, 4000, 8000, 16000};
    Table t{
        "demo",
        "the demo from program 0 against FluidSynth (its defaults, reverb and chorus on) with its SoundFont playing "
        "the same file, loudness-matched: "
        "level difference per octave band (target within +-6 dB from 2 to 8 kHz; other bands for information)",
        {"band Hz", "ours dB", "FluidSynth dB", "difference dB"},
        {},
        {},
        {}};
    s.progress << "demo\n";
    std::vector<TimedMessage> messages;
    double seconds = 0.0;
    std::string error;
    if (const std::string missing = s.fluid.unavailable(); !missing.empty()) {
        t.notes.push_back("not measured: " + missing);
        return t;
    }
    if (!demoMessages(s.demoPath, messages, seconds, error)) {
        t.notes.push_back("not measured: " + error);
        return t;
    }
    s.instrument.selectProgram(0);
    // Three seconds past the end of the file leave room for the last notes to die away.
    const Stereo ours = s.instrument.play(messages, seconds + 3.0);
    Stereo theirs;
    if (!s.fluid.render(s.demoPath, true, theirs, error)) {
        t.notes.push_back("not measured: " + error);
        return t;
    }
    const auto ourLoudness = integratedLoudness(ours.left, ours.right, kRate);
    const auto theirLoudness = integratedLoudness(theirs.left, theirs.right, kRate);
    // Without a loudness on both sides there is no gain to match them by, so the target stops
    // here.
    if (!ourLoudness || !theirLoudness) {
        t.notes.push_back(std::string("not measured: ") + (ourLoudness ? "FluidSynth's" : "our") + " render is silent");
        return t;
    }
    constexpr std::size_t kFrame = 8192;
    const auto bands = [&](const Stereo& x) {
        const std::vector<double> l = averagePowerSpectrum(x.left, kFrame), r = averagePowerSpectrum(x.right, kFrame);
        std::vector<double> sum(l.size());
        // Adds the powers of the two channels, not their samples, since samples of opposite phase
        // would cancel and hide energy that is heard.
        for (std::size_t i = 0; i < l.size(); ++i) sum[i] = l[i] + r[i];
        return octaveBandsDb(sum, kRate, kCentres);
    };
    const std::vector<double> ourBands = bands(ours), theirBands = bands(theirs);
    // A gain in dB shifts loudness by as many LU, so the difference can be added straight to our
    // band levels. With theirs at -20 and ours at -23 LUFS, ours go up by 3 dB.
    const double match = *theirLoudness - *ourLoudness;
    for (std::size_t b = 0; b < std::size(kCentres); ++b) {
        const double ourDb = ourBands[b] + match;
        const double difference = ourDb - theirBands[b];
        const bool judged = kCentres[b] >= 2000 && kCentres[b] <= 8000;
        // Both printed levels are relative to band 3, FluidSynth's 2 kHz, so its own entry there
        // reads 0.0 and the two columns still differ by the last figure. Bands outside 2 to 8 kHz
        // carry no verdict, and allRowsPass passes over them.
        t.rows.push_back({{fixed(kCentres[b], 0), fixed(ourDb - theirBands[3], 1),
                           fixed(theirBands[b] - theirBands[3], 1), signedFixed(difference, 1)},
                          judged ? std::optional<bool>(std::fabs(difference) <= kMaxBandDifferenceDb) : std::nullopt});
    }
    t.notes.push_back("loudness: ours " + fixed(*ourLoudness, 1) + " LUFS, FluidSynth " + fixed(*theirLoudness, 1) +
                      " LUFS; ours raised by " + signedFixed(match, 1) +
                      " dB; band levels relative to FluidSynth's 2 kHz band");
    t.pass = allRowsPass(t);
    return t;
}

// The median is known only after every program has played, so loudness is gathered first and
// judged in a second pass.
Table programLoudness(Session& s) {
    Table t{"loudness",
            "each factory program on a reference phrase at velocity 80..100 (six notes, then a held triad): "
            "integrated loudness, ITU-R BS.1770 (target: all within +-3 LU of the median, median -23..-16 LUFS); "
            "rows for the programs outside",
            {"program", "set", "LUFS", "from median"},
            {},
            {},
            {}};
    const std::vector<Note> phrase = referencePhrase();
    // Holds pointers into s.programs, which must not change until the rows are written. An empty
    // loudness marks a silent program.
    std::vector<std::pair<const ProgramInfo*, std::optional<double>>> measured;
    playEachProgram(s, "loudness", phrase, kReferencePhraseSeconds, [&](const ProgramInfo& p, const Stereo& out) {
        measured.emplace_back(&p, integratedLoudness(out.left, out.right, kRate));
    });
    std::vector<double> values;
    // Silent programs are kept out of the median so as not to upset it, but the loop below still
    // counts them as outside.
    for (const auto& [p, lufs] : measured)
        if (lufs) values.push_back(*lufs);
    const double mid = median(values);
    int outside = 0;
    for (const auto& [p, lufs] : measured) {
        // With a median of -20 LUFS, a program at -17.5 is within 3 LU and gets no row, while one
        // at -16.5 is listed as +3.5.
        const bool within = lufs && std::fabs(*lufs - mid) <= kLoudnessSpreadLu;
        if (within) continue;
        ++outside;
        t.rows.push_back({{programLabel(*p), setName(s, p->set), lufs ? fixed(*lufs, 1) : "silent",
                           lufs ? signedFixed(*lufs - mid, 1) : ""},
                          false});
    }
    // With no values both iterators equal end(), so the note reads them only after checking that
    // the list is not empty.
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    const bool medianPass = !values.empty() && mid >= kQuietestMedianLufs && mid <= kLoudestMedianLufs;
    t.notes.push_back("median " + fixed(mid, 1) + " LUFS (" + verdict(medianPass) + "), quietest " +
                      (values.empty() ? "-" : fixed(*low, 1)) + ", loudest " +
                      (values.empty() ? "-" : fixed(*high, 1)) + "; " + std::to_string(outside) + " of " +
                      std::to_string(measured.size()) + " programs outside +-3 LU");
    // Judged here and not by allRowsPass, because rows exist only for failures: with none outside
    // that would give "not measured", and it would miss a median out of range.
    t.pass = medianPass && outside == 0;
    return t;
}

Table chordPeak(Session& s) {
    Table t{"chord",
            "each factory program, C3 E3 G3 C4 E4 G4 at velocity 127 held 2 s: sample peak (target below 0 dBFS); "
            "rows for the programs at or over 0 dBFS",
            {"program", "set", "peak dBFS"},
            {},
            {},
            {}};
    const std::vector<Note> chord = loudChord();
    double loudest = kSilenceDb;
    std::string loudestName;
    int over = 0;
    playEachProgram(s, "chord", chord, kLoudChordSeconds, [&](const ProgramInfo& p, const Stereo& out) {
        // Takes the louder channel and not the mix, as either channel can reach full scale on its
        // own.
        const double peak = std::max(peakDb(out.left), peakDb(out.right));
        if (peak > loudest) {
            loudest = peak;
            loudestName = programLabel(p);
        }
        // Programs below full scale get no row; a peak of exactly 0 dBFS counts as over.
        if (peak < 0.0) return;
        ++over;
        t.rows.push_back({{programLabel(p), setName(s, p.set), signedFixed(peak, 1)}, false});
    });
    t.notes.push_back("loudest " + signedFixed(loudest, 1) + " dBFS (" + loudestName + "); " + std::to_string(over) +
                      " of " + std::to_string(s.programs.size()) + " programs at or over 0 dBFS");
    // An empty program list fails, since nothing over the limit would otherwise look like a pass.
    t.pass = over == 0 && !s.programs.empty();
    return t;
}

// The first text of each entry is the same as the name of the Table its function returns, so a
// target is selected and reported under one name. Keep the two alike when adding one.
constexpr Target kTargets[] = {
    {"decay", "held C4 on each piano set: seconds until 40 dB below its peak (>= 6 s)", heldDecay},
    {"hold", "held C4 on each sustained set: swell or throb (<= 3 dB)", heldLevel},
    {"velocity", "velocity 30..127 on piano, strings and brass programs: rise (>= 12 dB), never falling", velocityRise},
    {"keys", "neighbouring keys of pitched sets: level step (median <= 1 dB, worst <= 3 dB), brightness seams",
     adjacentKeys},
    {"pitch", "every key of pitched sets: within +-5 cents of its note or of FluidSynth's rendering", pitchPerKey},
    {"demo", "the demo against FluidSynth, loudness-matched: octave bands 2..8 kHz (within +-6 dB)", demoSpectrum},
    {"loudness", "factory programs on a reference phrase: within +-3 LU of the median, median -23..-16 LUFS",
     programLoudness},
    {"chord", "six-note chord at velocity 127 on each factory program: below 0 dBFS", chordPeak},
};

}  // namespace

std::vector<SetEntry> catalogueSets(const std::string& installFolder) {
    SetPaths paths;
    readCatalogue(installFolder, paths);
    std::vector<SetEntry> sets;
    // Adds an entry for each number, named or not, so that the position in the list is the set
    // number. setsOfKind, setName and the cached sweeps depend on it.
    for (int i = 0; i < kSampleSetCount; ++i) {
        SetEntry entry;
        entry.definitionPath = paths.path(i);
        entry.name = lastPathComponent(entry.definitionPath);
        const std::string ending = ".SF.txt";
        // Cuts seven characters, the length of the ending: "Piano.SF.txt" becomes "Piano". Names
        // shorter than that are left alone.
        if (entry.name.size() >= ending.size()) entry.name.resize(entry.name.size() - ending.size());
        sets.push_back(entry);
    }
    return sets;
}

// Lists the note and velocity ranges of the zones that have sample files, in the order of the
// definition, with layers and duplicates left in. A file that cannot be opened gives an empty text
// to read.
std::vector<ZoneRange> zoneRanges(const std::string& definitionPath) {
    std::ifstream in(definitionPath, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Longer definitions are cut at the size limit; taking the smaller size keeps resize from
    // padding a short text with zero bytes.
    text.resize(std::min(text.size(), kDefinitionMaxBytes));
    SampleSetReader reader(text);
    ZoneEntry entry;
    std::vector<ZoneRange> zones;
    while (reader.next(entry))
        if (entry.fileCount > 0)  // key = MIDI note + 12
            zones.push_back({entry.lowKey - 12, entry.highKey - 12, entry.lowVelocity, entry.highVelocity});
    return zones;
}

// The lowest note of each zone marks an edge, meaning the step from the key below it. A zone
// starting at note 0 has no key below and gives none.
std::vector<int> zoneEdges(const std::string& definitionPath) {
    std::vector<int> edges;
    for (const ZoneRange& z : zoneRanges(definitionPath))
        if (z.lowNote > 0 && z.lowNote <= 127) edges.push_back(z.lowNote);
    // Velocity layers of one zone repeat the same low note, and unique removes repeats only once
    // they are sorted. Zones from 0, 48, 48 and 60 give the edges 48 and 60.
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    return edges;
}

std::vector<ProgramInfo> listPrograms(HostedInstrument& instrument, const std::string& installFolder) {
    // Soundpack 0 fills the first quarter of the store and each other soundpack
    // present the next; the quarters left over hold no programs.
    int quarters = soundpackPresent(installFolder, 0) ? 1 : 0;
    // Without soundpack 0 the count stays at 0 whatever else is installed. With 0 and 2 present it
    // is 2, so soundpack 2 takes the second quarter and the program numbers have no gap.
    for (int n = 1; n < kSoundpackCount; ++n)
        if (quarters > 0 && soundpackPresent(installFolder, n)) ++quarters;
    // Never asks for a program beyond what the instrument itself reports.
    const int count = std::min(instrument.programCount(), quarters * kProgramsPerQuarter);
    std::vector<ProgramInfo> programs;
    for (int p = 0; p < count; ++p) programs.push_back({p, instrument.programName(p), instrument.programSet(p)});
    return programs;
}

// The span views a constant table that lasts for the whole run, so callers may keep it.
std::span<const Target> targets() { return kTargets; }

}  // namespace veltrane::measure
