#include "engine/voices.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/distortion_shaper.h"
#include "engine/engine_context.h"
#include "engine/envelopes.h"
#include "engine/modulation.h"
#include "engine/numeric.h"
#include "engine/parameter_scales.h"
#include "engine/sample_zone.h"
#include "engine/voice_filter.h"

namespace veltrane {

namespace {

// Positions stay far inside int32 so that adding a slice never overflows; a
// one-shot voice long past its end just stays past it.
constexpr int32_t kPositionLimit = 0x3FFFFFFF;

int32_t limitPosition(int64_t p) {
    return static_cast<int32_t>(std::clamp<int64_t>(p, -kPositionLimit, kPositionLimit));
}

// trunc() of a position computed in float, defined for every input.
int32_t truncPosition(float p) {
    if (!(p > -static_cast<float>(kPositionLimit))) return std::isnan(p) ? 0 : -kPositionLimit;
    if (!(p < static_cast<float>(kPositionLimit))) return kPositionLimit;
    return static_cast<int32_t>(p);
}

// Read points the vector lanes take: below 2^29 frames every conversion of a
// read point to int32 is exact, and an index plus a slice never overflows.
constexpr double kLaneReach = 536870912.0;

// floorToInt of a read point the lanes take (0 <= x < kLaneReach): past the
// fixed-point range it is a plain truncation, with no call to the wide path.
inline int32_t laneFloor(float x) { return x <= 32767.0f ? floorToInt(x) : static_cast<int32_t>(x); }

// The read point of frame i, as every reader computes it.
inline float readPoint(int32_t position, uint32_t i, float ratio) {
    return static_cast<float>(static_cast<int64_t>(position) + i) * ratio;
}

// What the reader follows during one slice, computed once per voice.
struct SliceTargets {
    float amp = 0.0f;
    float cutoff = 0.0f;
    float reso = 0.0f;
    DistortionShaper shaper;
};

// The four readers: looped or one-shot at the sample end, with or without the
// distortion shaper before the filter. Per sample only interpolation, the
// shaper, the filter and the smoothers run. The vector kernels
// (voices_simd_kernel.h) repeat this loop operation for operation.
// Frames begin..end-1 of the slice; the caller advances the position by the
// whole slice once all of the voice's frames in it are read.
template <bool Looped, bool Distorted>
void readVoice(VoiceTable& t, uint32_t v, const SampleZone& zone, const ZoneLoop& loop, float ratio,
               const SliceTargets& s, float* left, float* right, uint32_t begin, uint32_t end, float& guard) {
    const int16_t* data = zone.data;
    // One-shot: the play length; looped: the frame the loop wraps at.
    const uint32_t length = loop.end;
    const uint32_t loopLength = loop.end - loop.start;
    const float gainLeft = zone.gainLeft;
    const float gainRight = zone.gainRight;
    VoiceFilter filter;
    filter.load(t.filterStateOf(v), t.cutoffSmoothed[v]);
    float amp = t.ampSmoothed[v];
    int32_t position = t.position[v];
    float g = guard;

    for (uint32_t i = begin; i < end; ++i) {
        const float k = filter.advance(s.cutoff, s.reso);
        float x = readPoint(position, i, ratio);
        int32_t idx = floorToInt(x);
        float frac;
        if constexpr (Looped) {
            if (idx < 0 || static_cast<uint32_t>(idx) >= length) {
                // Wrap to the loop start; the remainder replaces repeated
                // subtraction, which a huge ratio would turn into a hang.
                const uint32_t d =
                    idx < 0 ? loop.start : loop.start + (static_cast<uint32_t>(idx) - length) % loopLength;
                position = truncPosition(static_cast<float>(d) / ratio - static_cast<float>(i));
                idx = static_cast<int32_t>(d);
                frac = 0.0f;  // the fractional part is dropped at the wrap
            } else {
                frac = x - static_cast<float>(idx);
            }
        } else {
            // The rest of the slice gets nothing from a voice past its end.
            if (idx < 0 || static_cast<uint32_t>(idx) + 1u >= length) break;
            frac = x - static_cast<float>(idx);
        }
        // At idx = length - 1 this reads frame length, which the loader keeps.
        const float s0 = static_cast<float>(data[idx]) / 32768.0f;
        const float s1 = static_cast<float>(data[idx + 1]) / 32768.0f;
        float xi = s0 + frac * (s1 - s0) + g;
        if constexpr (Distorted) xi = s.shaper.shape(xi);
        const float y = filter.step(xi, k, g);
        amp = smoothAmplitude(amp, s.amp, g);
        const float out = y * amp + g;
        left[i] += gainLeft * out + g;
        right[i] += gainRight * out + g;
        g = -g;
    }

    guard = g;
    t.previousRatio[v] = ratio;
    t.position[v] = position;
    std::array<float, 4> state;
    filter.store(state, t.cutoffSmoothed[v]);
    t.setFilterState(v, state);
    t.ampSmoothed[v] = amp;
}

// Samples are taken to be recorded at 44100 Hz.
float rateFactor(float sampleRate) { return 1.0f - (sampleRate - 44100.0f) / sampleRate; }

float ratioAtRate(float semitones, float rate) {
    float s = std::isnan(semitones) ? 0.0f : std::clamp(semitones, -kSemitoneLimit, kSemitoneLimit);
    float factor = 1.0f;
    while (s > 12.0f || s < 0.0f) {
        if (s > 11.0f) {
            s -= 12.0f;
            factor *= 2.0f;
        } else {
            s += 12.0f;
            factor /= 2.0f;
        }
    }
    return std::exp2(s / 12.0f) * factor * rate;
}

// zoneMatches, inlined into the voice walk.
[[gnu::always_inline]] inline bool zoneHolds(int32_t key, float velocity, const SampleZone& zone) {
    // The product is exact in double, so a velocity stored a little below n/127
    // reads as n - 1 (67 of the 128 MIDI velocities do).
    const double scaled = static_cast<double>(velocity) * 127.0;
    // A negative or NaN velocity reads as -1, which no unsigned range holds.
    const int32_t vel = scaled >= 127.0 ? 127 : scaled >= 0.0 ? static_cast<int32_t>(scaled) : -1;
    const uint32_t k = static_cast<uint32_t>(key);
    const uint32_t uv = static_cast<uint32_t>(vel);
    return zone.lowKey <= k && k <= zone.highKey && zone.lowVelocity <= uv && uv <= zone.highVelocity;
}

bool processorHasAvx2() {
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

const VoiceKernel* kernelFor(VoiceStage stage) {
    switch (stage) {
        case VoiceStage::sse2: return sse2VoiceKernel();
        case VoiceStage::avx2: return processorHasAvx2() ? avx2VoiceKernel() : nullptr;
        case VoiceStage::scalar: break;
    }
    return nullptr;
}

}  // namespace

bool zoneMatches(int32_t key, float velocity, const SampleZone& zone) { return zoneHolds(key, velocity, zone); }

float semitonesToRatio(float semitones, float sampleRate) { return ratioAtRate(semitones, rateFactor(sampleRate)); }

void compactVoices(VoiceTable& t) {
    // Most slices end no voice: the scan for the first dead one moves nothing.
    uint32_t kept = 0;
    while (kept < t.count && (t.held[kept] | t.releasing[kept])) ++kept;
    for (uint32_t v = kept; v < t.count; ++v) {
        if (!t.held[v] && !t.releasing[v]) continue;
        if (kept != v) t.moveVoice(v, kept);
        ++kept;
    }
    t.count = kept;
}

void VoiceEngine::applyPendingNotesOff() {
    if (allNotesOffRequested_.load(std::memory_order_relaxed) &&
        allNotesOffRequested_.exchange(false, std::memory_order_relaxed))
        voices.allNotesOff();
}

struct VoiceEngine::SliceSetup {
    SliceTargets targets;
    const SampleZone* zone = nullptr;
    float ratio = 0.0f;
    bool distorted = false;
    ZoneLoop loop{};
};

bool voiceStageAvailable(VoiceStage stage) { return stage == VoiceStage::scalar || kernelFor(stage) != nullptr; }

VoiceStage fastestVoiceStage() {
    for (VoiceStage s : {VoiceStage::avx2, VoiceStage::sse2})
        if (voiceStageAvailable(s)) return s;
    return VoiceStage::scalar;
}

const char* voiceStageName(VoiceStage stage) {
    switch (stage) {
        case VoiceStage::sse2: return "sse2";
        case VoiceStage::avx2: return "avx2";
        case VoiceStage::scalar: break;
    }
    return "scalar";
}

VoiceEngine::VoiceEngine(EngineContext& ctx, Vibrato& vibrato) : ctx_(ctx), vibrato_(vibrato) {
    setVoiceStage(fastestVoiceStage());
}

bool VoiceEngine::setVoiceStage(VoiceStage stage) {
    if (!voiceStageAvailable(stage)) return false;
    stage_ = stage;
    kernel_ = kernelFor(stage);
    return true;
}

void VoiceEngine::beginSlice() {
    SliceParams& p = slice_;
    p.envelopes = envelopeSettings(ctx_);
    p.cutoffScale = kCoefficientRateScale / ctx_.sampleRate;
    p.velo = ctx_.param(kVelo);
    p.fVelo = ctx_.param(kFVelo);
    p.reso = ctx_.param(kReso);
    p.effectType = effectTypeIndex(ctx_.param(kEffType));
    p.distorted = usesDistortion(p.effectType);
    p.shaper = p.distorted ? distortionForSlice(ctx_, p.effectType) : DistortionShaper{};
    p.tune = coarseSemitones(ctx_.param(kCoarse)) + fineSemitones(ctx_.param(kFine));
    p.bendShare = ctx_.pitchBend * 0.1f;
    p.vibrato = Vibrato::forSlice(ctx_);
    p.rateFactor = rateFactor(ctx_.sampleRate);
}

[[gnu::always_inline]] inline void VoiceEngine::advancePosition(uint32_t v, uint32_t count) {
    voices.position[v] = limitPosition(static_cast<int64_t>(voices.position[v]) + count);
}

void VoiceEngine::renderVoices(float* left, float* right, uint32_t offset, uint32_t count) {
    applyPendingNotesOff();
    beginSlice();
    if (ctx_.sampleRate != ratioRate_) forgetRatios(ctx_.sampleRate);
    trackEpochs();
    // A lone voice gains nothing from lanes: its filter chain is the whole
    // cost, and the idle lanes would come along.
    const bool dead = kernel_ && count > 0 && voices.count > 1
                          ? walkVoices<true>(left + offset, right + offset, count)
                          : walkVoices<false>(left + offset, right + offset, count);
    if (dead) compactVoices(voices);
}

void VoiceEngine::trackEpochs() {
    const SliceParams& p = slice_;
    TargetsKey targets{};
    targets.envelopes = p.envelopes;
    targets.cutoffScale = p.cutoffScale;
    targets.velo = p.velo;
    targets.fVelo = p.fVelo;
    targets.sampleRate = ctx_.sampleRate;
    // Bit for bit: a value that compares equal may still round otherwise (0 and -0).
    if (std::memcmp(&targets, &targetsKey_, sizeof targets) != 0) {
        targetsKey_ = targets;
        ++setupEpoch_;
    }

    // At rest when a step of each smoother leaves it as it is, so that every
    // voice of the slice adds the same; or, for the vibrato, when depth and
    // wheel are 0, so that it adds a zero whose sign no ratio sees.
    const float bend = bendSmoothed;
    const float vibrato = vibrato_.smoothed;
    const Vibrato::Slice& vs = p.vibrato;
    const bool bendRests = std::bit_cast<uint32_t>(bend * 0.9f + p.bendShare) == std::bit_cast<uint32_t>(bend);
    const bool vibratoRests = std::bit_cast<uint32_t>(vibrato * 0.7f + vs.rawShare) == std::bit_cast<uint32_t>(vibrato);
    const bool vibratoSilent = vs.depth == 0.0f && vs.modWheel == 0.0f && std::isfinite(vibrato);
    pitchAtRest_ = bendRests && (vibratoRests || vibratoSilent);
    vibratoSteps_ = !vibratoRests;
    PitchKey pitch{};
    pitch.tune = p.tune;
    pitch.bend = bend;
    pitch.vibrato = vibratoRests ? 2.0f * vibrato * vs.depth + vs.modWheel * vibrato * 2.0f : 0.0f;
    pitch.rateFactor = p.rateFactor;
    if (!pitchAtRest_ || std::memcmp(&pitch, &pitchKey_, sizeof pitch) != 0) {
        pitchKey_ = pitch;
        ++setupEpoch_;
    }
}

template <bool Lanes>
bool VoiceEngine::walkVoices(float* l, float* r, uint32_t count) {
    if constexpr (Lanes) {
        checkKeptZones();
        for (uint32_t& bits : slots_.activeBits) bits = 0;
        // Batches of even size: 40 voices go as 24 and 16 lanes, not 32 and 8,
        // so that the last batch, too, has several voices to interleave.
        const uint32_t width = kernel_->width;
        const uint32_t batches = (voices.count + kernel_->maxLanes - 1) / kernel_->maxLanes;
        const uint32_t even = (voices.count + batches - 1) / batches;
        batchLanes_ = std::min(kernel_->maxLanes, (even + width - 1) / width * width);
    }
    const uint32_t release = releaseLength(ctx_);
    const uint32_t clock = ctx_.sampleClock;
    const SliceParams p = slice_;
    const float rate = ctx_.sampleRate;
    float bend = bendSmoothed;
    Vibrato vibrato = vibrato_;
    const uint32_t epoch = setupEpoch_;
    bool dead = false;
    // Every voice's slice setup in voice order, whatever the stage; the vector
    // stage only defers the per-frame loops of whole-slice voices to its lanes.
    for (uint32_t v = 0; v < voices.count; ++v) {
        if constexpr (Lanes) {
            slots_.active[v] = 0;
            // A held note whose targets, pitch and zone are those it kept:
            // nothing of its setup is taken again.
            if (voices.keptSetup[v] == epoch &&
                static_cast<int32_t>(clock - voices.startTime[v]) >= voices.sustainFrom[v] &&
                addKeptToLanes(v, count)) {
                if (vibratoSteps_) vibrato.smoothed = vibrato.smoothed * 0.7f + p.vibrato.rawShare;
                continue;
            }
        }
        if (!voices.held[v] && !voices.releasing[v]) {
            dead = true;
            continue;
        }
        if constexpr (Lanes) voices.keptSetup[v] = 0;
        // A voice that starts beyond this slice gets nothing from it.
        const int32_t wait = voices.previousRatio[v] != 0.0f ? 0 : voices.framesUntilStart(clock, v);
        if (wait > 0 && wait >= static_cast<int32_t>(count)) continue;
        const uint32_t begin = static_cast<uint32_t>(wait);

        // The frame at which a pending note-off begins the release, if inside
        // this slice; at or before the voice's first frame it applies at once.
        uint32_t split = count;
        if (voices.releasePending[v]) {
            const int32_t at = static_cast<int32_t>(voices.releaseAt[v] - clock);
            if (at < static_cast<int32_t>(count)) split = at > wait ? static_cast<uint32_t>(at) : begin;
            if (split == begin) {
                voices.releaseVoice(ctx_, v, clock + begin);
                voices.releasePending[v] = 0;
                split = count;
            }
        }

        // Targets are taken at the voice's first frame in the slice.
        const uint32_t now = clock + begin;
        EnvelopeLevels levels = envelopeLevels(p.envelopes, rate, voices, v, now);
        bool ends = false;
        if (!voices.held[v]) {
            // Frames from the release to the end of this slice, modulo 2^32 so
            // a release across the clock's wrap still ends on time.
            const uint32_t elapsed = clock + count - voices.releaseTime[v];
            ends = elapsed >= release || voices.killed[v];
            // One last pass toward 0 lets the amplitude smoother glide out.
            if (ends) {
                levels.amp = 0.0f;
                split = count;
            }
        }

        SliceSetup s;
        if (prepareSlice<Lanes>(v, levels, p, bend, vibrato, s)) {
            if (Lanes && pitchAtRest_ && voices.held[v] && !voices.releasePending[v] && begin == 0 && split == count) {
                // Kept for the slices to come while both envelopes sustain,
                // unless the pitch moves: then no voice keeps its setup.
                const int32_t elapsed = static_cast<int32_t>(now - voices.startTime[v]);
                if (elapsed > 0 && bothSustained(p.envelopes, static_cast<float>(elapsed) / rate) && s.ratio > 0.0f &&
                    s.ratio <= 4.0f && voices.keptZone[v].playLength < (1u << 27)) {
                    voices.keptSetup[v] = epoch;
                    voices.sustainFrom[v] = elapsed;
                }
            }
            if (Lanes && begin == 0 && split == count)
                addToLanes(v, s, l, r, count);
            else
                readSegments(v, s, l, r, begin, split, count, release);
        } else if (split < count) {
            // Silent, but its release still begins on its frame.
            voices.releaseVoice(ctx_, v, clock + split);
            voices.releasePending[v] = 0;
        }
        if (ends) {
            voices.releasing[v] = 0;
            dead = true;
        }
    }
    bendSmoothed = bend;
    vibrato_ = vibrato;
    if constexpr (Lanes) {
        // The slots up to the last register's end take part as inactive lanes.
        const uint32_t width = kernel_->width;
        for (uint32_t v = voices.count; v < (voices.count + width - 1) / width * width; ++v) slots_.active[v] = 0;
        for (uint32_t first = 0; first < voices.count; first += batchLanes_)
            renderBatch(first, std::min(batchLanes_, voices.count - first), l, r, count);
    }
    return dead;
}

void VoiceEngine::readSegments(uint32_t v, SliceSetup& s, float* left, float* right, uint32_t begin, uint32_t split,
                               uint32_t count, uint32_t release) {
    // The voice's first frame reads the sample's first frame.
    if (begin > 0) voices.position[v] = -static_cast<int32_t>(begin);
    readScalar(v, s, left, right, begin, split);
    if (split < count) {
        const uint32_t at = ctx_.sampleClock + split;
        voices.releaseVoice(ctx_, v, at);
        voices.releasePending[v] = 0;
        const bool ends = count - split >= release;
        EnvelopeLevels levels = envelopeLevels(slice_.envelopes, ctx_.sampleRate, voices, v, at);
        if (ends) levels.amp = 0.0f;
        setTargets(v, levels, slice_, s);
        readScalar(v, s, left, right, split, count);
        if (ends) voices.releasing[v] = 0;
    }
    advancePosition(v, count);
}

void VoiceEngine::renderVoice(uint32_t v, float ampLevel, float* left, float* right, uint32_t offset, uint32_t count) {
    beginSlice();
    EnvelopeLevels levels = envelopeLevels(slice_.envelopes, ctx_.sampleRate, voices, v, ctx_.sampleClock);
    levels.amp = ampLevel;
    // Its ratio and targets are no longer what the vector stage kept.
    voices.keptSetup[v] = 0;
    SliceSetup s;
    if (ctx_.sampleRate != ratioRate_) forgetRatios(ctx_.sampleRate);
    if (!prepareSlice<false>(v, levels, slice_, bendSmoothed, vibrato_, s)) return;
    readScalar(v, s, left + offset, right + offset, 0, count);
    advancePosition(v, count);
}

// The steps of each voice's slice setup below are inlined into the voice walk:
// at small host blocks their calls cost as much as their work.
[[gnu::always_inline]] inline void VoiceEngine::setTargets(uint32_t v, const EnvelopeLevels& levels,
                                                           const SliceParams& p, SliceSetup& s) const {
    SliceTargets& targets = s.targets;
    const float f = levels.filter * p.cutoffScale;
    const float velo = p.velo;
    const float fVelo = p.fVelo;
    const float velocity = voices.velocity[v];
    const float ampLevel = levels.amp;
    targets.amp = velocity * velo * ampLevel + ampLevel * (1.0f - velo);
    targets.cutoff = std::min(velocity * fVelo * f + f * (1.0f - fVelo), kMaxCutoffTarget);
    targets.reso = p.reso;
}

template <bool Kept>
[[gnu::always_inline]] inline bool VoiceEngine::prepareSlice(uint32_t v, const EnvelopeLevels& levels,
                                                             const SliceParams& p, float& bend, Vibrato& vibrato,
                                                             SliceSetup& s) {
    VoiceTable& t = voices;
    setTargets(v, levels, p, s);

    float ratio;
    if constexpr (Kept) {
        VoiceTable::KeptZone& kept = t.keptZone[v];
        if (kept.state == VoiceTable::KeptZone::none) keepZone(v);
        if (kept.state != VoiceTable::KeptZone::sounding) return false;
        s.zone = &ctx_.zones->zones[t.zone[v]];
        s.loop = t.held[v] ? kept.held : kept.released;
        // pitchRatio's sums in its order, from the kept offsets.
        float tune = p.tune + kept.tuneOffset;
        bend = bend * 0.9f + p.bendShare;
        tune += 2.0f * bend;
        tune += vibrato.step(p.vibrato);
        ratio = ratioFor(v, kept.keyPitch + tune, p.rateFactor);
    } else {
        // A zone beyond the loaded set (it changed under the voice) may hold stale data.
        if (!ctx_.zones) return false;
        const uint32_t zi = static_cast<uint32_t>(t.zone[v]);
        if (zi >= ctx_.zones->count || zi >= static_cast<uint32_t>(kMaxZones)) return false;
        const SampleZone& zone = ctx_.zones->zones[zi];
        if (!zoneHolds(t.key[v], t.velocity[v], zone)) return false;
        if (!zone.data || zone.playLength == 0) return false;
        s.zone = &zone;
        s.loop = zoneLoop(zone, t.held[v] != 0);
        ratio = pitchRatio(v, zone, p, bend, vibrato);
    }

    s.distorted = p.distorted;
    if (t.previousRatio[v] == 0.0f) t.previousRatio[v] = ratio;
    // Keeps the read point continuous when the pitch changes.
    if (ratio != t.previousRatio[v])
        t.position[v] = truncPosition(static_cast<float>(t.position[v]) * t.previousRatio[v] / ratio);
    if (s.distorted) s.targets.shaper = p.shaper;
    s.ratio = ratio;
    return true;
}

void VoiceEngine::keepZone(uint32_t v) {
    VoiceTable::KeptZone& kept = voices.keptZone[v];
    kept = {};
    kept.state = VoiceTable::KeptZone::silent;
    // What the scalar stage's checks find, once for the note's life with this table.
    if (!ctx_.zones) return;
    const uint32_t zi = static_cast<uint32_t>(voices.zone[v]);
    if (zi >= ctx_.zones->count || zi >= static_cast<uint32_t>(kMaxZones)) return;
    const SampleZone& zone = ctx_.zones->zones[zi];
    if (!zoneHolds(voices.key[v], voices.velocity[v], zone)) return;
    if (!zone.data || zone.playLength == 0) return;
    kept.state = VoiceTable::KeptZone::sounding;
    voices.sampleData[v] = zone.data;
    voices.gainLeft[v] = zone.gainLeft;
    voices.gainRight[v] = zone.gainRight;
    kept.keyPitch = static_cast<float>(voices.key[v] - 72) + zone.keyOffset;
    kept.tuneOffset = zone.tuneOffset;
    kept.playLength = zone.playLength;
    kept.held = zoneLoop(zone, true);
    kept.released = zoneLoop(zone, false);
}

void VoiceEngine::checkKeptZones() {
    const ZoneTable* table = ctx_.zones;
    const uint32_t revision = table ? table->revision : 0;
    if (table == keptTable_ && revision == keptRevision_) return;
    keptTable_ = table;
    keptRevision_ = revision;
    for (auto& kept : voices.keptZone) kept.state = VoiceTable::KeptZone::none;
    ++setupEpoch_;
}

void VoiceEngine::readScalar(uint32_t v, const SliceSetup& s, float* left, float* right, uint32_t begin, uint32_t end) {
    float& g = ctx_.denormalGuard;
    const SampleZone& zone = *s.zone;
    if (s.loop.looped) {
        if (s.distorted)
            readVoice<true, true>(voices, v, zone, s.loop, s.ratio, s.targets, left, right, begin, end, g);
        else
            readVoice<true, false>(voices, v, zone, s.loop, s.ratio, s.targets, left, right, begin, end, g);
    } else {
        if (s.distorted)
            readVoice<false, true>(voices, v, zone, s.loop, s.ratio, s.targets, left, right, begin, end, g);
        else
            readVoice<false, false>(voices, v, zone, s.loop, s.ratio, s.targets, left, right, begin, end, g);
    }
}

[[gnu::always_inline]] inline void VoiceEngine::addToLanes(uint32_t v, const SliceSetup& s, float* left, float* right,
                                                           uint32_t count) {
    const VoiceTable::KeptZone& kept = voices.keptZone[v];
    const int32_t position = voices.position[v];
    const float ratio = s.ratio;
    const double length = kept.playLength;
    // The lanes take forward read points that stay far inside int32 over the
    // slice; anything else (a rate that makes the ratio nonsense, a voice
    // parked at the position limit) goes through the scalar reader.
    // Below 2^27 frames and at ratios up to 4 the read points stay below
    // 2^29 without the checks in double, which only the rest need.
    const bool inReach = ratio > 0.0f && ratio <= 4.0f && position >= 0 && count < (1u << 20) &&
                         static_cast<uint32_t>(position) + count < (1u << 27) && kept.playLength < (1u << 27);
    const bool fits = inReach || (ratio > 0.0f && ratio <= 65536.0f && position >= 0 && length < kLaneReach &&
                                  (static_cast<double>(position) + count) * ratio < kLaneReach &&
                                  length + static_cast<double>(count) * ratio < kLaneReach);
    LaneSlots& lane = slots_;
    voices.cutoffStep[v] = s.targets.cutoff * 0.01f;
    voices.ampStep[v] = s.targets.amp * 0.01f;
    // The reader leaves the ratio as the voice's last; the lanes read it there.
    voices.previousRatio[v] = ratio;
    // Most slices reach neither the loop's end nor the sample's: the last
    // frame tells, before any search.
    const int64_t last = static_cast<int64_t>(s.loop.end) - (s.loop.looped ? 0 : 1);
    const uint32_t next = !fits                                                     ? 0
                          : laneFloor(readPoint(position, count - 1, ratio)) < last ? count
                                                                                    : nextLaneEvent(v, 0, count);
    // A one-shot voice that stops at its first frame is as cheap to read alone.
    if (!fits || (!s.loop.looped && next == 0)) {
        readScalar(v, s, left, right, 0, count);
        advancePosition(v, count);
        return;
    }
    lane.nextEvent[v] = next;
    activate(v);

    // The guard flips once per frame the voice renders: the lane starts from
    // the value this voice's own reader would see, and the voices after it
    // from the value it would leave.
    float& g = ctx_.denormalGuard;
    lane.guard[v] = g;
    lane.guardFlipped[v] = -g;
    const uint32_t frames = s.loop.looped ? count : next;
    if (frames & 1u) g = -g;
}

[[gnu::always_inline]] inline bool VoiceEngine::addKeptToLanes(uint32_t v, uint32_t count) {
    const ZoneLoop& loop = voices.keptZone[v].held;
    const int32_t position = voices.position[v];
    // The ratio and the zone's length were found within reach when kept.
    if (!(position >= 0 && count < (1u << 20) && static_cast<uint32_t>(position) + count < (1u << 27))) return false;
    const float ratio = voices.previousRatio[v];
    const int64_t last = static_cast<int64_t>(loop.end) - (loop.looped ? 0 : 1);
    const uint32_t next = laneFloor(readPoint(position, count - 1, ratio)) < last ? count : nextLaneEvent(v, 0, count);
    if (!loop.looped && next == 0) return false;
    LaneSlots& lane = slots_;
    lane.nextEvent[v] = next;
    activate(v);
    float& g = ctx_.denormalGuard;
    lane.guard[v] = g;
    lane.guardFlipped[v] = -g;
    const uint32_t frames = loop.looped ? count : next;
    if (frames & 1u) g = -g;
    return true;
}

uint32_t VoiceEngine::nextLaneEvent(uint32_t v, uint32_t from, uint32_t count) const {
    const int32_t position = voices.position[v];
    const float ratio = voices.previousRatio[v];
    // The read point only moves forward, so the first frame past the end is
    // found by bisection.
    const ZoneLoop& loop = laneLoop(v);
    const int64_t last = static_cast<int64_t>(loop.end) - (loop.looped ? 0 : 1);
    auto reached = [&](uint32_t i) { return floorToInt(readPoint(position, i, ratio)) >= last; };
    if (from >= count || !reached(count - 1)) return count;
    uint32_t lo = from, hi = count - 1;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (reached(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

void VoiceEngine::renderBatch(uint32_t first, uint32_t lanes, float* left, float* right, uint32_t count) {
    LaneSlots& sl = slots_;
    // The batch's window of the active slots; batches start at a register's lane 0.
    const uint64_t window = sl.activeBits[first >> 5] | static_cast<uint64_t>(sl.activeBits[(first >> 5) + 1]) << 32;
    uint32_t reading = static_cast<uint32_t>(window >> (first & 31u)) & (lanes == 32 ? ~0u : (1u << lanes) - 1u);
    if (reading == 0) return;
    uint32_t next = count;
    for (uint32_t m = reading; m; m &= m - 1) next = std::min(next, sl.nextEvent[first + __builtin_ctz(m)]);
    const SliceParams& p = slice_;
    VoiceLanes batch{voices.filterState[0].data() + first,
                     voices.filterState[1].data() + first,
                     voices.filterState[2].data() + first,
                     voices.filterState[3].data() + first,
                     voices.cutoffSmoothed.data() + first,
                     voices.ampSmoothed.data() + first,
                     voices.position.data() + first,
                     voices.previousRatio.data() + first,
                     sl.guard + first,
                     sl.guardFlipped + first,
                     voices.cutoffStep.data() + first,
                     voices.ampStep.data() + first,
                     voices.gainLeft.data() + first,
                     voices.gainRight.data() + first,
                     voices.sampleData.data() + first,
                     sl.active + first,
                     sl.wrapMask + first,
                     sl.wrapIndex + first,
                     reading,
                     p.reso * 0.83f,
                     p.distorted ? p.shaper.dry : 1.0f,
                     p.distorted ? p.shaper.amount : 0.0f};
    const bool distorted = p.distorted;

    uint32_t i = 0;
    for (;;) {
        if (next > i) {
            kernel_->render(batch, lanes, i, next, distorted, left, right);
            i = next;
        }
        if (i >= count) break;

        // Frame i is where some lanes wrap or end.
        bool wraps = false;
        for (uint32_t m = batch.reading; m; m &= m - 1) {
            const uint32_t lane = static_cast<uint32_t>(__builtin_ctz(m));
            const uint32_t v = first + lane;
            if (sl.nextEvent[v] != i) continue;
            const ZoneLoop& loop = laneLoop(v);
            if (loop.looped) {
                const float ratio = voices.previousRatio[v];
                const uint32_t idx = static_cast<uint32_t>(floorToInt(readPoint(voices.position[v], i, ratio)));
                const uint32_t d = loop.start + (idx - loop.end) % (loop.end - loop.start);
                voices.position[v] = truncPosition(static_cast<float>(d) / ratio - static_cast<float>(i));
                sl.wrapMask[v] = -1;
                sl.wrapIndex[v] = static_cast<int32_t>(d);
                wraps = true;
            } else {
                // The one-shot reader advances the coefficient, then stops.
                voices.cutoffSmoothed[v] = voices.cutoffSmoothed[v] * 0.99f + voices.cutoffStep[v];
                advancePosition(v, count);
                sl.active[v] = 0;
                batch.reading &= ~(1u << lane);
            }
        }
        if (batch.reading == 0) return;
        if (wraps) {
            kernel_->renderWrap(batch, lanes, i, distorted, left, right);
            for (uint32_t m = batch.reading; m; m &= m - 1) {
                const uint32_t v = first + static_cast<uint32_t>(__builtin_ctz(m));
                if (!sl.wrapMask[v]) continue;
                sl.wrapMask[v] = 0;
                sl.nextEvent[v] = nextLaneEvent(v, i + 1, count);
            }
            ++i;
        }
        next = count;
        for (uint32_t m = batch.reading; m; m &= m - 1) next = std::min(next, sl.nextEvent[first + __builtin_ctz(m)]);
    }

    for (uint32_t m = batch.reading; m; m &= m - 1)
        advancePosition(first + static_cast<uint32_t>(__builtin_ctz(m)), count);
}

float VoiceEngine::voicePitchRatio(uint32_t v, const SampleZone& zone) {
    beginSlice();
    if (ctx_.sampleRate != ratioRate_) forgetRatios(ctx_.sampleRate);
    return pitchRatio(v, zone, slice_, bendSmoothed, vibrato_);
}

[[gnu::always_inline]] inline float VoiceEngine::pitchRatio(uint32_t v, const SampleZone& zone, const SliceParams& p,
                                                            float& bend, Vibrato& vibrato) {
    float tune = p.tune + zone.tuneOffset;
    bend = bend * 0.9f + p.bendShare;
    tune += 2.0f * bend;  // bend range +-2 semitones
    tune += vibrato.step(p.vibrato);
    // Key 72 (MIDI note 60) plays the sample at its recorded pitch.
    const float semitones = static_cast<float>(voices.key[v] - 72) + zone.keyOffset + tune;
    return ratioFor(v, semitones, p.rateFactor);
}

[[gnu::always_inline]] inline float VoiceEngine::ratioFor(uint32_t v, float semitones, float rateFactor) {
    // The ratio is a pure function of the pitch and the rate: a held note whose
    // pitch stays put (no bend or vibrato moving) keeps the one it has.
    if (voices.previousRatio[v] != 0.0f &&
        std::bit_cast<uint32_t>(voices.ratioSemitones[v]) == std::bit_cast<uint32_t>(semitones))
        return voices.previousRatio[v];
    voices.ratioSemitones[v] = semitones;
    return ratioAtRate(semitones, rateFactor);
}

void VoiceEngine::forgetRatios(float rate) {
    ratioRate_ = rate;
    ++setupEpoch_;
    // A signalling NaN, which no arithmetic yields: every kept ratio is stale.
    for (float& kept : voices.ratioSemitones) kept = std::bit_cast<float>(0x7F800001u);
}

void VoiceEngine::resetVoices() {
    for (auto& state : voices.filterState) state.fill(0.0f);
    // The smoothers carry on through a reset, except a value that is no longer
    // finite: it would keep its voice, and the bend every voice, silent or
    // non-finite for good.
    const auto finiteOrZero = [](float& v) {
        if (!std::isfinite(v)) v = 0.0f;
    };
    for (auto* smoothers : {&voices.ampSmoothed, &voices.cutoffSmoothed, &voices.previousRatio, &voices.ampAtRelease,
                            &voices.filterAtRelease})
        for (float& v : *smoothers) finiteOrZero(v);
    finiteOrZero(bendSmoothed);
    ++setupEpoch_;
}

}  // namespace veltrane
