#pragma once

#include <atomic>
#include <cstdint>

#include "engine/voice_table.h"

namespace veltrane {

struct EngineContext;
struct SampleZone;
struct Vibrato;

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

// Stage 1 of every render slice: the voice table rendered into the output pair.
// Audio thread, except where noted.
class VoiceEngine {
public:
    VoiceEngine(EngineContext& ctx, Vibrato& vibrato) : ctx_(ctx), vibrato_(vibrato) {}

    // Adds every voice into left/right frames offset..offset+count-1, ends the
    // voices whose release is over or that were killed, then compacts the table.
    void renderVoices(float* left, float* right, uint32_t offset, uint32_t count);

    // Renders voice v for one slice toward the amplitude target ampLevel.
    void renderVoice(uint32_t v, float ampLevel, float* left, float* right, uint32_t offset, uint32_t count);

    // Sample frames per output frame for voice v on its zone; advances the
    // engine-wide bend and vibrato smoothers once per call.
    float voicePitchRatio(uint32_t v, const SampleZone& zone);

    // The voices' part of resetEngine: every slot's filter state to 0. The
    // smoothers, positions and the table itself are kept.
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
    void noteOff(int note) { voices.noteOff(ctx_, note); }
    void releaseAllNotes() { voices.releaseAllNotes(ctx_); }
    void allNotesOff() { voices.allNotesOff(); }

    VoiceTable voices;
    float bendSmoothed = 0.0f;  // smoothed pitch bend, one for all voices

private:
    EngineContext& ctx_;
    Vibrato& vibrato_;
    std::atomic<bool> allNotesOffRequested_{false};
};

}  // namespace veltrane
