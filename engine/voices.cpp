#include "engine/voices.h"

#include <algorithm>
#include <bit>
#include <cmath>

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

// What an idle lane reads: its index is always 0.
constexpr int16_t kSilentFrames[2] = {0, 0};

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
    filter.load(t.filterState[v], t.cutoffSmoothed[v]);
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
    filter.store(t.filterState[v], t.cutoffSmoothed[v]);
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

float semitonesToRatio(float semitones, float sampleRate) {
    return ratioAtRate(semitones, rateFactor(sampleRate));
}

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
    for (uint32_t lane = 0; lane < kMaxLanes; ++lane) clearLane(lane);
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

void VoiceEngine::renderVoices(float* left, float* right, uint32_t offset, uint32_t count) {
    applyPendingNotesOff();
    beginSlice();
    // A lone voice gains nothing from lanes: its filter chain is the whole
    // cost, and the idle lanes would come along.
    const bool batch = kernel_ && count > 0 && voices.count > 1;
    if (batch) {
        // Batches of even size: 40 voices go as 24 and 16 lanes, not 32 and 8,
        // so that the last batch, too, has several voices to interleave.
        const uint32_t width = kernel_->width;
        const uint32_t batches = (voices.count + kernel_->maxLanes - 1) / kernel_->maxLanes;
        const uint32_t even = batches ? (voices.count + batches - 1) / batches : kernel_->maxLanes;
        batchLanes_ = std::min(kernel_->maxLanes, (even + width - 1) / width * width);
    }
    const uint32_t release = releaseLength(ctx_);
    const uint32_t clock = ctx_.sampleClock;
    const SliceParams p = slice_;
    const float rate = ctx_.sampleRate;
    float bend = bendSmoothed;
    Vibrato vibrato = vibrato_;
    if (rate != ratioRate_) forgetRatios(rate);
    float* l = left + offset;
    float* r = right + offset;
    // Every voice's slice setup in voice order, whatever the stage; the vector
    // stage only defers the per-frame loops of whole-slice voices into batches.
    for (uint32_t v = 0; v < voices.count; ++v) {
        if (!voices.held[v] && !voices.releasing[v]) continue;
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
        if (prepareSlice(v, levels, p, bend, vibrato, s)) {
            if (batch && begin == 0 && split == count)
                addToBatch(v, s, l, r, count);
            else
                readSegments(v, s, l, r, begin, split, count, release);
        } else if (split < count) {
            // Silent, but its release still begins on its frame.
            voices.releaseVoice(ctx_, v, clock + split);
            voices.releasePending[v] = 0;
        }
        if (ends) voices.releasing[v] = 0;
    }
    bendSmoothed = bend;
    vibrato_ = vibrato;
    if (laneCount_ > 0) renderBatch(l, r, count);
    compactVoices(voices);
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

void VoiceEngine::advancePosition(uint32_t v, uint32_t count) {
    voices.position[v] = limitPosition(static_cast<int64_t>(voices.position[v]) + count);
}

void VoiceEngine::renderVoice(uint32_t v, float ampLevel, float* left, float* right, uint32_t offset,
                              uint32_t count) {
    beginSlice();
    EnvelopeLevels levels = envelopeLevels(slice_.envelopes, ctx_.sampleRate, voices, v, ctx_.sampleClock);
    levels.amp = ampLevel;
    SliceSetup s;
    if (ctx_.sampleRate != ratioRate_) forgetRatios(ctx_.sampleRate);
    if (!prepareSlice(v, levels, slice_, bendSmoothed, vibrato_, s)) return;
    readScalar(v, s, left + offset, right + offset, 0, count);
    advancePosition(v, count);
}

// The steps of each voice's slice setup below are inlined into the voice walk:
// at small host blocks their calls cost as much as their work.
[[gnu::always_inline]] inline void VoiceEngine::setTargets(uint32_t v, const EnvelopeLevels& levels, const SliceParams& p,
                                                          SliceSetup& s) const {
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

[[gnu::always_inline]] inline bool VoiceEngine::prepareSlice(uint32_t v, const EnvelopeLevels& levels, const SliceParams& p,
                                                            float& bend, Vibrato& vibrato, SliceSetup& s) {
    VoiceTable& t = voices;
    const float velocity = t.velocity[v];
    setTargets(v, levels, p, s);

    // A zone beyond the loaded set (it changed under the voice) may hold stale data.
    if (!ctx_.zones) return false;
    const uint32_t zi = static_cast<uint32_t>(t.zone[v]);
    if (zi >= ctx_.zones->count || zi >= static_cast<uint32_t>(kMaxZones)) return false;
    const SampleZone& zone = ctx_.zones->zones[zi];
    if (!zoneHolds(t.key[v], velocity, zone)) return false;
    if (!zone.data || zone.playLength == 0) return false;

    s.distorted = p.distorted;
    const float ratio = pitchRatio(v, zone, p, bend, vibrato);
    if (t.previousRatio[v] == 0.0f) t.previousRatio[v] = ratio;
    // Keeps the read point continuous when the pitch changes.
    if (ratio != t.previousRatio[v])
        t.position[v] = truncPosition(static_cast<float>(t.position[v]) * t.previousRatio[v] / ratio);
    if (s.distorted) s.targets.shaper = p.shaper;
    s.zone = &zone;
    s.ratio = ratio;
    s.loop = zoneLoop(zone, t.held[v] != 0);
    return true;
}

void VoiceEngine::readScalar(uint32_t v, const SliceSetup& s, float* left, float* right, uint32_t begin,
                              uint32_t end) {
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

[[gnu::always_inline]] inline void VoiceEngine::addToBatch(uint32_t v, const SliceSetup& s, float* left, float* right, uint32_t count) {
    const SampleZone& zone = *s.zone;
    const int32_t position = voices.position[v];
    const float ratio = s.ratio;
    const double length = zone.playLength;
    // The lanes take forward read points that stay far inside int32 over the
    // slice; anything else (a rate that makes the ratio nonsense, a voice
    // parked at the position limit) goes through the scalar reader.
    // Below 2^27 frames and at ratios up to 4 the read points stay below
    // 2^29 without the checks in double, which only the rest need.
    const bool inReach = ratio > 0.0f && ratio <= 4.0f && position >= 0 && count < (1u << 20) &&
                      static_cast<uint32_t>(position) + count < (1u << 27) && zone.playLength < (1u << 27);
    const bool fits = inReach || (ratio > 0.0f && ratio <= 65536.0f && position >= 0 && length < kLaneReach &&
                               (static_cast<double>(position) + count) * ratio < kLaneReach &&
                               length + static_cast<double>(count) * ratio < kLaneReach);
    const uint32_t lane = laneCount_;
    LaneJob& job = jobs_[lane];
    job.voice = v;
    job.length = s.loop.end;
    job.loopStart = s.loop.start;
    job.looped = s.loop.looped;
    job.live = true;
    lanes_.position[lane] = position;
    lanes_.ratio[lane] = ratio;
    // Most slices reach neither the loop's end nor the sample's: the last
    // frame tells, before any search.
    const int64_t last = static_cast<int64_t>(job.length) - (job.looped ? 0 : 1);
    job.nextEvent = !fits ? 0 : laneFloor(readPoint(position, count - 1, ratio)) < last ? count
                                                                                        : nextLaneEvent(lane, 0, count);
    // A one-shot voice that stops at its first frame is as cheap to read alone.
    if (!fits || (!job.looped && job.nextEvent == 0)) {
        clearLane(lane);
        readScalar(v, s, left, right, 0, count);
        advancePosition(v, count);
        return;
    }

    const std::array<float, 4>& state = voices.filterState[v];
    lanes_.a[lane] = state[0];
    lanes_.b[lane] = state[1];
    lanes_.c[lane] = state[2];
    lanes_.d[lane] = state[3];
    lanes_.cutoff[lane] = voices.cutoffSmoothed[v];
    lanes_.amp[lane] = voices.ampSmoothed[v];
    lanes_.cutoffStep[lane] = s.targets.cutoff * 0.01f;
    lanes_.ampStep[lane] = s.targets.amp * 0.01f;
    lanes_.resoGain[lane] = s.targets.reso * 0.83f;
    lanes_.gainLeft[lane] = zone.gainLeft;
    lanes_.gainRight[lane] = zone.gainRight;
    lanes_.dry[lane] = s.distorted ? s.targets.shaper.dry : 1.0f;
    lanes_.amount[lane] = s.distorted ? s.targets.shaper.amount : 0.0f;
    lanes_.data[lane] = zone.data;
    lanes_.wrapMask[lane] = 0;
    batchDistorted_ = batchDistorted_ || s.distorted;
    batchEvent_ = std::min(batchEvent_, job.nextEvent);

    // The guard flips once per frame the voice renders: the lane starts from
    // the value this voice's own reader would see, and the voices after it
    // from the value it would leave.
    float& g = ctx_.denormalGuard;
    lanes_.guard[lane] = g;
    lanes_.guardFlipped[lane] = -g;
    const uint32_t frames = job.looped ? count : job.nextEvent;
    if (frames & 1u) g = -g;

    if (++laneCount_ == batchLanes_) renderBatch(left, right, count);
}

uint32_t VoiceEngine::nextLaneEvent(uint32_t lane, uint32_t from, uint32_t count) const {
    const LaneJob& job = jobs_[lane];
    const int32_t position = lanes_.position[lane];
    const float ratio = lanes_.ratio[lane];
    // The read point only moves forward, so the first frame past the end is
    // found by bisection.
    const int64_t last = static_cast<int64_t>(job.length) - (job.looped ? 0 : 1);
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

void VoiceEngine::renderBatch(float* left, float* right, uint32_t count) {
    const uint32_t n = laneCount_;
    const uint32_t width = kernel_->width;
    for (uint32_t lane = n; lane < (n + width - 1) / width * width; ++lane) {
        clearLane(lane);
        jobs_[lane].live = false;
    }

    uint32_t i = 0;
    uint32_t next = std::min(batchEvent_, count);
    for (;;) {
        if (next > i) {
            kernel_->render(lanes_, n, i, next, batchDistorted_, left, right);
            i = next;
        }
        if (i >= count) break;

        // Frame i is where some lanes wrap or end.
        bool wraps = false;
        for (uint32_t lane = 0; lane < n; ++lane) {
            LaneJob& job = jobs_[lane];
            if (!job.live || job.nextEvent != i) continue;
            if (job.looped) {
                const float ratio = lanes_.ratio[lane];
                const uint32_t idx = static_cast<uint32_t>(floorToInt(readPoint(lanes_.position[lane], i, ratio)));
                const uint32_t d = job.loopStart + (idx - job.length) % (job.length - job.loopStart);
                lanes_.position[lane] = truncPosition(static_cast<float>(d) / ratio - static_cast<float>(i));
                lanes_.wrapMask[lane] = -1;
                lanes_.wrapIndex[lane] = static_cast<int32_t>(d);
                wraps = true;
            } else {
                // The one-shot reader advances the coefficient, then stops.
                lanes_.cutoff[lane] = lanes_.cutoff[lane] * 0.99f + lanes_.cutoffStep[lane];
                writeBackLane(lane, count);
                clearLane(lane);
                job.live = false;
            }
        }
        if (wraps) {
            kernel_->renderWrap(lanes_, n, i, batchDistorted_, left, right);
            for (uint32_t lane = 0; lane < n; ++lane) {
                if (!lanes_.wrapMask[lane]) continue;
                lanes_.wrapMask[lane] = 0;
                jobs_[lane].nextEvent = nextLaneEvent(lane, i + 1, count);
            }
            ++i;
        }
        next = count;
        for (uint32_t lane = 0; lane < n; ++lane)
            if (jobs_[lane].live && jobs_[lane].nextEvent < next) next = jobs_[lane].nextEvent;
    }

    for (uint32_t lane = 0; lane < n; ++lane)
        if (jobs_[lane].live) writeBackLane(lane, count);
    laneCount_ = 0;
    batchDistorted_ = false;
    batchEvent_ = UINT32_MAX;
}

[[gnu::always_inline]] inline void VoiceEngine::writeBackLane(uint32_t lane, uint32_t count) {
    const uint32_t v = jobs_[lane].voice;
    voices.previousRatio[v] = lanes_.ratio[lane];
    voices.position[v] = limitPosition(static_cast<int64_t>(lanes_.position[lane]) + count);
    voices.filterState[v] = {lanes_.a[lane], lanes_.b[lane], lanes_.c[lane], lanes_.d[lane]};
    voices.cutoffSmoothed[v] = lanes_.cutoff[lane];
    voices.ampSmoothed[v] = lanes_.amp[lane];
}

void VoiceEngine::clearLane(uint32_t lane) {
    VoiceLanes& s = lanes_;
    s.a[lane] = s.b[lane] = s.c[lane] = s.d[lane] = 0.0f;
    s.cutoff[lane] = s.amp[lane] = s.guard[lane] = s.guardFlipped[lane] = 0.0f;
    s.position[lane] = 0;
    s.ratio[lane] = s.cutoffStep[lane] = s.ampStep[lane] = s.resoGain[lane] = 0.0f;
    s.gainLeft[lane] = s.gainRight[lane] = 0.0f;
    s.dry[lane] = s.amount[lane] = 0.0f;
    s.data[lane] = kSilentFrames;
    s.wrapMask[lane] = 0;
    s.wrapIndex[lane] = 0;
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
    // A signalling NaN, which no arithmetic yields: every kept ratio is stale.
    for (float& kept : voices.ratioSemitones) kept = std::bit_cast<float>(0x7F800001u);
}

void VoiceEngine::resetVoices() {
    for (auto& state : voices.filterState) state = {0.0f, 0.0f, 0.0f, 0.0f};
    // The smoothers carry on through a reset, except a value that is no longer
    // finite: it would keep its voice, and the bend every voice, silent or
    // non-finite for good.
    const auto finiteOrZero = [](float& v) {
        if (!std::isfinite(v)) v = 0.0f;
    };
    for (auto* smoothers : {&voices.ampSmoothed, &voices.cutoffSmoothed, &voices.previousRatio,
                            &voices.ampAtRelease, &voices.filterAtRelease})
        for (float& v : *smoothers) finiteOrZero(v);
    finiteOrZero(bendSmoothed);
}

}  // namespace veltrane
