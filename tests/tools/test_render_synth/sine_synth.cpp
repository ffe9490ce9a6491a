// A tiny VST 2 instrument for the renderer's tests: one cosine per note, so
// every note's first frame is at full amplitude and its onset can be found to
// the frame. Events take effect exactly at their deltaFrames.
//
// Parameters: "Level" (0..1, gain of the current program) and "Release"
// (seconds of linear fade after a note-off; 0 stops at once).
// Programs: "Half" (Level 0.5) and "Quarter" (Level 0.25).
// MIDI: note on and off, controller 7 (volume, value / 127), program change,
// pitch bend (two semitones either way).
// Chunks: bank "SSB1" + Level, Release of both programs; program "SSP1" +
// Level, Release. Anything else is refused.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "platform/vst2/audio_effect_x.h"
#include "platform/vst2/host_text.h"

namespace {

using namespace veltrane;

constexpr VstInt32 kPrograms = 2;
constexpr VstInt32 kParams = 2;
constexpr int kVoices = 16;
// Room for the events queued for one block; processEvents drops what goes beyond it.
constexpr int kMaxEvents = 1024;

struct Program {
    char name[kVstMaxProgNameLen + 1];
    float level;
    float release;
};

struct Voice {
    bool active = false;
    bool releasing = false;
    int note = 0;
    float velocity = 0.0f;
    // Radians, kept below one full turn. Zero is the cosine's peak, which is why a fresh voice
    // starts at full amplitude.
    double phase = 0.0;
    float fade = 1.0f;  // 1 while held, falls to 0 over the release
};

struct PendingEvent {
    // Counted from the start of the block that the next processReplacing call renders.
    VstInt32 frame;
    unsigned char bytes[3];
};

// The host queues events with processEvents and then calls processReplacing, which plays them at
// their frames and empties the queue. Parameters, names and preset chunks act on the current
// program; volume_ and bend_ belong to the whole instrument and so survive a program change.
class SineSynth : public AudioEffectX {
public:
    explicit SineSynth(audioMasterCallback host) : AudioEffectX(host, kPrograms, kParams) {
        setNumInputs(0);
        setNumOutputs(2);
        setUniqueID(fourCharCode('v', 't', 'S', 'n'));
        isSynth(true);
        canProcessReplacing(true);
        // Tells the host to save and restore through getChunk and setChunk instead of parameter by
        // parameter.
        programsAreChunks(true);
        std::strcpy(programs_[0].name, "Half");
        programs_[0].level = 0.5f;
        programs_[0].release = 0.0f;
        std::strcpy(programs_[1].name, "Quarter");
        programs_[1].level = 0.25f;
        programs_[1].release = 0.0f;
    }

    // A number out of range leaves the current program selected. MIDI program changes also come
    // through here, so of their 128 values only 0 and 1 have an effect.
    void setProgram(VstInt32 program) override {
        if (program >= 0 && program < kPrograms) AudioEffectX::setProgram(program);
    }
    void setProgramName(char* name) override {
        copyHostText(current().name, readHostText(name, kVstMaxProgNameLen), sizeof current().name);
    }
    void getProgramName(char* name) override { copyHostText(name, current().name, kVstMaxProgNameLen + 1); }
    // Reads a name by index without switching programs; false tells the host that there is no such
    // program.
    bool getProgramNameIndexed(VstInt32, VstInt32 index, char* text) override {
        if (index < 0 || index >= kPrograms) return false;
        copyHostText(text, programs_[index].name, kVstMaxProgNameLen + 1);
        return true;
    }

    // Values are stored as they come, without clamping, so Release can be set to more than one
    // second. Other indexes are ignored.
    void setParameter(VstInt32 index, float value) override {
        if (index == 0) current().level = value;
        if (index == 1) current().release = value;
    }
    float getParameter(VstInt32 index) override {
        return index == 0 ? current().level : index == 1 ? current().release : 0.0f;
    }
    void getParameterName(VstInt32 index, char* text) override {
        copyHostText(text, index == 0 ? "Level" : index == 1 ? "Release" : "", kVstMaxParamStrLen + 1);
    }
    void getParameterLabel(VstInt32 index, char* text) override {
        copyHostText(text, index == 1 ? "s" : "", kVstMaxParamStrLen + 1);
    }
    void getParameterDisplay(VstInt32 index, char* text) override { float2string(getParameter(index), text, 8); }

    // The host receives a pointer into chunkBytes_, valid as long as the instrument but
    // overwritten by the next call. The sizes are a 4-byte tag plus two floats, 12 bytes, or plus
    // four floats, 20 bytes. Program names are not saved.
    VstInt32 getChunk(void** data, bool isPreset) override {
        float values[4];
        if (isPreset) {
            std::memcpy(chunkBytes_, "SSP1", 4);
            values[0] = current().level;
            values[1] = current().release;
            std::memcpy(chunkBytes_ + 4, values, 8);
            *data = chunkBytes_;
            return 12;
        }
        std::memcpy(chunkBytes_, "SSB1", 4);
        for (int p = 0; p < kPrograms; ++p) {
            values[2 * p] = programs_[p].level;
            values[2 * p + 1] = programs_[p].release;
        }
        std::memcpy(chunkBytes_ + 4, values, 16);
        *data = chunkBytes_;
        return 20;
    }
    // Size and tag are checked before any value is stored, so a refused chunk changes nothing and
    // returns 0. A preset chunk reaches the current program only.
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset) override {
        const auto* bytes = static_cast<const unsigned char*>(data);
        float values[4];
        if (isPreset) {
            if (byteSize != 12 || std::memcmp(bytes, "SSP1", 4) != 0) return 0;
            std::memcpy(values, bytes + 4, 8);
            current().level = values[0];
            current().release = values[1];
            return byteSize;
        }
        if (byteSize != 20 || std::memcmp(bytes, "SSB1", 4) != 0) return 0;
        std::memcpy(values, bytes + 4, 16);
        for (int p = 0; p < kPrograms; ++p) {
            programs_[p].level = values[2 * p];
            programs_[p].release = values[2 * p + 1];
        }
        return byteSize;
    }

    bool getEffectName(char* name) override {
        copyHostText(name, "Test Sine", kVstMaxEffectNameLen + 1);
        return true;
    }
    bool getVendorString(char* text) override {
        copyHostText(text, "Veltrane tests", kVstMaxVendorStrLen + 1);
        return true;
    }
    // In VST 2 terms 1 means yes and -1 means no.
    VstInt32 canDo(char* text) override {
        const auto what = readHostText(text, 64);
        return what == "receiveVstEvents" || what == "receiveVstMidiEvent" ? 1 : -1;
    }

    // Silences all voices and drops queued events, so a new run starts clean. Programs, volume_
    // and bend_ keep their values.
    void resume() override {
        for (Voice& v : voices_) v = Voice{};
        eventCount_ = 0;
        AudioEffectX::resume();
    }

    // Adds to what is already queued, so several calls before one block are allowed. Entries that
    // are null or not MIDI are skipped.
    VstInt32 processEvents(VstEvents* events) override {
        for (VstInt32 i = 0; i < events->numEvents && eventCount_ < kMaxEvents; ++i) {
            const VstEvent* e = events->events[i];
            if (!e || e->type != kVstMidiType) continue;
            const auto* midi = reinterpret_cast<const VstMidiEvent*>(e);
            PendingEvent& p = pending_[eventCount_++];
            p.frame = midi->deltaFrames;
            std::memcpy(p.bytes, midi->midiData, 3);
        }
        // The whole queue is sorted again because a later call may bring earlier frames. The sort
        // must be stable: a note-off and a note-on of the same key on one frame have to keep their
        // order, or the new note would be cut.
        std::stable_sort(pending_, pending_ + eventCount_,
                         [](const PendingEvent& a, const PendingEvent& b) { return a.frame < b.frame; });
        return 1;
    }

    void processReplacing(float**, float** outputs, VstInt32 frames) override {
        const double rate = getSampleRate();
        int next = 0;
        // Events due at a frame are applied before that frame is computed, so a note sounds on its
        // own deltaFrames and not one frame later. Gain and release are read again for each frame,
        // as an event may just have changed them.
        for (VstInt32 f = 0; f < frames; ++f) {
            while (next < eventCount_ && pending_[next].frame <= f) apply(pending_[next++]);
            const float gain = current().level * volume_;
            const float release = current().release;
            // The part of the fade lost per frame: 0.5 s at 44100 Hz gives 1 / 22050, silent after
            // about 22050 frames. With a release of 0 the step is 1, which ends a voice already
            // fading within one frame.
            const float fadeStep = release > 0.0f ? static_cast<float>(1.0 / (release * rate)) : 1.0f;
            float sum = 0.0f;
            for (Voice& v : voices_) {
                if (!v.active) continue;
                // The sample is taken before the phase advances, so the first one uses cos(0) = 1:
                // at Level 0.5, full volume and velocity 127 it is 0.5.
                sum += gain * v.velocity * v.fade * static_cast<float>(std::cos(v.phase));
                // Key 69 is 440 Hz, and a full bend of 1 adds two semitones: 440 * 2^(2/12) is
                // about 493.9 Hz.
                const double hz = 440.0 * std::pow(2.0, (v.note - 69 + 2.0 * bend_) / 12.0);
                // Wrapping at one turn keeps the phase small, so long notes lose no precision.
                v.phase = std::fmod(v.phase + 2.0 * std::numbers::pi * hz / rate, 2.0 * std::numbers::pi);
                if (v.releasing) {
                    v.fade -= fadeStep;
                    if (v.fade <= 0.0f) v.active = false;
                }
            }
            outputs[0][f] = sum;
            outputs[1][f] = sum;
        }
        while (next < eventCount_) apply(pending_[next++]);  // events beyond the block count at its end
        eventCount_ = 0;
    }

private:
    Program& current() { return programs_[std::clamp<VstInt32>(getProgram(), 0, kPrograms - 1)]; }

    // The mask drops the channel, so messages on all 16 channels play the same voices.
    void apply(const PendingEvent& e) {
        const int kind = e.bytes[0] & 0xF0;
        const int d1 = e.bytes[1] & 0x7F;
        const int d2 = e.bytes[2] & 0x7F;
        // A note-on with velocity 0 is a note-off in MIDI, and so falls through to the next
        // branch.
        if (kind == 0x90 && d2 > 0) {
            Voice* slot = std::find_if(voices_, voices_ + kVoices, [](const Voice& v) { return !v.active; });
            // With all 16 voices busy the new note is dropped; no sounding voice is cut for it.
            if (slot == voices_ + kVoices) return;
            *slot = Voice{true, false, d1, d2 / 127.0f, 0.0, 1.0f};
        } else if (kind == 0x80 || kind == 0x90) {
            for (Voice& v : voices_) {
                // Stops each held voice of this key, including one struck twice. Voices already
                // releasing go on with their fade.
                if (!v.active || v.releasing || v.note != d1) continue;
                if (current().release > 0.0f)
                    v.releasing = true;
                else
                    v.active = false;
            }
        } else if (kind == 0xB0 && d1 == 7) {
            volume_ = d2 / 127.0f;
        } else if (kind == 0xC0) {
            setProgram(d1);
        } else if (kind == 0xE0) {
            // Joins two 7-bit halves, low one first, into 0 to 16383. The centre (0, 64) is 8192
            // and gives 0; the lowest value gives -1 and the highest just under 1.
            bend_ = ((d1 | (d2 << 7)) - 8192) / 8192.0;
        }
    }

    Program programs_[kPrograms];
    Voice voices_[kVoices];
    PendingEvent pending_[kMaxEvents];
    int eventCount_ = 0;
    float volume_ = 1.0f;
    double bend_ = 0.0;
    unsigned char chunkBytes_[20] = {};
};

}  // namespace

extern "C" __attribute__((visibility("default"))) veltrane::AEffect* VSTPluginMain(veltrane::audioMasterCallback host) {
    // A host that gives no callback, or answers 0 for its version, gets no instrument.
    if (!host || host(nullptr, veltrane::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    return (new SineSynth(host))->getAeffect();
}
