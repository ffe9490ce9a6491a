#pragma once

// The plug-in as a host meets it: created as the entry creates it (or without
// its editor), driven only through its AEffect (dispatcher, setParameter,
// process), with a small installation of our own so that a multisample set
// loads and voices sound.
// Host buffers are allocated at exactly the size handed over, so a write or
// read past them meets AddressSanitizer.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/install_library.h"
#include "engine/param_index.h"
#include "library/program_record.h"
#include "platform/vst2/aeffect.h"
#include "formats/vst2/vst2_plugin.h"

namespace veltrane::fuzz {

// An offline host: the audio thread waits for each set load, so every input
// meets the zones loaded, whatever the loader thread's timing.
inline VstIntPtr VSTCALLBACK fuzzHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    if (opcode == audioMasterGetCurrentProcessLevel) return kVstProcessLevelOffline;
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

// A note-on or note-off, as a host builds it.
inline VstMidiEvent midiEvent(uint8_t status, uint8_t d1, uint8_t d2, VstInt32 deltaFrames) {
    VstMidiEvent e;
    std::memset(&e, 0, sizeof e);
    e.type = kVstMidiType;
    e.byteSize = sizeof e;
    e.deltaFrames = deltaFrames;
    e.midiData[0] = static_cast<char>(status);
    e.midiData[1] = static_cast<char>(d1);
    e.midiData[2] = static_cast<char>(d2);
    return e;
}

// Whether program p of that soundpack starts from a clean engine after a
// program change: a reset keeps feedbackGain (which rfMode shapes, 7..13, blend
// into their next value) and the reverb's tone filter (chains 10 and 28), so a
// value that is not a number can linger there by design. All else is cleared.
inline bool startsClean(int p) {
    const int effType = p % 133;
    return p >= 0 && p < 256 && p % 14 < 7 && effType != 10 && effType != 28;
}

// One instance per process, built at the first input (after installLibrary)
// and brought back to the state its construction left before every input
// through its own calls: the bank it started with restored by setChunk, then
// the instrument's startOver (program 0, controller map as read, a new engine,
// the clock at 0, the MIDI controllers at rest), then the input's rate and
// block size. Building one per input cost most of an input: the engine's
// buffers, the library's path blocks, the loader thread, the files read and
// written. Whatever an input leaves is gone for the next: the fingerprint of
// what each input renders shows it (runInput).
class HostedPlugin {
public:
    static HostedPlugin& shared() {
        static HostedPlugin& plugin = *new HostedPlugin;
        return plugin;
    }

    // The next input starts here.
    void startInput(float sampleRate, VstInt32 blockSize) {
        dispatch(effMainsChanged, 0, 0);
        // A bank restored costs a staged copy of every word: most event inputs
        // change no record, and are spared it.
        if (std::memcmp(object().programs().data(), bank_.data(), bank_.size()) != 0)
            check(dispatch(effSetChunk, 0, static_cast<VstIntPtr>(bank_.size()), bank_.data()) ==
                      static_cast<VstIntPtr>(bank_.size()),
                  "the starting bank not taken back");
        object().startOver();
        dispatch(effSetSampleRate, 0, 0, nullptr, sampleRate);
        dispatch(effSetBlockSize, 0, blockSize);
        dispatch(effMainsChanged, 0, 1);
        fingerprint_ = 0xcbf29ce484222325ull;
    }

    // Every sample rendered since startInput, folded together: equal for two
    // runs of one input exactly when they rendered the same.
    uint64_t fingerprint() const { return fingerprint_; }

    HostedPlugin(const HostedPlugin&) = delete;
    HostedPlugin& operator=(const HostedPlugin&) = delete;

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f) {
        return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
    }
    void setParameter(VstInt32 index, float value) { effect_->setParameter(effect_, index, value); }
    float getParameter(VstInt32 index) { return effect_->getParameter(effect_, index); }

    // One block through processReplacing (or the accumulating process). The
    // host's buffers hold exactly `frames` floats; processReplacing must write
    // every one of them, so they start as a NaN that no rendering makes.
    void render(uint32_t frames, bool replacing = true) {
        static constexpr uint32_t kUnwritten = 0x7FA5A5A5u;
        const float start = replacing ? std::bit_cast<float>(kUnwritten) : 0.25f;
        std::unique_ptr<float[]> left(new float[frames]);
        std::unique_ptr<float[]> right(new float[frames]);
        for (uint32_t i = 0; i < frames; ++i) left[i] = right[i] = start;
        float* outputs[2] = {left.get(), right.get()};
        float* inputs[2] = {nullptr, nullptr};
        if (replacing)
            effect_->processReplacing(effect_, inputs, outputs, static_cast<VstInt32>(frames));
        else
            effect_->process(effect_, inputs, outputs, static_cast<VstInt32>(frames));
        lastBlockFinite_ = true;
        for (uint32_t i = 0; i < frames; ++i) {
            for (const float v : {left[i], right[i]}) {
                const uint32_t bits = std::bit_cast<uint32_t>(v);
                check(!replacing || bits != kUnwritten, "a frame of the block left unwritten");
                lastBlockFinite_ = lastBlockFinite_ && std::isfinite(v);
                fingerprint_ = (fingerprint_ ^ bits) * 0x100000001b3ull;
            }
        }
    }
    bool lastBlockFinite() const { return lastBlockFinite_; }
    // The object behind the descriptor, for what a host reaches only through the editor.
    SynthPlugin& object() { return plugin_->instrument(); }

    // One processEvents list, in a block the exact size of its entries, as
    // hosts allocate it.
    VstIntPtr sendEvents(const std::vector<VstEvent*>& events) {
        const std::size_t n = events.size();
        const std::size_t bytes = offsetof(VstEvents, events) + std::max<std::size_t>(n, 1) * sizeof(VstEvent*);
        std::unique_ptr<unsigned char[]> block(new unsigned char[bytes]);
        auto* list = reinterpret_cast<VstEvents*>(block.get());
        list->numEvents = static_cast<VstInt32>(n);
        list->reserved = 0;
        VstEvent** slots = reinterpret_cast<VstEvent**>(block.get() + offsetof(VstEvents, events));
        for (std::size_t i = 0; i < n; ++i) slots[i] = events[i];
        return dispatch(effProcessEvents, 0, 0, list);
    }

    // What a host reads for its displays and program lists; the texts must end
    // inside the bytes a host gives for them.
    void readTexts() {
        char text[256];
        for (VstInt32 i = -1; i <= kParamCount; ++i) {
            for (VstInt32 op : {effGetParamName, effGetParamLabel, effGetParamDisplay}) {
                std::memset(text, 0x55, sizeof text);
                text[0] = '\0';
                dispatch(op, i, 0, text);
                check(::strnlen(text, sizeof text) < 64, "parameter text runs on");
            }
        }
        std::memset(text, 0x55, sizeof text);
        dispatch(effGetProgramName, 0, 0, text);
        check(::strnlen(text, sizeof text) <= kProgramNameMax, "program name runs on");
        for (VstInt32 p : {-1, 0, 1, 255, 1023, 1024}) {
            std::memset(text, 0x55, sizeof text);
            text[0] = '\0';
            dispatch(effGetProgramNameIndexed, p, 0, text);
            check(::strnlen(text, sizeof text) <= kProgramNameMax, "indexed program name runs on");
        }
    }

private:
    // The object the entry makes. The editor exists too (its bitmaps are
    // decoded only at its first open, so it costs little).
    HostedPlugin() {
        plugin_ = new Vst2Plugin(fuzzHost);
        effect_ = plugin_->getAeffect();
        check(effect_ != nullptr && effect_->magic == kEffectMagic, "no descriptor");
        dispatch(effOpen);
        void* bank = nullptr;
        const VstIntPtr size = dispatch(effGetChunk, 0, 0, &bank);
        check(size > 0 && bank != nullptr, "no bank to start from");
        const auto* bytes = static_cast<const unsigned char*>(bank);
        bank_.assign(bytes, bytes + size);
    }

    Vst2Plugin* plugin_ = nullptr;
    AEffect* effect_ = nullptr;
    std::vector<unsigned char> bank_;  // the store as construction filled it
    bool lastBlockFinite_ = true;
    uint64_t fingerprint_ = 0;
};

// runInput (fuzz_support.h) for the shared instance.
template <typename Run>
int runInput(Run&& run) {
    return runInput(run, [] { return HostedPlugin::shared().fingerprint(); });
}

}  // namespace veltrane::fuzz
