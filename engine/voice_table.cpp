#include "engine/voice_table.h"

#include "engine/engine_context.h"
#include "engine/envelopes.h"
#include "engine/sample_zone.h"
#include "engine/voices.h"

namespace veltrane {

VoiceTable::VoiceTable() { cutoffSmoothed.fill(1.0f); }

uint32_t VoiceTable::noteOn(const EngineContext& ctx, int note, int midiVelocity, int32_t deltaFrames,
                            uint32_t maxVoices) {
    const int32_t k = keyForNote(note);
    const float v = static_cast<float>(midiVelocity) / 127.0f;
    uint32_t started = 0;
    const uint32_t zoneCount = ctx.zones ? ctx.zones->count : 0;
    for (uint32_t z = 0; z < zoneCount && z < static_cast<uint32_t>(kMaxZones); ++z) {
        if (!zoneMatches(k, v, ctx.zones->zones[z])) continue;
        if (count >= kVoiceCapacity) break;  // a full table starts nothing more for this note
        const uint32_t i = count;
        held[i] = 1;
        releasing[i] = 0;
        killed[i] = 0;
        startTime[i] = ctx.sampleClock + static_cast<uint32_t>(deltaFrames > 0 ? deltaFrames : 0);
        releaseTime[i] = 0;
        releasePending[i] = 0;
        velocity[i] = v;
        key[i] = k;
        zone[i] = static_cast<int32_t>(z);
        position[i] = 0;
        previousRatio[i] = 0.0f;
        ampSmoothed[i] = 0.0f;
        cutoffSmoothed[i] = 0.0f;
        setFilterState(i, {0.5f, 0.5f, 0.5f, 0.5f});
        keptZone[i].state = KeptZone::none;
        keptSetup[i] = 0;
        if (deltaFrames > 0) timesAhead = true;
        ++count;
        ++started;
    }
    if (count > maxVoices) {
        // Steal the oldest: the flags change first, so both envelopes are taken
        // from the release branch with the voice's old releaseTime.
        const uint32_t excess = count - maxVoices;
        for (uint32_t i = 0; i < excess; ++i) {
            held[i] = 0;
            keptSetup[i] = 0;
            releasing[i] = 1;
            ampAtRelease[i] = ampEnvelope(ctx, *this, i);
            filterAtRelease[i] = filterEnvelope(ctx, *this, i);
            releaseTime[i] = ctx.sampleClock;
            killed[i] = 1;
        }
    }
    return started;
}

void VoiceTable::releaseVoice(const EngineContext& ctx, uint32_t v) { releaseVoice(ctx, v, ctx.sampleClock); }

void VoiceTable::releaseVoice(const EngineContext& ctx, uint32_t v, uint32_t at) {
    ampAtRelease[v] = ampEnvelopeAt(ctx, *this, v, at);
    filterAtRelease[v] = filterEnvelopeAt(ctx, *this, v, at);
    held[v] = 0;
    keptSetup[v] = 0;
    releasing[v] = 1;
    releaseTime[v] = at;
    killed[v] = 0;
}

void VoiceTable::noteOff(const EngineContext& ctx, int note, int32_t deltaFrames) {
    const int32_t k = keyForNote(note);
    const uint32_t at = ctx.sampleClock + static_cast<uint32_t>(deltaFrames);
    for (uint32_t v = 0; v < count; ++v) {
        if (key[v] != k) continue;
        if (deltaFrames <= 0) {
            releaseVoice(ctx, v);
            continue;
        }
        scheduleRelease(v, at);
    }
}

void VoiceTable::scheduleRelease(uint32_t v, uint32_t at) {
    killed[v] = 0;
    // Of two note-offs in one block the earlier one ends the voice: the later
    // one is meant for a voice of the same key that starts between them.
    if (!releasePending[v] || static_cast<int32_t>(at - releaseAt[v]) < 0) releaseAt[v] = at;
    releasePending[v] = 1;
    keptSetup[v] = 0;
    timesAhead = true;
}

int32_t VoiceTable::framesUntilStart(const EngineContext& ctx, uint32_t v) const {
    return framesUntilStart(ctx.sampleClock, v);
}

void VoiceTable::clampToBlock(const EngineContext& ctx, uint32_t frames) {
    // After a clamp every start and release lies inside this block, until a
    // note event schedules one later.
    if (!timesAhead) return;
    timesAhead = false;
    const uint32_t last = frames > 0 ? frames - 1 : 0;
    const uint32_t clock = ctx.sampleClock;
    for (uint32_t v = 0; v < count; ++v) {
        if (framesUntilStart(clock, v) > static_cast<int32_t>(last)) startTime[v] = clock + last;
        if (releasePending[v] && static_cast<int32_t>(releaseAt[v] - clock) > static_cast<int32_t>(last))
            releaseAt[v] = clock + last;
    }
}

void VoiceTable::releaseAllNotes(const EngineContext& ctx, int32_t deltaFrames) {
    if (deltaFrames > 0) {
        // Once per voice at that frame: a repeat at the same instant reads the
        // release branch at its start and changes nothing.
        const uint32_t at = ctx.sampleClock + static_cast<uint32_t>(deltaFrames);
        for (uint32_t v = 0; v < count; ++v) scheduleRelease(v, at);
        return;
    }
    // The release is applied to each voice once for every voice of its key,
    // as a note-off per voice would; a repeat only re-reads the release branch
    // at its first instant, so it is cut short once it changes nothing.
    for (uint32_t v = 0; v < count; ++v) {
        uint32_t sameKey = 0;
        for (uint32_t u = 0; u < count; ++u) sameKey += key[u] == key[v] ? 1u : 0u;
        releaseVoice(ctx, v);
        for (uint32_t n = 1; n < sameKey; ++n) {
            const float amp = ampAtRelease[v];
            const float filter = filterAtRelease[v];
            releaseVoice(ctx, v);
            if (ampAtRelease[v] == amp && filterAtRelease[v] == filter) break;
        }
    }
}

void VoiceTable::allNotesOff() {
    for (uint32_t v = 0; v < kVoiceCapacity; ++v) {
        held[v] = 0;
        keptSetup[v] = 0;
        releasing[v] = 0;
        killed[v] = 1;
        startTime[v] = 0;
        releaseTime[v] = 0;
        releasePending[v] = 0;
        velocity[v] = 0.0f;
        key[v] = 0;
    }
}

void VoiceTable::moveVoice(uint32_t from, uint32_t to) {
    held[to] = held[from];
    releasing[to] = releasing[from];
    killed[to] = killed[from];
    velocity[to] = velocity[from];
    key[to] = key[from];
    startTime[to] = startTime[from];
    releaseTime[to] = releaseTime[from];
    releasePending[to] = releasePending[from];
    releaseAt[to] = releaseAt[from];
    zone[to] = zone[from];
    position[to] = position[from];
    ampAtRelease[to] = ampAtRelease[from];
    filterAtRelease[to] = filterAtRelease[from];
    previousRatio[to] = previousRatio[from];
    ratioSemitones[to] = ratioSemitones[from];
    ampSmoothed[to] = ampSmoothed[from];
    cutoffSmoothed[to] = cutoffSmoothed[from];
    setFilterState(to, filterStateOf(from));
    keptZone[to] = keptZone[from];
    sampleData[to] = sampleData[from];
    gainLeft[to] = gainLeft[from];
    gainRight[to] = gainRight[from];
    cutoffStep[to] = cutoffStep[from];
    ampStep[to] = ampStep[from];
    keptSetup[to] = keptSetup[from];
    sustainFrom[to] = sustainFrom[from];
}

}  // namespace veltrane
