#pragma once

#include <array>
#include <cstdint>

#include "engine/sample_zone.h"

namespace veltrane {

struct EngineContext;

inline constexpr uint32_t kVoiceCapacity = 256;
inline constexpr int32_t kHighestKey = 127;

// The voices as parallel arrays, one slot per voice. Live entries are
// 0..count-1 in order of creation, oldest first, so stealing takes the lowest
// indices. Written by the note operations (processEvents) and rendered by the
// voice stage, both on the audio thread.
struct VoiceTable {
    uint32_t count = 0;  // never above kVoiceCapacity

    // A live voice is never held and releasing at once; with neither it is dead.
    std::array<uint8_t, kVoiceCapacity> held{};
    std::array<uint8_t, kVoiceCapacity> releasing{};
    std::array<uint8_t, kVoiceCapacity> killed{};        // end at the next voice stage
    std::array<float, kVoiceCapacity> velocity{};        // MIDI velocity / 127
    std::array<int32_t, kVoiceCapacity> key{};           // MIDI note + 12, at most 127
    std::array<uint32_t, kVoiceCapacity> startTime{};    // sampleClock at note-on + deltaFrames
    std::array<uint32_t, kVoiceCapacity> releaseTime{};  // sampleClock at release; 0 while held
    // A note-off for a frame later than the slice being prepared: the release
    // begins at releaseAt, inside the slice that holds that frame.
    std::array<uint8_t, kVoiceCapacity> releasePending{};
    std::array<uint32_t, kVoiceCapacity> releaseAt{};
    std::array<int32_t, kVoiceCapacity> zone{};
    // The arrays the vector voice stage reads a register of voices from start
    // on a cache line, so that no such load straddles two.
    alignas(64) std::array<int32_t, kVoiceCapacity> position{};  // output frames since start, rescaled on pitch change
    std::array<float, kVoiceCapacity> ampAtRelease{};
    std::array<float, kVoiceCapacity> filterAtRelease{};
    alignas(64) std::array<float, kVoiceCapacity> previousRatio{};  // 0 = no slice rendered yet
    std::array<float, kVoiceCapacity> ratioSemitones{};             // the pitch previousRatio was computed for
    alignas(64) std::array<float, kVoiceCapacity> ampSmoothed{};
    alignas(64) std::array<float, kVoiceCapacity> cutoffSmoothed{};
    // The voice filter's four integrators, one array each, so that the vector
    // voice stage reads and writes them in place, a voice per lane.
    alignas(64) std::array<std::array<float, kVoiceCapacity>, 4> filterState{};

    // What the vector voice stage keeps of each voice's zone, so that its walk
    // reads no zone: valid while the zone table is the one it was taken from,
    // at the same revision.
    struct KeptZone {
        enum : uint8_t { none, sounding, silent } state = none;
        float keyPitch = 0.0f;  // (key - 72) + keyOffset, semitones
        float tuneOffset = 0.0f;
        uint32_t playLength = 0;
        ZoneLoop held{}, released{};  // what the reader loops while the key is down, and after
    };
    std::array<KeptZone, kVoiceCapacity> keptZone{};
    // The zone's sample data and weights, with the kept zone.
    std::array<const int16_t*, kVoiceCapacity> sampleData{};
    alignas(64) std::array<float, kVoiceCapacity> gainLeft{};
    alignas(64) std::array<float, kVoiceCapacity> gainRight{};

    // The vector stage's per-slice targets of each voice, kept between slices:
    // a voice whose targets and pitch stay as they were rewrites neither.
    alignas(64) std::array<float, kVoiceCapacity> cutoffStep{};  // coefficient target * 0.01
    alignas(64) std::array<float, kVoiceCapacity> ampStep{};     // amplitude target * 0.01
    // The engine's epoch under which those steps, previousRatio and the kept
    // zone were taken for a held note: both envelopes in their sustain from
    // sustainFrom frames after the start on, the pitch at rest, the ratio and
    // the zone within what the lanes take. 0 for none; whatever releases the
    // note sets it to 0.
    std::array<uint32_t, kVoiceCapacity> keptSetup{};
    std::array<int32_t, kVoiceCapacity> sustainFrom{};
    // Some start or release lies beyond sampleClock: clampToBlock has work.
    bool timesAhead = false;

    VoiceTable();

    // Starts one voice per zone that the key and velocity match, oldest zone
    // first, then marks the oldest voices beyond maxVoices (compared unsigned)
    // killed. Each voice sounds from frame sampleClock + deltaFrames on (a
    // negative delta starts it at once). Returns the number of voices started.
    // Audio thread.
    uint32_t noteOn(const EngineContext& ctx, int note, int velocity, int32_t deltaFrames, uint32_t maxVoices);

    // Releases every voice of the note's key, also those releasing or killed,
    // at frame sampleClock + deltaFrames: at once for a delta of 0 or less,
    // otherwise the voice stage begins the release on that frame. A killed
    // voice is spared at once and runs a normal release. Audio thread.
    void noteOff(const EngineContext& ctx, int note, int32_t deltaFrames = 0);

    // The release of voice v to begin on clock time `at`, inside a later slice.
    void scheduleRelease(uint32_t v, uint32_t at);

    // Frames from sampleClock to the voice's first sounding frame; 0 once it
    // has begun.
    int32_t framesUntilStart(const EngineContext& ctx, uint32_t v) const;
    // The same from clock time `clock`; inline for the voice stage's walk.
    int32_t framesUntilStart(uint32_t clock, uint32_t v) const {
        // A voice that has rendered has started, however long ago that was.
        if (previousRatio[v] != 0.0f) return 0;
        const int32_t wait = static_cast<int32_t>(startTime[v] - clock);
        return wait > 0 ? wait : 0;
    }

    // Brings starts and releases that lie beyond the block of `frames` frames
    // beginning at sampleClock onto its last frame, so that no voice waits for a
    // time that never comes. Audio thread, before the block's first slice.
    void clampToBlock(const EngineContext& ctx, uint32_t frames);

    // Pedal lifted: every voice is released, also those whose key is still
    // down, at frame sampleClock + deltaFrames as a note-off is. Audio thread.
    void releaseAllNotes(const EngineContext& ctx, int32_t deltaFrames = 0);

    // Marks every voice dead and killed so the next voice stage drops it without
    // a fade. Audio thread; other threads go through VoiceEngine::requestAllNotesOff.
    void allNotesOff();

    // Captures both envelopes, then enters the release at sampleClock, or at
    // clock time `at` (not before sampleClock, not beyond the slice).
    void releaseVoice(const EngineContext& ctx, uint32_t v);
    void releaseVoice(const EngineContext& ctx, uint32_t v, uint32_t at);

    // Copies every field of slot `from` into slot `to`.
    void moveVoice(uint32_t from, uint32_t to);

    std::array<float, 4> filterStateOf(uint32_t v) const {
        return {filterState[0][v], filterState[1][v], filterState[2][v], filterState[3][v]};
    }
    void setFilterState(uint32_t v, const std::array<float, 4>& state) {
        for (int s = 0; s < 4; ++s) filterState[s][v] = state[s];
    }
};

// MIDI note to the key the zones are mapped by.
inline int32_t keyForNote(int note) { return note + 12 > kHighestKey ? kHighestKey : note + 12; }

}  // namespace veltrane
