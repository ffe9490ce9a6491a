// Preset and instrument zones of a SoundFont combined into regions.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "library/import/sf2_reader.h"

namespace veltrane::import {

namespace {

// What a generator becomes in a set: read into the region, not played (reported
// when a zone sets it), or structure (ranges and links, read elsewhere).
enum class Use : uint8_t { played, notPlayed, structure };

// Rows are looked up by position, so a row's place in the table is its generator number. Adding or
// moving one shifts the meaning of all that follow.
struct GeneratorRow {
    const char* name;
    Use use;
    bool additive;  // may stand at preset level, where its amount adds to the instrument's
};

// One row per generator number 0..60, in the order of their numbers.
constexpr std::array<GeneratorRow, 61> kGenerators = {{
    {"startAddrsOffset", Use::played, false},
    {"endAddrsOffset", Use::played, false},
    {"startloopAddrsOffset", Use::played, false},
    {"endloopAddrsOffset", Use::played, false},
    {"startAddrsCoarseOffset", Use::played, false},
    {"modLfoToPitch", Use::notPlayed, true},
    {"vibLfoToPitch", Use::notPlayed, true},
    {"modEnvToPitch", Use::notPlayed, true},
    {"initialFilterFc", Use::notPlayed, true},
    {"initialFilterQ", Use::notPlayed, true},
    {"modLfoToFilterFc", Use::notPlayed, true},
    {"modEnvToFilterFc", Use::notPlayed, true},
    {"endAddrsCoarseOffset", Use::played, false},
    {"modLfoToVolume", Use::notPlayed, true},
    {"unused1", Use::structure, false},
    {"chorusEffectsSend", Use::notPlayed, true},
    {"reverbEffectsSend", Use::notPlayed, true},
    {"pan", Use::played, true},
    {"unused2", Use::structure, false},
    {"unused3", Use::structure, false},
    {"unused4", Use::structure, false},
    {"delayModLFO", Use::notPlayed, true},
    {"freqModLFO", Use::notPlayed, true},
    {"delayVibLFO", Use::notPlayed, true},
    {"freqVibLFO", Use::notPlayed, true},
    {"delayModEnv", Use::notPlayed, true},
    {"attackModEnv", Use::notPlayed, true},
    {"holdModEnv", Use::notPlayed, true},
    {"decayModEnv", Use::notPlayed, true},
    {"sustainModEnv", Use::notPlayed, true},
    {"releaseModEnv", Use::notPlayed, true},
    {"keynumToModEnvHold", Use::notPlayed, true},
    {"keynumToModEnvDecay", Use::notPlayed, true},
    {"delayVolEnv", Use::notPlayed, true},
    {"attackVolEnv", Use::notPlayed, true},
    {"holdVolEnv", Use::notPlayed, true},
    {"decayVolEnv", Use::notPlayed, true},
    {"sustainVolEnv", Use::notPlayed, true},
    {"releaseVolEnv", Use::notPlayed, true},
    {"keynumToVolEnvHold", Use::notPlayed, true},
    {"keynumToVolEnvDecay", Use::notPlayed, true},
    {"instrument", Use::structure, false},
    {"reserved1", Use::structure, false},
    {"keyRange", Use::structure, false},
    {"velRange", Use::structure, false},
    {"startloopAddrsCoarseOffset", Use::played, false},
    {"keynum", Use::notPlayed, false},
    {"velocity", Use::notPlayed, false},
    {"initialAttenuation", Use::played, true},
    {"reserved2", Use::structure, false},
    {"endloopAddrsCoarseOffset", Use::played, false},
    {"coarseTune", Use::played, true},
    {"fineTune", Use::played, true},
    {"sampleID", Use::structure, false},
    {"sampleModes", Use::played, false},
    {"reserved3", Use::structure, false},
    {"scaleTuning", Use::played, true},
    {"exclusiveClass", Use::notPlayed, false},
    {"overridingRootKey", Use::played, false},
    {"unused5", Use::structure, false},
    {"endOper", Use::structure, false},
}};

// Each number must equal the index of its row in kGenerators. kGeneratorCount is one past the
// highest, 60; it sizes the arrays and bounds numbers taken from a zone before they index
// anything.
enum : uint16_t {
    kStartOffset = 0,
    kEndOffset = 1,
    kLoopStartOffset = 2,
    kLoopEndOffset = 3,
    kStartCoarse = 4,
    kEndCoarse = 12,
    kPan = 17,
    kInstrument = 41,
    kKeyRange = 43,
    kVelRange = 44,
    kLoopStartCoarse = 45,
    kAttenuation = 48,
    kLoopEndCoarse = 50,
    kCoarseTune = 51,
    kFineTune = 52,
    kSampleId = 53,
    kSampleModes = 54,
    kScaleTuning = 56,
    kRootKey = 58,
    kGeneratorCount = 61,
};

// The amounts of one zone after its global zone: set or not, per generator.
struct GeneratorSet {
    std::array<std::optional<int>, kGeneratorCount> amount{};
    // Index 0 is the key range and 1 the velocity range. A zone that sets neither keeps 0..127,
    // which does not narrow the other level's range.
    int low[2] = {0, 0}, high[2] = {127, 127};  // key, velocity

    // Writes over the amounts already held, so the global zone has to be applied first and the
    // zone itself second. Pan -200 in the global zone and 100 in the zone give 100, not the sum.
    // Ranges replace each other in the same way; they are intersected only between preset and
    // instrument.
    void apply(const Sf2Zone& zone) {
        for (const Sf2Generator& g : zone.generators) {
            if (g.oper >= kGeneratorCount) continue;
            if (g.oper == kKeyRange || g.oper == kVelRange) {
                const int r = g.oper == kKeyRange ? 0 : 1;
                low[r] = g.low();
                high[r] = g.high();
            } else {
                // Instrument and sample numbers are unsigned indexes: 40000 read as a signed word
                // would be -25536. The other amounts are signed, so offsets and tuning can go
                // down.
                amount[g.oper] = (g.oper == kInstrument || g.oper == kSampleId) ? g.amount : g.value();
            }
        }
    }
    int get(uint16_t oper, int fallback = 0) const { return amount[oper].value_or(fallback); }
};

// The first zone is global when it does not end in the generator that makes a
// zone real (instrument for presets, sampleID for instruments).
bool endsIn(const Sf2Zone& zone, uint16_t oper) {
    return !zone.generators.empty() && zone.generators.back().oper == oper;
}

std::string zonePlace(const Sf2Preset& p, std::size_t pz, const Sf2Instrument& in, std::size_t iz) {
    return "preset '" + p.name + "' zone " + std::to_string(pz) + ", instrument '" + in.name + "' zone " +
           std::to_string(iz);
}

// Only reports; no amount is changed. presetRegions() calls it before it knows whether the ranges
// meet or the sample can be played, so a zone that yields no region can still add entries.
void reportNotPlayed(const Sf2Zone& zone, bool presetLevel, SkipReport& skipped) {
    for (const Sf2Generator& g : zone.generators) {
        if (g.oper >= kGeneratorCount) {
            skipped.add("unknown generator " + std::to_string(g.oper));
            continue;
        }
        const GeneratorRow& row = kGenerators[g.oper];
        // A played generator that is not additive, such as sampleModes, has no effect in a preset
        // zone because total() leaves its preset amount out, so it is reported there too.
        if (row.use == Use::notPlayed || (presetLevel && row.use == Use::played && !row.additive))
            skipped.add(
                std::string("generator ") + row.name +
                (presetLevel && row.use == Use::played ? " at preset level (not allowed there)" : " (not played)"));
        if (g.oper == kScaleTuning && g.value() != 100 && !presetLevel)
            skipped.add("generator scaleTuning other than 100 (keys always track by semitones)");
    }
    if (zone.modulators > 0) skipped.add("modulators", zone.modulators);
}

// What one region needs from both levels: inst holds the instrument's global and own zone merged,
// presetAmount the same for the preset. low and high start without a value, so presetRegions()
// must fill them before makeRegion() reads them.
struct Combined {
    GeneratorSet inst;
    int presetAmount[kGeneratorCount] = {};
    int low[2], high[2];
};

// The instrument's amount, or fallback when it is unset, plus the preset's if the table lets that
// generator add. coarseTune 2 in the instrument and -1 in the preset give 1.
int total(const Combined& c, uint16_t oper, int fallback = 0) {
    const int sum = c.inst.get(oper, fallback) + (kGenerators[oper].additive ? c.presetAmount[oper] : 0);
    return sum;
}

// Builds one region from the sample header and the merged amounts. sampleIndex must be valid in
// font.samples. On false, region is only partly filled and must not be used.
bool makeRegion(const SoundFont& font, const Combined& c, int sampleIndex, const std::string& where,
                SourceRegion& region, std::string& error) {
    const Sf2Sample& sample = font.samples[static_cast<std::size_t>(sampleIndex)];
    const int64_t points = static_cast<int64_t>(font.smpl.size() / 2);
    region = SourceRegion{};
    region.where = where;
    region.sample = sampleIndex;
    region.lowKey = c.low[0];
    region.highKey = c.high[0];
    // The velocity range also sets a level further down: a layer 1..63 gets 40 * log10(63 / 127),
    // about -12.2 dB, while 64..127 gets 0 dB.
    region.lowVelocity = c.low[1];
    region.highVelocity = c.high[1];

    // -1 marks an unset override. An override outside 0..127 gives way to the sample's own pitch,
    // and a sample pitch above 127 to 60.
    const int root = c.inst.get(kRootKey, -1);
    region.rootKey = root >= 0 && root <= 127 ? root : (sample.originalPitch <= 127 ? sample.originalPitch : 60);
    region.tuneCents = 100.0 * total(c, kCoarseTune) + total(c, kFineTune) + sample.pitchCorrection;
    // Attenuation in centibels, never a gain; SoundFonts are voiced on hardware
    // that applies 0.4 of the written amount, and so sound as their makers heard them.
    region.gainDb = -0.04 * std::clamp(total(c, kAttenuation), 0, 1440);
    // A velocity layer sounds at the level the format's default velocity
    // curve (amplitude as velocity squared) gives its top velocity; a zone
    // over all velocities leaves the velocity response to the program.
    if (region.highVelocity < 127 || region.lowVelocity > 1)
        region.gainDb += 40.0 * std::log10(std::max(region.highVelocity, 1) / 127.0);
    // The levels are added before the clamp: 400 and 300 make 700, held at 500, which is 1.0 or
    // fully right.
    region.pan = std::clamp(total(c, kPan), -500, 500) / 500.0;
    switch (c.inst.get(kSampleModes) & 3) {
        case 1: region.loopMode = LoopMode::continuous; break;
        case 3: region.loopMode = LoopMode::sustain; break;
        default: region.loopMode = LoopMode::none; break;
    }

    // A coarse step is 32768 points: coarse 2 with fine -100 moves the start by 65436. The sums
    // are 64-bit so that a 32-bit start plus its offsets cannot wrap round before the range check.
    region.start = int64_t{sample.start} + c.inst.get(kStartOffset) + 32768ll * c.inst.get(kStartCoarse);
    region.end = int64_t{sample.end} + c.inst.get(kEndOffset) + 32768ll * c.inst.get(kEndCoarse);
    region.loopStart =
        int64_t{sample.loopStart} + c.inst.get(kLoopStartOffset) + 32768ll * c.inst.get(kLoopStartCoarse);
    region.loopEnd = int64_t{sample.loopEnd} + c.inst.get(kLoopEndOffset) + 32768ll * c.inst.get(kLoopEndCoarse);

    const std::string place = where + ", sample '" + sample.name + "'";
    // soundFontFrames() needs a range inside smpl, so this check has to come before the region is
    // handed out. Offsets can push either end past the data, or the two past each other.
    if (region.start < 0 || region.end > points || region.end <= region.start) {
        error = place + ": points " + std::to_string(region.start) + ".." + std::to_string(region.end) +
                (region.end <= region.start ? " hold no data"
                                            : " lie outside the sample data of " + std::to_string(points) + " points");
        return false;
    }
    // Loop points are tested only when the mode uses them, so odd ones in an unlooped sample do no
    // harm. loopEnd may equal end, as both are exclusive.
    if (region.loopMode != LoopMode::none &&
        (region.loopStart < region.start || region.loopEnd > region.end || region.loopEnd <= region.loopStart)) {
        error = place + ": loop " + std::to_string(region.loopStart) + ".." + std::to_string(region.loopEnd) +
                " lies outside the sample " + std::to_string(region.start) + ".." + std::to_string(region.end);
        return false;
    }
    return true;
}

}  // namespace

const char* sf2GeneratorName(uint16_t oper) { return oper < kGeneratorCount ? kGenerators[oper].name : ""; }

// Pairs each preset zone with the zones of the instrument it names and makes a region where key
// and velocity ranges meet. One bad region fails the whole preset, and regions then still holds
// those added before it.
bool presetRegions(const SoundFont& font, std::size_t presetIndex, std::vector<SourceRegion>& regions,
                   SkipReport& skipped, std::string& error) {
    regions.clear();
    if (presetIndex >= font.presets.size()) {
        error = "no preset " + std::to_string(presetIndex);
        return false;
    }
    const Sf2Preset& preset = font.presets[presetIndex];
    const bool presetGlobal = !preset.zones.empty() && !endsIn(preset.zones[0], kInstrument);
    if (presetGlobal) reportNotPlayed(preset.zones[0], true, skipped);

    for (std::size_t pz = presetGlobal ? 1 : 0; pz < preset.zones.size(); ++pz) {
        const Sf2Zone& presetZone = preset.zones[pz];
        if (!endsIn(presetZone, kInstrument)) continue;  // a zone without an instrument after the first is ignored
        GeneratorSet presetSet;
        if (presetGlobal) presetSet.apply(preset.zones[0]);
        presetSet.apply(presetZone);
        reportNotPlayed(presetZone, true, skipped);

        // The indexing relies on readSoundFont() having checked the instrument number, as its
        // declaration promises. The same goes for the sample number below.
        const Sf2Instrument& instrument = font.instruments[static_cast<std::size_t>(presetSet.get(kInstrument))];
        const bool instGlobal = !instrument.zones.empty() && !endsIn(instrument.zones[0], kSampleId);
        if (instGlobal) reportNotPlayed(instrument.zones[0], false, skipped);
        for (std::size_t iz = instGlobal ? 1 : 0; iz < instrument.zones.size(); ++iz) {
            const Sf2Zone& zone = instrument.zones[iz];
            if (!endsIn(zone, kSampleId)) continue;
            Combined c;
            if (instGlobal) c.inst.apply(instrument.zones[0]);
            c.inst.apply(zone);
            reportNotPlayed(zone, false, skipped);
            for (int g = 0; g < kGeneratorCount; ++g) c.presetAmount[g] = presetSet.get(static_cast<uint16_t>(g));
            bool empty = false;
            for (int r = 0; r < 2; ++r) {
                // Preset keys 48..72 and instrument keys 60..96 give 60..72. Keys 36..47 against
                // 60..96 give 60..47, which is empty, and the pair makes no region.
                c.low[r] = std::max(presetSet.low[r], c.inst.low[r]);
                c.high[r] = std::min({presetSet.high[r], c.inst.high[r], 127});
                empty = empty || c.low[r] > c.high[r];
            }
            if (empty) continue;

            const int sampleIndex = c.inst.get(kSampleId);
            const Sf2Sample& sample = font.samples[static_cast<std::size_t>(sampleIndex)];
            if (sample.type & kRomSample) {
                skipped.add("ROM samples (their data is not in the file)");
                continue;
            }
            SourceRegion region;
            if (!makeRegion(font, c, sampleIndex, zonePlace(preset, pz, instrument, iz), region, error)) return false;
            regions.push_back(region);

            // A stereo half with its partner played nowhere in the preset plays as a pair.
            const bool half = (sample.type & (kLeftSample | kRightSample)) != 0;
            if (half && sample.link < font.samples.size() && sample.link != sampleIndex &&
                font.samples[sample.link].link == sampleIndex &&
                (font.samples[sample.link].type & (kLeftSample | kRightSample)) ==
                    ((sample.type & kLeftSample) ? kRightSample : kLeftSample)) {
                // A true pair: the partner is the other side and links back.
                const Sf2Sample& partner = font.samples[sample.link];
                bool partnerPlayed = false;
                for (const Sf2Zone& other : instrument.zones)
                    for (const Sf2Generator& g : other.generators)
                        partnerPlayed = partnerPlayed || (g.oper == kSampleId && g.amount == sample.link);
                if (!partnerPlayed && !(partner.type & kRomSample)) {
                    // The partner shares the zone's ranges, tuning generators, gain and offsets,
                    // while its points, pitch and pitch correction come from its own sample
                    // header.
                    Combined pair = c;
                    pair.inst.amount[kSampleId] = sample.link;
                    SourceRegion other;
                    if (!makeRegion(font, pair, sample.link, region.where + " (stereo partner)", other, error))
                        return false;
                    // Overrides what the pan generators gave: a left partner goes to -1 and the
                    // first half to 1. regions.back() is still that first half, because the
                    // partner is added only afterwards.
                    const double side = (partner.type & kLeftSample) ? -1.0 : 1.0;
                    regions.back().pan = -side;
                    other.pan = side;
                    regions.push_back(other);
                }
            }
        }
    }
    return true;
}

}  // namespace veltrane::import
