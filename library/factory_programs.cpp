#include "library/factory_programs.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "library/path_utils.h"
#include "library/program_names.h"
#include "library/program_store_host.h"
#include "library/sample_set_loader.h"
#include "library/soundpacks.h"

namespace veltrane {

namespace {

// Effect settings that flatter a sound, by the chain they run (engine/effect_chains).
// clang-format off
enum Effect {
    kHall, kRoom, kPhaser, kFlanger, kChorus, kSweepA1, kVowelB2, kBandpass, kResoHall,
    kXFadeResFlng, kResoFlanger, kSub, kTremolo, kFifthBelow, kDrive, kDriveFlanger, kSubPhaser,
};
// clang-format on

struct EffectSetting {
    float type, base, rate, depth, feed, shape, mix;
    float passGain;  // rough level of the dry path through the chain, for the volume
};

// EffRate through the response curve: 0.2 is about 0.1 Hz for a sine on the
// resonator and cross-fade (0.2 Hz on the flanger and filter bank, which run the
// modulator twice as fast), 0.6 about 3.6 Hz. The reverb halves its input and
// the flanger always halves its sum, hence their pass gains.
constexpr EffectSetting kEffects[] = {
    /* kHall */ {10, 0.85f, 0.00f, 0.80f, 0.00f, 0, 0.32f, 0.50f},
    /* kRoom */ {10, 0.65f, 0.00f, 0.55f, 0.00f, 0, 0.25f, 0.50f},
    /* kPhaser */ {0, 0.25f, 0.30f, 0.70f, 0.55f, 0, 0.50f, 0.90f},
    /* kFlanger */ {1, 0.35f, 0.20f, 0.50f, 0.60f, 0, 0.60f, 0.60f},
    /* kChorus */ {1, 0.60f, 0.35f, 0.40f, 0.10f, 0, 0.70f, 0.60f},
    /* kSweepA1 */ {2, 0.30f, 0.25f, 0.50f, 0.30f, 0, 0.35f, 0.90f},
    /* kVowelB2 */ {9, 0.40f, 0.20f, 0.40f, 0.40f, 0, 0.30f, 0.90f},
    /* kBandpass */ {6, 0.50f, 0.20f, 0.30f, 0.20f, 0, 0.30f, 0.90f},
    /* kResoHall */ {28, 0.80f, 0.25f, 0.70f, 0.40f, 0, 0.30f, 0.50f},
    /* kXFadeResFlng */ {29, 0.20f, 0.20f, 0.60f, 0.40f, 0, 0.50f, 0.75f},
    /* kResoFlanger */ {27, 0.30f, 0.25f, 0.50f, 0.40f, 0, 0.45f, 0.60f},
    /* kSub */ {47, 0.00f, 0.00f, 0.00f, 0.00f, 0, 0.30f, 1.00f},
    /* kTremolo */ {48, 0.00f, 0.60f, 1.00f, 0.00f, 0, 0.55f, 0.80f},
    // Speed 0.5 + 0.5 * base = 2^(-7/12): a fifth below.
    /* kFifthBelow */ {49, 0.3348f, 0.00f, 0.00f, 0.00f, 0, 0.30f, 1.00f},
    /* kDrive */ {77, 0.00f, 0.00f, 0.00f, 0.00f, 0, 0.20f, 1.00f},
    /* kDriveFlanger */ {80, 0.35f, 0.20f, 0.50f, 0.50f, 0, 0.30f, 0.60f},
    /* kSubPhaser */ {50, 0.25f, 0.30f, 0.60f, 0.45f, 0, 0.40f, 0.90f},
};

constexpr int kEffectsPerKind = 6;

// Times go through the envelope curve: attack 0.18 is about 80 ms, 0.45 about
// 0.5 s; release 0.45 about 0.33 s, 0.56 about 0.8 s, 0.62 about 1.4 s.
// fRelease is never below Release, or the filter would close on the tail.
struct KindSetting {
    SoundKind kind;
    float attack, decay, sustain, release, velo;
    float cutoff, reso, fAttack, fDecay, fSustain, fRelease, fAmount, fVelo;
    float ensAmount, ensMix, lfoDepth;
    bool echoes;  // the wide variant adds the two delays
    float gain;   // output gain aimed at; chords of pads sum louder than one bass line
    Effect effects[kEffectsPerKind];
};

// clang-format off
constexpr KindSetting kKinds[] = {
    {SoundKind::kPad, 0.45f, 0.70f, 0.85f, 0.62f, 0.30f, 0.70f, 0.10f, 0.60f, 0.75f, 0.50f, 0.66f, 0.45f, 0.20f,
     0.50f, 0.35f, 0.00f, true, 0.42f, {kHall, kPhaser, kFifthBelow, kResoHall, kXFadeResFlng, kSweepA1}},
    {SoundKind::kStrings, 0.33f, 0.60f, 0.90f, 0.56f, 1.00f, 0.78f, 0.05f, 0.35f, 0.60f, 0.70f, 0.60f, 0.30f, 0.30f,
     0.45f, 0.30f, 0.04f, true, 0.45f, {kHall, kRoom, kChorus, kPhaser, kResoHall, kFifthBelow}},
    {SoundKind::kChoir, 0.40f, 0.60f, 0.90f, 0.58f, 0.30f, 0.75f, 0.05f, 0.45f, 0.60f, 0.70f, 0.62f, 0.25f, 0.20f,
     0.50f, 0.30f, 0.03f, true, 0.45f, {kHall, kChorus, kRoom, kPhaser, kFifthBelow, kResoHall}},
    {SoundKind::kBrass, 0.18f, 0.45f, 0.80f, 0.45f, 1.00f, 0.60f, 0.12f, 0.25f, 0.50f, 0.55f, 0.50f, 0.50f, 0.50f,
     0.30f, 0.15f, 0.03f, true, 0.50f, {kRoom, kFifthBelow, kPhaser, kDrive, kVowelB2, kHall}},
    {SoundKind::kWinds, 0.16f, 0.40f, 0.90f, 0.42f, 0.50f, 0.80f, 0.05f, 0.20f, 0.40f, 0.80f, 0.46f, 0.20f, 0.40f,
     0.00f, 0.00f, 0.05f, true, 0.50f, {kRoom, kHall, kChorus, kBandpass, kPhaser, kResoHall}},
    {SoundKind::kOrgan, 0.05f, 0.00f, 1.00f, 0.35f, 0.05f, 0.92f, 0.00f, 0.00f, 0.00f, 1.00f, 0.40f, 0.00f, 0.00f,
     0.35f, 0.20f, 0.00f, false, 0.42f, {kTremolo, kDrive, kChorus, kRoom, kPhaser, kResoFlanger}},
    {SoundKind::kKeys, 0.00f, 0.85f, 0.35f, 0.46f, 1.00f, 0.72f, 0.05f, 0.00f, 0.70f, 0.40f, 0.50f, 0.45f, 0.60f,
     0.30f, 0.15f, 0.00f, true, 0.50f, {kTremolo, kPhaser, kChorus, kRoom, kResoHall, kFlanger}},
    {SoundKind::kBells, 0.00f, 0.95f, 0.20f, 0.60f, 0.70f, 0.90f, 0.00f, 0.00f, 0.90f, 0.50f, 0.64f, 0.30f, 0.50f,
     0.20f, 0.10f, 0.00f, true, 0.45f, {kHall, kResoHall, kFlanger, kSweepA1, kTremolo, kRoom}},
    {SoundKind::kPluck, 0.00f, 0.72f, 0.25f, 0.45f, 0.75f, 0.75f, 0.08f, 0.00f, 0.55f, 0.30f, 0.50f, 0.50f, 0.60f,
     0.20f, 0.10f, 0.00f, true, 0.50f, {kRoom, kChorus, kPhaser, kDriveFlanger, kDrive, kHall}},
    {SoundKind::kBass, 0.00f, 0.55f, 0.70f, 0.36f, 0.60f, 0.55f, 0.18f, 0.00f, 0.45f, 0.35f, 0.42f, 0.45f, 0.50f,
     0.00f, 0.00f, 0.00f, false, 0.55f, {kSub, kSubPhaser, kDrive, kVowelB2, kPhaser, kChorus}},
    {SoundKind::kLead, 0.05f, 0.50f, 0.75f, 0.42f, 0.50f, 0.65f, 0.20f, 0.10f, 0.50f, 0.45f, 0.46f, 0.55f, 0.40f,
     0.25f, 0.15f, 0.05f, true, 0.45f, {kDrive, kDriveFlanger, kSub, kFlanger, kResoFlanger, kSweepA1}},
    {SoundKind::kPercussion, 0.00f, 0.60f, 0.00f, 0.38f, 0.85f, 0.90f, 0.00f, 0.00f, 0.50f, 0.60f, 0.42f, 0.20f, 0.40f,
     0.00f, 0.00f, 0.00f, false, 0.55f, {kRoom, kSweepA1, kFlanger, kBandpass, kHall, kPhaser}},
};
// clang-format on

const KindSetting& settingFor(SoundKind kind) {
    for (const KindSetting& row : kKinds) {
        if (row.kind == kind) return row;
    }
    return kKinds[0];
}

struct KindWord {
    std::string_view word;  // lower case, found anywhere in the lower-cased name
    SoundKind kind;
};

// First match wins, so "PipeOrgan" is an organ before "pipe" makes it a wind,
// "SynthBrass" brass before "synth" makes it a lead, "WarmStrings" strings
// before "warm" makes it a pad.
constexpr KindWord kKindWords[] = {
    {"drum", SoundKind::kPercussion},   {"kit", SoundKind::kPercussion},    {"perc", SoundKind::kPercussion},
    {"snare", SoundKind::kPercussion},  {"kick", SoundKind::kPercussion},   {"toms", SoundKind::kPercussion},
    {"cymbal", SoundKind::kPercussion}, {"gong", SoundKind::kPercussion},   {"timpani", SoundKind::kPercussion},
    {"conga", SoundKind::kPercussion},  {"bongo", SoundKind::kPercussion},  {"tabla", SoundKind::kPercussion},
    {"clap", SoundKind::kPercussion},   {"shaker", SoundKind::kPercussion}, {"bass", SoundKind::kBass},
    {"bell", SoundKind::kBells},        {"glass", SoundKind::kBells},       {"chime", SoundKind::kBells},
    {"marimba", SoundKind::kBells},     {"vibe", SoundKind::kBells},        {"xylo", SoundKind::kBells},
    {"celest", SoundKind::kBells},      {"glock", SoundKind::kBells},       {"kalimba", SoundKind::kBells},
    {"mallet", SoundKind::kBells},      {"musicbox", SoundKind::kBells},    {"crystal", SoundKind::kBells},
    {"organ", SoundKind::kOrgan},       {"drawbar", SoundKind::kOrgan},     {"harmonium", SoundKind::kOrgan},
    {"accordion", SoundKind::kOrgan},   {"piano", SoundKind::kKeys},        {"grand", SoundKind::kKeys},
    {"tines", SoundKind::kKeys},        {"honky", SoundKind::kKeys},        {"woodwind", SoundKind::kWinds},
    {"chamber", SoundKind::kStrings},   {"eastwest", SoundKind::kPluck},    {"stack", SoundKind::kLead},
    {"keys", SoundKind::kKeys},         {"rhodes", SoundKind::kKeys},       {"wurli", SoundKind::kKeys},
    {"clav", SoundKind::kKeys},         {"harpsi", SoundKind::kKeys},       {"guitar", SoundKind::kPluck},
    {"pluck", SoundKind::kPluck},       {"harp", SoundKind::kPluck},        {"koto", SoundKind::kPluck},
    {"sitar", SoundKind::kPluck},       {"banjo", SoundKind::kPluck},       {"mandolin", SoundKind::kPluck},
    {"pizz", SoundKind::kPluck},        {"zither", SoundKind::kPluck},      {"dulcimer", SoundKind::kPluck},
    {"brass", SoundKind::kBrass},       {"horn", SoundKind::kBrass},        {"trumpet", SoundKind::kBrass},
    {"trombone", SoundKind::kBrass},    {"tuba", SoundKind::kBrass},        {"flute", SoundKind::kWinds},
    {"clarinet", SoundKind::kWinds},    {"oboe", SoundKind::kWinds},        {"reed", SoundKind::kWinds},
    {"sax", SoundKind::kWinds},         {"bassoon", SoundKind::kWinds},     {"whistle", SoundKind::kWinds},
    {"recorder", SoundKind::kWinds},    {"ocarina", SoundKind::kWinds},     {"pipe", SoundKind::kWinds},
    {"breath", SoundKind::kWinds},      {"choir", SoundKind::kChoir},       {"voice", SoundKind::kChoir},
    {"vox", SoundKind::kChoir},         {"vocal", SoundKind::kChoir},       {"string", SoundKind::kStrings},
    {"violin", SoundKind::kStrings},    {"viola", SoundKind::kStrings},     {"cello", SoundKind::kStrings},
    {"fiddle", SoundKind::kStrings},    {"orchestr", SoundKind::kStrings},  {"ensemble", SoundKind::kStrings},
    {"pad", SoundKind::kPad},           {"atmos", SoundKind::kPad},         {"drone", SoundKind::kPad},
    {"ambient", SoundKind::kPad},       {"dream", SoundKind::kPad},         {"swell", SoundKind::kPad},
    {"haze", SoundKind::kPad},          {"cloud", SoundKind::kPad},         {"warm", SoundKind::kPad},
    {"lead", SoundKind::kLead},         {"saw", SoundKind::kLead},          {"square", SoundKind::kLead},
    {"sync", SoundKind::kLead},         {"synth", SoundKind::kLead},        {"buzz", SoundKind::kLead},
    {"pulse", SoundKind::kLead},
};

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// The Vol value whose output gain is `gain` (the inverse of the volume curve:
// Vol up to 0.5 is the gain itself, above it 0.5 + 5.5 * responseCurve(2 (Vol - 0.5))).
float volumeForGain(float gain) {
    if (gain <= 0.5f) return gain;
    const double curve = (gain - 0.5) / 5.5;
    const double x = std::log2(curve * 4096.0 + 1.0) / 12.0;
    return clamp01(static_cast<float>(0.5 + x / 2.0));
}

// A small, fixed spread so programs of one set and effect are not clones.
float nudge(int soundpack, int program, int salt) {
    std::uint32_t h = static_cast<std::uint32_t>(soundpack * 1031 + program * 7919 + salt * 104729);
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (static_cast<float>(h % 1001) / 1000.0f - 0.5f) * 0.04f;  // -0.02..0.02
}

// The level a set plays at around middle C at velocity 90, as the loader left
// its samples (each at full peak) and its zones' gains: the root mean square
// over a note's first second, averaged in decibels over C3..C5. 0 when no zone
// sounds there.
double setLevel(const ZoneTable& table) {
    constexpr uint32_t kKeys[] = {60, 67, 72, 79, 84};  // C3, G3, C4, G4, C5 (key = note + 12)
    constexpr uint32_t kVelocity = 90;
    constexpr uint32_t kSecond = 44100;
    double decibels = 0.0;
    int sounding = 0;
    for (const uint32_t key : kKeys) {
        double power = 0.0;
        for (uint32_t k = 0; k < table.count; ++k) {
            const SampleZone& z = table.zones[k];
            if (!z.data || key < z.lowKey || key > z.highKey || kVelocity < z.lowVelocity || kVelocity > z.highVelocity)
                continue;
            const uint32_t frames = std::min(z.frameCount, kSecond);
            double sum = 0.0;
            for (uint32_t i = 0; i < frames; ++i) sum += static_cast<double>(z.data[i]) * z.data[i];
            const double rms = frames ? std::sqrt(sum / frames) / 32768.0 : 0.0;
            // Shorter than the second: silence for the rest of it.
            const double heard = rms * rms * frames / kSecond;
            power += heard * (z.gainLeft * z.gainLeft + z.gainRight * z.gainRight) / 2.0;
        }
        if (power <= 0.0) continue;
        decibels += 10.0 * std::log10(power);
        ++sounding;
    }
    return sounding ? std::pow(10.0, decibels / sounding / 20.0) : 0.0;
}

// How much a program's volume makes up for its set's level: a set louder than
// the reference plays softer, in proportion. Quieter sets are not raised: they
// are mostly plucked and struck ones, whose attacks would take a loud chord
// over full scale long before their phrases were as loud as a held sound's.
constexpr double kReferenceLevel = 0.2;
float levelMakeUp(double level) {
    if (level <= 0.0) return 1.0f;
    return static_cast<float>(std::clamp(kReferenceLevel / level, 0.125, 1.0));
}

// One program of set `set`, the kindOrdinal-th set of its kind in the soundpack.
// Each variation of a set takes the next effect of its kind, and the sets of one
// kind start on different ones, so a soundpack spreads over the effect list.
ProgramRecord makeProgram(int soundpack, int program, int set, int kindOrdinal, SoundKind kind, int variation,
                          bool wide, float makeUp) {
    const KindSetting& k = settingFor(kind);
    const EffectSetting& e = kEffects[k.effects[(variation + kindOrdinal) % kEffectsPerKind]];

    ProgramRecord r;
    std::memset(&r, 0, sizeof r);
    float* p = r.params;
    p[kMultisample] = static_cast<float>(set);

    float attack = k.attack, decay = k.decay, release = k.release;
    float cutoff = k.cutoff, reso = k.reso, fAmount = k.fAmount;
    // Variations by turn: as voiced, softer and slower, brighter and sharper.
    switch (variation % 3) {
        case 1:
            cutoff -= 0.07f;
            fAmount -= 0.10f;
            if (attack > 0.0f) attack += 0.04f;
            release += 0.02f;
            break;
        case 2:
            cutoff += 0.06f;
            fAmount += 0.08f;
            reso += 0.04f;
            break;
        default: break;
    }
    cutoff += nudge(soundpack, program, 1);
    decay += nudge(soundpack, program, 2);
    if (wide) release += 0.03f;

    p[kAttack] = clamp01(attack);
    p[kDecay] = clamp01(decay);
    p[kSustain] = k.sustain;
    p[kRelease] = clamp01(release);
    p[kVelo] = k.velo;
    p[kCutoff] = clamp01(cutoff);
    p[kReso] = std::clamp(reso, 0.0f, 0.3f);  // more rings at the top of the sweep
    p[kFAttack] = k.fAttack;
    p[kFDecay] = k.fDecay;
    p[kFSustain] = k.fSustain;
    p[kFRelease] = std::max(k.fRelease, p[kRelease]);
    p[kFAmount] = clamp01(fAmount);
    p[kFVelo] = k.fVelo;
    p[kCoarse] = 0.5f;
    p[kFine] = 0.5f;

    const bool ensemble = k.ensMix > 0.0f;
    p[kEnsAmount] = k.ensAmount;
    p[kEnsMix] = ensemble ? clamp01(k.ensMix + (wide ? 0.15f : 0.0f)) : 0.0f;

    p[kEffType] = e.type;
    p[kEffBase] = e.base;
    p[kEffRate] = e.rate;
    p[kEffDepth] = e.depth;
    p[kEffFeed] = e.feed;
    p[kEffShape] = e.shape;
    p[kEffMix] = e.mix;

    // A rate above 0 everywhere: at 0 the wheel's vibrato would only bend flat.
    p[kLfoRate] = 0.5f;  // about 5 Hz
    p[kLfoDepth] = k.lfoDepth;

    // Below DelTime 0.7071 the echo comes after L * DelTime^2 frames: about 0.38 s
    // left and 0.46 s right at 44100 Hz, each wet under 0.15.
    const bool echoes = wide && k.echoes;
    p[kDelTime1] = echoes ? 0.62f : 0.5f;
    p[kDelFeed1] = echoes ? 0.35f : 0.0f;
    p[kDelMix1] = echoes ? 0.27f : 0.0f;
    p[kDelTime2] = echoes ? 0.68f : 0.5f;
    p[kDelFeed2] = echoes ? 0.30f : 0.0f;
    p[kDelMix2] = echoes ? 0.25f : 0.0f;

    p[kVol] = volumeForGain(k.gain * makeUp / e.passGain);
    return r;
}

// Names the programs as changepatchnames would, from the catalogue's display names.
class NamingStore : public ProgramStoreHost {
public:
    explicit NamingStore(const SampleLibrary& library) : library_(library) {}
    std::array<ProgramRecord, kProgramCount> store{};

    std::span<ProgramRecord, kProgramCount> programs() override { return store; }
    int currentProgram() const override { return 0; }
    void setProgram(int) override {}
    void suspend() override {}
    void resume() override {}
    std::string installFolder() override { return {}; }
    std::optional<std::string> runFileSelector(FileAction) override { return std::nullopt; }
    std::string setDisplayName(int set) override { return library_.setDisplayName(set); }

private:
    const SampleLibrary& library_;
};

std::optional<bool> setLoops(const SampleLibrary& library, int set) {
    const std::string path = library.setPaths().path(set);
    if (path.empty()) return std::nullopt;
    const auto text = readFileBytes(path, kDefinitionMaxBytes);
    if (!text) return std::nullopt;
    SampleSetReader reader(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
    ZoneEntry entry;
    while (reader.next(entry)) {
        if (entry.fileCount > 0) return entry.looped[0] != 0;
    }
    return std::nullopt;
}

}  // namespace

SoundKind soundKindOf(std::string_view displayName, std::optional<bool> looped) {
    std::string lower(displayName);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const KindWord& row : kKindWords) {
        if (lower.find(row.word) != std::string::npos) return row.kind;
    }
    if (looped) return *looped ? SoundKind::kPad : SoundKind::kPluck;
    return SoundKind::kKeys;
}

std::vector<int> soundpackSets(int soundpack) {
    std::vector<int> sets;
    if (soundpack == 0) {
        for (int s = 0; s < kBaseSetCount; ++s) sets.push_back(s);
        return sets;
    }
    for (const SoundpackSetRange& range : kSoundpackSetRanges) {
        if (range.soundpack != soundpack) continue;
        for (int s = range.firstSet; s <= range.lastSet; ++s) sets.push_back(s);
    }
    std::sort(sets.begin(), sets.end());
    return sets;
}

SoundpackImage buildFactorySoundpack(const std::string& installFolder, int soundpack) {
    SoundpackImage image{};
    const std::vector<int> sets = soundpackSets(soundpack);
    if (sets.empty()) return image;

    auto library = std::make_unique<SampleLibrary>();
    library->readCatalogue(installFolder);
    std::vector<SoundKind> kinds;
    std::vector<int> kindOrdinals;
    std::vector<float> makeUps;
    for (int set : sets) {
        const SoundKind kind = soundKindOf(library->setDisplayName(set), setLoops(*library, set));
        kindOrdinals.push_back(static_cast<int>(std::count(kinds.begin(), kinds.end(), kind)));
        kinds.push_back(kind);
        library->loadSampleSet(installFolder, set);
        makeUps.push_back(levelMakeUp(setLevel(library->zoneTable())));
    }

    auto naming = std::make_unique<NamingStore>(*library);
    const int setCount = static_cast<int>(sets.size());
    for (int p = 0; p < kProgramsPerQuarter; ++p) {
        // Pairs share a set: the generator gives the even one the first word of its
        // name and the odd one the rest, so together they read the whole name.
        const int pair = p / 2;
        const int which = pair % setCount;
        naming->store[p] = makeProgram(soundpack, p, sets[which], kindOrdinals[which], kinds[which], pair / setCount,
                                       p % 2 == 1, makeUps[which]);
    }
    for (int p = 0; p < kProgramsPerQuarter; ++p) makeProgramName(*naming, p);
    std::copy(naming->store.begin(), naming->store.begin() + kProgramsPerQuarter, image.begin());
    return image;
}

bool writeFactorySoundpacks(const std::string& installFolder) {
    if (installFolder.empty()) return false;
    // A soundpack's sets load only once its bank exists, and the programs are
    // voiced by their sets' levels: the banks are written, then written again.
    bool ok = true;
    for (int pass = 0; pass < 2; ++pass) {
        ok = true;
        for (int n = 0; n < kSoundpackCount; ++n) {
            const SoundpackImage image = buildFactorySoundpack(installFolder, n);
            ok = writeFileReplacing(soundpackPath(installFolder, n), image.data(), sizeof image) && ok;
        }
    }
    return ok;
}

}  // namespace veltrane
