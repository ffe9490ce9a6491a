#pragma once

#include <atomic>
#include <cstdint>

#include "engine/distortion_shaper.h"
#include "engine/envelopes.h"
#include "engine/modulation.h"
#include "engine/voice_table.h"
#include "engine/voices_simd.h"

namespace veltrane {

struct EngineContext;
struct SampleZone;

// True when the zone's key and velocity ranges hold the voice's key and its
// velocity, read back as trunc(velocity * 127) from the stored float.
bool zoneMatches(int32_t key, float velocity, const SampleZone& zone);

// Playback ratio of a pitch in semitones from the recorded one: sample frames
// per output frame, 2^(s/12) * 44100 / sampleRate (samples are taken to be
// recorded at 44100 Hz). A NaN reads as 0 semitones and the argument is
// limited to +-kSemitoneLimit, so nonsense tuning never hangs the reduction.
inline constexpr float kSemitoneLimit = 192.0f;
float semitonesToRatio(float semitones, float sampleRate);

// Drops dead voices (neither held nor releasing); survivors keep their order.
void compactVoices(VoiceTable& voices);

// Which loop renders the voice stage. The scalar one renders one voice at a
// time and is the reference; the vector ones render several voices side by
// side, one per lane, with each voice's arithmetic unchanged, so only the order
// in which the voices are summed into the output differs.
enum class VoiceStage : uint8_t { scalar, sse2, avx2 };

// Built into this library and supported by the processor it runs on.
bool voiceStageAvailable(VoiceStage stage);
// AVX2 where the processor has it, else SSE2 where built, else the scalar loop.
VoiceStage fastestVoiceStage();
const char* voiceStageName(VoiceStage stage);

// Stage 1 of every render slice: the voice table rendered into the output pair.
// Audio thread, except where noted.
class VoiceEngine {
public:
    // Starts on fastestVoiceStage().
    VoiceEngine(EngineContext& ctx, Vibrato& vibrato);

    // Adds every voice into left/right frames offset..offset+count-1, ends the
    // voices whose release is over or that were killed, then compacts the table.
    void renderVoices(float* left, float* right, uint32_t offset, uint32_t count);

    // The loop renderVoices uses; false, and no change, for a stage that is not
    // available. Audio thread, or before rendering starts.
    bool setVoiceStage(VoiceStage stage);
    VoiceStage voiceStage() const { return stage_; }

    // Renders voice v for one slice toward the amplitude target ampLevel, with
    // the scalar reader whatever the stage.
    void renderVoice(uint32_t v, float ampLevel, float* left, float* right, uint32_t offset, uint32_t count);

    // Sample frames per output frame for voice v on its zone, from the current
    // parameters; advances the engine-wide bend and vibrato smoothers once per call.
    float voicePitchRatio(uint32_t v, const SampleZone& zone);

    // The voices' part of resetEngine: every slot's filter state to 0. The
    // smoothers (but one no longer finite), positions and the table are kept.
    void resetVoices();

    // Any thread: all notes off, carried out by the audio thread at its next
    // voice stage (or at applyPendingNotesOff) so no other thread writes the
    // table while it renders.
    void requestAllNotesOff() { allNotesOffRequested_.store(true, std::memory_order_relaxed); }

    // Audio thread: carries out a pending requestAllNotesOff. Called by
    // renderVoices; processEvents may call it first so that notes of the same
    // block are not cut by a request made before them.
    void applyPendingNotesOff();

    // The note operations of MIDI input, on this engine's clock and zones.
    uint32_t noteOn(int note, int velocity, int32_t deltaFrames, uint32_t maxVoices) {
        return voices.noteOn(ctx_, note, velocity, deltaFrames, maxVoices);
    }
    void noteOff(int note, int32_t deltaFrames = 0) { voices.noteOff(ctx_, note, deltaFrames); }
    void releaseAllNotes(int32_t deltaFrames = 0) { voices.releaseAllNotes(ctx_, deltaFrames); }
    void allNotesOff() { voices.allNotesOff(); }

    VoiceTable voices;
    float bendSmoothed = 0.0f;  // smoothed pitch bend, one for all voices

private:
    struct SliceSetup;

    // What every voice's slice setup reads that is the same for all voices of
    // the slice, taken once at its start.
    struct SliceParams {
        EnvelopeSettings envelopes;
        float cutoffScale = 0.0f;  // kCoefficientRateScale / sampleRate
        float velo = 0.0f, fVelo = 0.0f, reso = 0.0f;
        int effectType = -1;
        bool distorted = false;
        DistortionShaper shaper;
        float tune = 0.0f;       // Coarse and Fine in semitones
        float bendShare = 0.0f;  // the pitch bend's share toward its smoother
        Vibrato::Slice vibrato;
        float rateFactor = 0.0f;  // what the ratio takes from the sample rate
    };
    void beginSlice();
    // Advances the epoch a voice's kept setup is valid in, once per
    // renderVoices, when what it is computed from changed.
    void trackEpochs();
    // What the kept targets are a function of, besides the voice.
    struct TargetsKey {
        EnvelopeSettings envelopes;
        float cutoffScale, velo, fVelo, sampleRate;
    };
    // And the pitch: the sums every voice's pitch adds, with the smoothers at rest.
    struct PitchKey {
        float tune, bend, vibrato, rateFactor;
    };
    // Semitones to sample frames per output frame for voice v, reusing the
    // voice's last ratio when its pitch has not moved.
    float ratioFor(uint32_t v, float semitones, float rateFactor);
    // Every kept ratio stale: the sample rate is now `rate`.
    void forgetRatios(float rate);

    // Per voice slot, what the vector stage's walk leaves for the batches of
    // this slice; only the slots it marks active are read.
    // Each array starts on a cache line, as the voice table's do.
    struct alignas(64) LaneSlots {
        float guard[kVoiceCapacity], guardFlipped[kVoiceCapacity];
        int32_t active[kVoiceCapacity];
        int32_t wrapMask[kVoiceCapacity], wrapIndex[kVoiceCapacity];
        uint32_t nextEvent[kVoiceCapacity];  // first frame at which the lane wraps or ends; the slice length for none
        uint32_t
            activeBits[kVoiceCapacity / 32 + 1];  // `active`, a bit per slot; one word more for the batches' windows
    };

    // What renderVoice computes once per slice before its reader runs, with the
    // same side effects (the bend and vibrato smoothers, the position rescale).
    // False when the voice renders nothing this slice. The levels are the
    // envelopes at the voice's first frame in the slice; the rest comes from slice_.
    // The walk passes its own copies of slice_ and of the engine-wide
    // smoothers, which no store to the table can alias. The scalar stage reads
    // the zone; the vector stage the voice's kept copy of it.
    template <bool Kept>
    bool prepareSlice(uint32_t v, const EnvelopeLevels& levels, const SliceParams& p, float& bend, Vibrato& vibrato,
                      SliceSetup& s);
    void setTargets(uint32_t v, const EnvelopeLevels& levels, const SliceParams& p, SliceSetup& s) const;
    float pitchRatio(uint32_t v, const SampleZone& zone, const SliceParams& p, float& bend, Vibrato& vibrato);
    // Takes what the voice's slot keeps of its zone afresh.
    void keepZone(uint32_t v);
    // Every voice's kept zone stale unless the zone table is the one they were
    // taken from, unchanged.
    void checkKeptZones();
    // True when it left a dead voice in the table.
    template <bool Lanes>
    bool walkVoices(float* left, float* right, uint32_t count);
    // What a lane of voice v loops this slice: its kept zone's loop.
    const ZoneLoop& laneLoop(uint32_t v) const {
        return voices.held[v] ? voices.keptZone[v].held : voices.keptZone[v].released;
    }
    void activate(uint32_t v) {
        slots_.active[v] = -1;
        slots_.activeBits[v >> 5] |= 1u << (v & 31u);
    }
    // Frames begin..end-1 with the scalar reader; the position is not advanced.
    void readScalar(uint32_t v, const SliceSetup& s, float* left, float* right, uint32_t begin, uint32_t end);
    // A voice that starts at frame `begin` of the slice, or whose release begins
    // at frame `split`: the scalar reader over its frames, retargeted at the
    // release, then the position advanced by the slice.
    void readSegments(uint32_t v, SliceSetup& s, float* left, float* right, uint32_t begin, uint32_t split,
                      uint32_t count, uint32_t release);
    void advancePosition(uint32_t v, uint32_t count);
    // Vector stage, a held voice whose targets and pitch are those it kept:
    // its lane made active as addToLanes would. False, and nothing changed,
    // when it needs the scalar reader.
    bool addKeptToLanes(uint32_t v, uint32_t count);
    // Vector stage: the voice's lane is made active for this slice, or it is
    // read by the scalar reader at once when its read point lies outside what
    // the lanes handle.
    void addToLanes(uint32_t v, const SliceSetup& s, float* left, float* right, uint32_t count);
    // Slots first..first+lanes-1, each in its place in the table.
    void renderBatch(uint32_t first, uint32_t lanes, float* left, float* right, uint32_t count);
    uint32_t nextLaneEvent(uint32_t v, uint32_t from, uint32_t count) const;

    EngineContext& ctx_;
    Vibrato& vibrato_;
    std::atomic<bool> allNotesOffRequested_{false};
    VoiceStage stage_ = VoiceStage::scalar;
    const VoiceKernel* kernel_ = nullptr;  // null for the scalar stage
    LaneSlots slots_{};
    uint32_t batchLanes_ = kMaxLanes;       // lanes at which a batch is rendered, this slice
    const ZoneTable* keptTable_ = nullptr;  // what the voices' kept zones were taken from
    uint32_t keptRevision_ = 0;
    TargetsKey targetsKey_{};
    PitchKey pitchKey_{};
    // Advanced whenever a kept setup may no longer be what the voice would compute.
    uint32_t setupEpoch_ = 1;
    bool pitchAtRest_ = false;   // this slice's: every voice adds the same bend and vibrato as at setupEpoch_
    bool vibratoSteps_ = false;  // at rest, yet the vibrato smoother moves: its sign is all it changes
    SliceParams slice_;
    float ratioRate_ = 0.0f;  // the sample rate the voices' kept ratios were computed at
};

}  // namespace veltrane
