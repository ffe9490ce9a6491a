/*
 * Turns source regions into the 16-bit samples and zones of a set, in memory. buildSet fetches one
 * clip per distinct stretch, reduces the regions until their zones fit the limit, converts each
 * channel once for the zones that share it, and finally scales the gains so the loudest is 1. The
 * reduction works on copies of the regions whose `start` holds an index into the full list;
 * mergeSharedLayers looks up the real values through it and buildSet finds each clip by it.
 */
#include "library/import/set_builder.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <tuple>

#include "engine/sample_zone.h"
#include "library/import/level_hold.h"
#include "library/import/sample_conversion.h"
#include "library/sample_file.h"

namespace veltrane::import {

namespace {

// The float quotient can fall just short, and the cut to an integer then loses a whole step: 64
// comes back slightly under 64 and tests as 63, while 127 stays 127.
int testedVelocity(int midi) {
    // As note-on stores it and zoneMatches reads it back.
    const float stored = static_cast<float>(midi) / 127.0f;
    const double scaled = static_cast<double>(stored) * 127.0;
    return scaled >= 127.0 ? 127 : static_cast<int>(scaled);
}

// Moves a source note up an octave into the zones' key numbers, 60 to 72; from 115 on the result
// stays at 127.
int keyOf(int note) { return std::min(note + 12, 127); }

// The sample's frames a zone names, kept once however many zones share them.
struct SampleKey {
    int sample;
    int64_t start, end;
    int channel;
    int mode;
    int64_t loopStart, loopEnd;
    // Every field takes part: one left out would let two zones share a sample that differs in it.
    // The mode counts because convert cuts the frames after a continuous loop but not after a
    // sustain loop.
    auto tie() const { return std::tie(sample, start, end, channel, mode, loopStart, loopEnd); }
    bool operator<(const SampleKey& o) const { return tie() < o.tie(); }
};

// What convert settled for one channel, kept so that later zones with the same SampleKey reuse the
// sample. The peak and the tuning are not undone in the frames, so each zone has to take them into
// its gain and pitch.
struct Converted {
    std::size_t index;
    double peak;
    // In frames of the stored sample, after resampling and any lead-in; both 0 without a loop.
    uint32_t loopStart, loopEnd;
    double tuneCents;  // what makes up for the resampling ratio a loop needed
};

// Mixes the sample, stretch and channel into a dither seed, so a repeated import gives the same
// bytes while the two channels of a stereo sample get different seeds. Mode and loop points stay
// out of it.
uint32_t seedOf(const SampleKey& k) {
    uint64_t h = 1469598103934665603ull;
    for (const int64_t v : {int64_t{k.sample}, k.start, k.end, int64_t{k.channel}}) {
        h ^= static_cast<uint64_t>(v);
        h *= 1099511628211ull;
    }
    return static_cast<uint32_t>(h ^ (h >> 32));
}

// Makes one stored sample from one channel and appends it to out.samples; on failure nothing is
// appended. A looping region needs a loop that lies inside the clip, which buildSet has checked.
// The order matters: the level is evened before loop frames are copied to the lead-in, and the
// read-ahead is filled only once the samples are quantised.
bool convert(const Clip& clip, const SourceRegion& region, int channel, ImportedSet& out, Converted& result,
             std::string& error) {
    std::vector<float> mono(clip.frames.size() / static_cast<std::size_t>(clip.channels));
    for (std::size_t i = 0; i < mono.size(); ++i)
        mono[i] = clip.frames[i * static_cast<std::size_t>(clip.channels) + static_cast<std::size_t>(channel)];
    int64_t loopStart = clip.loopStart, loopEnd = clip.loopEnd;
    const bool resampled = clip.rate != kSetRate;
    result = Converted{};
    if (resampled) {
        // A loop must stay a whole number of frames long, or every pass through
        // it shifts the pitch: the ratio is nudged to make it so, and the
        // nudge is tuned back in the zone.
        double ratio = kSetRate / clip.rate;
        const bool looping = region.loopMode != LoopMode::none;
        if (looping) {
            const auto length = static_cast<double>(loopEnd - loopStart);
            // From 48000 Hz the ratio is 0.91875, so a loop of 1000 frames would be 918.75 long.
            // It becomes 919, the ratio 0.919, and the slightly longer loop is tuned up by about
            // 0.47 cents. The lower bound of 1 keeps a tiny loop from vanishing.
            const double exact = std::max(1.0, std::round(length * ratio)) / length;
            result.tuneCents = 1200.0 * std::log2(exact / ratio);
            ratio = exact;
        }
        std::vector<float> converted;
        // The resampler takes a source rate, not a ratio, so the nudge is passed as a slightly
        // false rate: 0.919 becomes about 47987 Hz instead of 48000.
        if (!resampleTo44100(mono, kSetRate / ratio, converted, error)) {
            error = region.where + ": " + error;
            return false;
        }
        mono.swap(converted);
        if (looping) {
            // Taken from the source loop before its points are overwritten. Rounding both ends
            // separately could make the loop a frame longer or shorter than the ratio was fitted
            // to.
            const int64_t length = std::llround(static_cast<double>(loopEnd - loopStart) * ratio);
            loopStart = std::llround(static_cast<double>(loopStart) * ratio);
            // The resampler may deliver fewer frames than expected, so the end is held inside the
            // sample and the start before the end.
            loopEnd = std::min<int64_t>(loopStart + length, static_cast<int64_t>(mono.size()));
            loopStart = std::min(loopStart, loopEnd - 1);
        }
    }
    if (region.loopMode != LoopMode::none)
        holdSustainedLevel(mono, static_cast<uint32_t>(loopStart), static_cast<uint32_t>(loopEnd));
    // The reader interpolates up to three frames past a loop's end: those are
    // the loop's first frames when nothing follows the loop or it never ends.
    bool readAheadIsLoopHead = false;
    if (region.loopMode != LoopMode::none) {
        // A continuous loop needs nothing after them.
        const auto end = static_cast<std::size_t>(loopEnd);
        // A sustain loop keeps the frames that follow it.
        if (region.loopMode == LoopMode::continuous) mono.resize(end);
        readAheadIsLoopHead = mono.size() < end + kReadAheadFrames;
        // The zeros only reserve room; they are overwritten after quantising, as are the one or
        // two frames of a tail too short for the reader.
        if (readAheadIsLoopHead) mono.resize(end + kReadAheadFrames, 0.0f);
        result.loopStart = static_cast<uint32_t>(loopStart);
        result.loopEnd = static_cast<uint32_t>(loopEnd);
    }
    if (region.loopMode != LoopMode::none && result.loopStart == 0) {
        // A loop from the first frame, with no attack: what leads into its start
        // when it repeats goes before it, so the fade-in and the join's
        // cross-fade fall there and not inside the loop.
        const std::size_t lead = kLoopJoinFrames;
        const std::size_t length = result.loopEnd - result.loopStart;
        std::vector<float> before(lead);
        // Reads backwards round the loop so that the lead runs into its first frame. With a loop
        // of 3 frames and a lead of 5 the start is 3 - 2 = 1 and the frames are 1, 2, 0, 1, 2,
        // followed by 0. A loop shorter than the lead is repeated.
        for (std::size_t j = 0; j < lead; ++j)
            before[j] = mono[result.loopStart + (length - lead % length + j) % length];
        mono.insert(mono.begin(), before.begin(), before.end());
        // Everything moved back by the lead, the reserved read-ahead included, so both loop points
        // move with it.
        result.loopStart += static_cast<uint32_t>(lead);
        result.loopEnd += static_cast<uint32_t>(lead);
    }
    BuiltSample sample;
    char name[16];
    // Numbered by its place in out.samples, so names within a set do not repeat: s000, s001 and so
    // on.
    std::snprintf(name, sizeof name, "s%03zu", out.samples.size());
    sample.name = name;
    // Resampled or deeper material is scaled and dithered; the rest takes the exact path.
    result.peak = quantiseTo16(mono, !clip.deep && !resampled,
                               seedOf({region.sample, region.start, region.end, channel, 0, 0, 0}), sample.frames);
    if (readAheadIsLoopHead) {
        // Copied after quantising, so they match the loop's first frames exactly.
        const std::size_t length = result.loopEnd - result.loopStart;
        // The modulo serves loops shorter than the read-ahead: a loop of 2 frames continues 0, 1,
        // 0.
        for (std::size_t j = 0; j < kReadAheadFrames; ++j)
            sample.frames[result.loopEnd + j] = sample.frames[result.loopStart + j % length];
    }
    result.index = out.samples.size();
    out.samples.push_back(std::move(sample));
    return true;
}

std::string keyText(int low, int high) { return std::to_string(low) + "-" + std::to_string(high); }

}  // namespace

// The low end is one above what the velocity below it tests as, so adjoining layers meet without
// gap or overlap. Layers 1-64 and 65-127 become 0-63 and 64-127, as 64 tests as 63 and 65 as 64.
void testedVelocityRange(int low, int high, int& testedLow, int& testedHigh) {
    // Velocity 1 tests as 0, as the note-off velocity 0 would.
    testedLow = low <= 1 ? 0 : testedVelocity(low - 1) + 1;
    testedHigh = testedVelocity(std::clamp(high, 0, 127));
}

// Drops one key range per round, the narrowest in a layer that has others, and stretches its
// neighbours over the keys, until the zones fit `limit`. zonesOf runs parallel to `regions` and
// gives each one's zone count; the caller's list is not shortened with the regions. False when
// each layer is down to one range and the sum is still too high; `regions` is then already
// thinned.
bool thinKeyRanges(std::vector<SourceRegion>& regions, const std::vector<int>& zonesOf, int limit,
                   std::vector<std::string>& merged) {
    std::vector<int> zones = zonesOf;
    const auto total = [&] {
        int sum = 0;
        for (const int z : zones) sum += z;
        return sum;
    };
    // Each round removes at least one region or returns, so the loop ends.
    while (total() > limit) {
        // Key slots: one per (velocity range, key range), possibly several regions each.
        struct Slot {
            int lowVel, highVel, lowKey, highKey;
        };
        std::vector<Slot> slots;
        for (const SourceRegion& r : regions) {
            const Slot s{r.lowVelocity, r.highVelocity, r.lowKey, r.highKey};
            const bool seen = std::any_of(slots.begin(), slots.end(), [&](const Slot& o) {
                return o.lowVel == s.lowVel && o.highVel == s.highVel && o.lowKey == s.lowKey && o.highKey == s.highKey;
            });
            if (!seen) slots.push_back(s);
        }
        // A layer is the set of slots with exactly the same velocity range; overlapping ranges
        // count as different layers.
        const auto layerSize = [&](const Slot& s) {
            return std::count_if(slots.begin(), slots.end(),
                                 [&](const Slot& o) { return o.lowVel == s.lowVel && o.highVel == s.highVel; });
        };
        const Slot* victim = nullptr;
        for (const Slot& s : slots) {
            // The last range of a layer is never taken, or its velocities would fall silent.
            if (layerSize(s) < 2) continue;
            const int width = s.highKey - s.lowKey;
            // Among equal widths the lowest key goes first, then the lowest velocity, which tends
            // to take the same range from one layer after another and lets their messages be
            // joined below.
            if (!victim || width < victim->highKey - victim->lowKey ||
                (width == victim->highKey - victim->lowKey &&
                 std::tie(s.lowKey, s.lowVel) < std::tie(victim->lowKey, victim->lowVel)))
                victim = &s;
        }
        if (!victim) return false;
        const Slot gone = *victim;
        // Its neighbours in the layer: the nearest range wholly below and wholly above.
        const Slot* below = nullptr;
        const Slot* above = nullptr;
        for (const Slot& s : slots) {
            if (s.lowVel != gone.lowVel || s.highVel != gone.highVel) continue;
            // A range that overlaps the victim is no neighbour and stays as it is. With none on
            // either side the victim is dropped and nothing is stretched.
            if (s.highKey < gone.lowKey && (!below || s.highKey > below->highKey)) below = &s;
            if (s.lowKey > gone.highKey && (!above || s.lowKey < above->lowKey)) above = &s;
        }
        // Dropping 60-63 between two neighbours gives 60-61 to the lower and 62-63 to the upper; a
        // single key goes to the lower. A lone neighbour takes the whole range. The -1 stands for
        // no lower neighbour and is not used.
        const int middle = (gone.lowKey + gone.highKey) / 2;
        const int belowTop = above ? (below ? middle : -1) : gone.highKey;
        const Slot low = below ? *below : Slot{-1, -1, -1, -1};
        const Slot high = above ? *above : Slot{-1, -1, -1, -1};
        std::vector<SourceRegion> kept;
        std::vector<int> keptZones;
        for (std::size_t i = 0; i < regions.size(); ++i) {
            SourceRegion r = regions[i];
            const bool inLayer = r.lowVelocity == gone.lowVel && r.highVelocity == gone.highVel;
            if (inLayer && r.lowKey == gone.lowKey && r.highKey == gone.highKey) continue;
            // All regions on the neighbour's range are stretched together, so samples layered on
            // the same keys stay together.
            if (inLayer && below && r.lowKey == low.lowKey && r.highKey == low.highKey) r.highKey = belowTop;
            if (inLayer && above && r.lowKey == high.lowKey && r.highKey == high.highKey)
                r.lowKey = below ? middle + 1 : gone.lowKey;
            kept.push_back(r);
            // The zone counts must follow the regions kept, or the next sum would be wrong.
            keptZones.push_back(zones[i]);
        }
        // One line per key range, however many layers lose it.
        const std::string head = "notes " + keyText(gone.lowKey, gone.highKey) + " at velocities ";
        const std::string tail = " now play the neighbouring samples";
        // The new velocities go in before the closing words: "notes 60-61 at velocities 1-40,
        // 41-80 now play ...". Only the last message is compared, so a range that comes up again
        // later gets its own line.
        if (!merged.empty() && merged.back().rfind(head, 0) == 0)
            merged.back().insert(merged.back().size() - tail.size(), ", " + keyText(gone.lowVel, gone.highVel));
        else
            merged.push_back(head + keyText(gone.lowVel, gone.highVel) + tail);
        regions.swap(kept);
        zones.swap(keptZones);
    }
    return true;
}

// Joins adjoining velocity layers that differ only in level, and only when the zones exceed
// `limit`; once begun, it joins every such pair, even past the point where they fit. `start` in
// `regions` must be an index into `sources`. It answers true even if the limit is still exceeded,
// since thinKeyRanges follows.
bool mergeSharedLayers(const std::vector<SourceRegion>& sources, std::vector<SourceRegion>& regions,
                       std::vector<int>& zonesOf, int limit, std::vector<std::string>& merged) {
    int total = 0;
    for (const int z : zonesOf) total += z;
    if (total <= limit) return true;
    // Played alike but for their level: the same frames, pitch, pan and keys.
    const auto alike = [&](const SourceRegion& a, const SourceRegion& b) {
        // The real start, and with it the comparison of frames, is found only in `sources`. The
        // gain is deliberately not compared.
        const SourceRegion& x = sources[static_cast<std::size_t>(a.start)];
        const SourceRegion& y = sources[static_cast<std::size_t>(b.start)];
        return x.sample == y.sample && x.start == y.start && x.end == y.end && x.loopMode == y.loopMode &&
               x.loopStart == y.loopStart && x.loopEnd == y.loopEnd && x.rootKey == y.rootKey &&
               x.tuneCents == y.tuneCents && x.pan == y.pan && a.lowKey == b.lowKey && a.highKey == b.highKey;
    };
    std::size_t before = regions.size();
    // Erasing shifts the indices, so the search starts afresh after each join. Layers 1-40, 41-80
    // and 81-127 become 1-80 and then 1-127.
    for (bool joined = true; joined;) {
        joined = false;
        for (std::size_t i = 0; i < regions.size() && !joined; ++i)
            for (std::size_t j = 0; j < regions.size() && !joined; ++j) {
                SourceRegion& low = regions[i];
                const SourceRegion& high = regions[j];
                if (i == j || high.lowVelocity != low.highVelocity + 1 || !alike(low, high)) continue;
                // The upper layer's level stands for both; the program's velocity response shapes them.
                low.highVelocity = high.highVelocity;
                // Taking over the index makes buildSet read the upper layer's gain.
                low.start = high.start;
                regions.erase(regions.begin() + static_cast<std::ptrdiff_t>(j));
                zonesOf.erase(zonesOf.begin() + static_cast<std::ptrdiff_t>(j));
                joined = true;
            }
    }
    if (regions.size() < before)
        merged.push_back(std::to_string(before - regions.size()) +
                         " velocity layers that play the same samples as their neighbours now play as one");
    return true;
}

// Takes the regions by value because their loop modes and indices are reworked here. On failure
// `error` says why and `out` may be partly filled.
bool buildSet(const std::string& name, std::vector<SourceRegion> regions, const ClipProvider& clips, ImportedSet& out,
              std::string& error) {
    out = ImportedSet{};
    out.name = name;
    if (regions.empty()) {
        error = "nothing to import: no region plays at note-on";
        return false;
    }
    // Layers that play the same stretch of a sample read it once: a piano's
    // many velocity layers would otherwise hold its recordings many times over.
    using Stretch = std::tuple<int, int64_t, int64_t, int, int64_t, int64_t>;
    std::map<Stretch, std::size_t> firstOf;
    std::vector<std::size_t> clipIndex(regions.size());
    std::vector<Clip> unique;
    std::vector<int> zonesOf(regions.size());
    for (std::size_t i = 0; i < regions.size(); ++i) {
        SourceRegion& region = regions[i];
        // Built before the provider is called, which may settle another loop mode; a later region
        // still carries the requested one and has to find the same entry.
        const Stretch stretch{region.sample,    region.start,  region.end, static_cast<int>(region.loopMode),
                              region.loopStart, region.loopEnd};
        const auto [seen, added] = firstOf.emplace(stretch, i);
        if (added) {
            clipIndex[i] = unique.size();
            unique.emplace_back();
            if (!clips(region, unique.back(), error)) return false;
        } else {
            clipIndex[i] = clipIndex[seen->second];
            region.loopMode = regions[seen->second].loopMode;  // as the provider settled it the first time
        }
        const Clip& clip = unique[clipIndex[i]];
        const int64_t frames = static_cast<int64_t>(clip.frames.size()) / clip.channels;
        if (frames < 1) {
            error = regions[i].where + ": the sample holds no frames";
            return false;
        }
        // convert casts these points to unsigned and divides by the loop's length, so a negative,
        // empty or overlong loop must stop here.
        if (regions[i].loopMode != LoopMode::none &&
            (clip.loopStart < 0 || clip.loopEnd <= clip.loopStart || clip.loopEnd > frames)) {
            error = regions[i].where + ": loop " + std::to_string(clip.loopStart) + ".." +
                    std::to_string(clip.loopEnd) + " lies outside its sample of " + std::to_string(frames) + " frames";
            return false;
        }
        // Each channel becomes a zone of its own, so a stereo region counts as two towards the
        // limit.
        zonesOf[i] = clip.channels;
    }
    // Thin on indices so each region keeps its clip.
    std::vector<SourceRegion> thinned = regions;
    // Only the copies lose their real start; `regions` keeps it for the lookups below.
    for (std::size_t i = 0; i < thinned.size(); ++i) thinned[i].start = static_cast<int64_t>(i);
    // Joining layers comes first because it gives up no recording; key ranges are dropped only if
    // that was not enough.
    if (!mergeSharedLayers(regions, thinned, zonesOf, kMaxZones, out.merged) ||
        !thinKeyRanges(thinned, zonesOf, kMaxZones, out.merged)) {
        error = "more than 128 zones even with one key range per velocity layer";
        return false;
    }

    std::map<SampleKey, Converted> converted;
    std::vector<double> levels;
    for (const SourceRegion& kept : thinned) {
        // Keys and velocities come from the reduced copy `kept`, everything else from the full
        // region.
        const std::size_t i = static_cast<std::size_t>(kept.start);
        const SourceRegion& region = regions[i];
        const Clip& clip = unique[clipIndex[i]];
        const double level = std::pow(10.0, region.gainDb / 20.0);
        for (int channel = 0; channel < clip.channels; ++channel) {
            const SampleKey key{region.sample,  region.start, region.end, channel, static_cast<int>(region.loopMode),
                                clip.loopStart, clip.loopEnd};
            // Zones that share a stretch and channel meet here even when their keys, gain or pan
            // differ, so the frames are converted and stored once.
            auto it = converted.find(key);
            if (it == converted.end()) {
                Converted c;
                if (!convert(clip, region, channel, out, c, error)) return false;
                it = converted.emplace(key, c).first;
            }
            const Converted& c = it->second;
            BuiltZone zone;
            zone.sample = c.index;
            zone.looped = region.loopMode != LoopMode::none ? 1 : 0;
            zone.loopStart = c.loopStart;
            zone.loopEnd = c.loopEnd;
            zone.loopSustain = region.loopMode == LoopMode::sustain ? 1 : 0;
            // A range open at the bottom stays open: moved up an octave, note 0 would become 12
            // and leave keys 0 to 11 without a zone.
            zone.lowKey = kept.lowKey <= 0 ? 0 : keyOf(kept.lowKey);
            zone.highKey = kept.highKey >= 115 ? 127 : keyOf(kept.highKey);
            testedVelocityRange(kept.lowVelocity, kept.highVelocity, zone.lowVelocity, zone.highVelocity);
            zone.keyOffset = 60.0 - region.rootKey;
            // Cents to semitones: a region tuned by 50 and a loop correction of 0.47 give 0.5047.
            zone.tuneOffset = (region.tuneCents + c.tuneCents) / 100.0;
            const double pan = std::clamp(region.pan, -1.0, 1.0);
            // A sample scaled to full scale gets its own loudness back here: a peak of 0.25 at 0
            // dB gives 0.25. Silence has a peak of 0 and so a gain of 0.
            const double gain = level * c.peak;
            if (clip.channels == 1) {
                // Maps pan -1..1 to 0..90 degrees. At the centre the cosine of 45 degrees times
                // the root of 2 is 1; fully left gives about 1.41. The end cases are tested apart
                // because a computed cosine of 90 degrees is not exactly 0.
                const double angle = (pan + 1.0) * std::numbers::pi / 4.0;
                // Equal power, 1 on both sides at the centre; a hard pan is exactly 0 on the other side.
                zone.gainLeft = pan >= 1.0 ? 0.0 : gain * std::sqrt(2.0) * std::cos(angle);
                zone.gainRight = pan <= -1.0 ? 0.0 : gain * std::sqrt(2.0) * std::sin(angle);
            } else if (channel == 0) {
                // For stereo, pan acts as a balance that only lowers the far side: at 0.5 the left
                // channel drops to half and the right stays at 1.
                zone.gainLeft = gain * std::min(1.0, 1.0 - pan);
            } else {
                zone.gainRight = gain * std::min(1.0, 1.0 + pan);
            }
            out.zones.push_back(zone);
        }
    }
    double loudest = 0.0;
    for (const BuiltZone& z : out.zones) loudest = std::max({loudest, z.gainLeft, z.gainRight});
    // One divisor for all zones keeps their balance: gains of 1.6 and 0.8 become 1 and 0.5. A set
    // that is silent throughout is left alone, as it would divide by zero.
    if (loudest > 0.0)
        for (BuiltZone& z : out.zones) {
            z.gainLeft /= loudest;
            z.gainRight /= loudest;
        }
    return true;
}

}  // namespace veltrane::import
