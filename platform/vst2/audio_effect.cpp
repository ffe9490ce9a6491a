/*
 * Connects the C descriptor a VST 2 host holds with the C++ object behind it. The constructor
 * fills the descriptor with static entry points and stores the object's address there; each entry
 * point recovers the object, calls the matching virtual method and stops exceptions. Opcodes are
 * sorted out by dispatcher, while audio blocks and parameter access have entry points of their
 * own. Calls in the other direction go through callHost. Sample rate and program number are shared
 * between threads and so go through relaxed atomics.
 */
#include "platform/vst2/audio_effect.h"

#include <utility>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace veltrane {

namespace {
AudioEffect* instanceOf(AEffect* e) { return e ? static_cast<AudioEffect*>(e->object) : nullptr; }
}  // namespace

AudioEffect::AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams)
    : audioMaster(audioMaster), numPrograms(numPrograms), numParams(numParams) {
    // Has to come first: it zeroes the fields not assigned below, such as initialDelay, and would
    // wipe the entry points if it ran later.
    std::memset(&cEffect, 0, sizeof(cEffect));
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatchEffectClass;
    cEffect.process = processClass;
    cEffect.setParameter = setParameterClass;
    cEffect.getParameter = getParameterClass;
    cEffect.numPrograms = numPrograms;
    cEffect.numParams = numParams;
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.flags = effFlagsCanReplacing;
    cEffect.ioRatio = 1.0f;
    // instanceOf reads this pointer back on each host call; the entry points do nothing when it is
    // null.
    cEffect.object = this;
    cEffect.uniqueID = kDefaultUniqueId;
    cEffect.version = 1;
    cEffect.processReplacing = processReplacingClass;
    // Filled in although the flags above announce only single precision; a subclass that overrides
    // the double version raises its flag with canDoubleReplacing(true).
    cEffect.processDoubleReplacing = processDoubleReplacingClass;
}

AudioEffect::~AudioEffect() {
    // The derived part of the plug-in is already destroyed here, so an editor's destructor that
    // calls virtual methods on the effect reaches only the base versions.
    delete editor;
    editor = nullptr;
}

// From here on the destructor deletes newEditor, so it must come from new and must not be deleted
// elsewhere while attached.
void AudioEffect::setEditor(AEffEditor* newEditor) {
    editor = newEditor;
    setFlag(effFlagsHasEditor, newEditor != nullptr);
}

void AudioEffect::setFlag(VstInt32 flag, bool state) {
    if (state)
        cEffect.flags |= flag;
    else
        cEffect.flags &= ~flag;
}

void AudioEffect::setSampleRate(float rate) {
    // Relaxed order is enough for a lone value: a reader gets the old rate or the new one, but may
    // not infer from it that other writes are visible.
    std::atomic_ref<float>(sampleRate).store(rate, std::memory_order_relaxed);
}

float AudioEffect::getSampleRate() const {
    // atomic_ref needs a non-const object, hence the cast; the load itself changes nothing.
    return std::atomic_ref<float>(const_cast<float&>(sampleRate)).load(std::memory_order_relaxed);
}

void AudioEffect::setBlockSize(VstInt32 size) { blockSize = size; }

void AudioEffect::setProgram(VstInt32 program) {
    std::atomic_ref<VstInt32>(curProgram).store(program, std::memory_order_relaxed);
}

VstInt32 AudioEffect::getProgram() { return std::atomic_ref<VstInt32>(curProgram).load(std::memory_order_relaxed); }

VstIntPtr AudioEffect::callHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    // Answers 0 without a host callback, so the methods built on it need no check of their own.
    return audioMaster ? audioMaster(&cEffect, opcode, index, value, ptr, opt) : 0;
}

void AudioEffect::setParameterAutomated(VstInt32 index, float value) {
    // Stored before the host is told, so an override already holds the new value if the host reads
    // it back from within the callback.
    setParameter(index, value);
    callHost(audioMasterAutomate, index, 0, nullptr, value);
}

VstInt32 AudioEffect::getMasterVersion() {
    if (!audioMaster) return 1;
    const VstIntPtr v = callHost(audioMasterVersion);
    // An answer of 0 is treated like a missing host and becomes 1.
    return v == 0 ? 1 : static_cast<VstInt32>(v);
}

VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
        case effOpen: open(); return 0;
        case effClose:
            // close() runs while the object is still whole. The delete also frees the descriptor,
            // which is a member, so neither this method nor its callers may touch the object
            // afterwards.
            close();
            delete this;
            return 1;
        case effSetProgram:
            // Checked at full pointer width before the cast, so a large value cannot be cut down
            // to a valid number. With 128 programs, 0 to 127 are taken and 128 is ignored.
            if (value >= 0 && value < numPrograms) setProgram(static_cast<VstInt32>(value));
            return 0;
        case effGetProgram: return getProgram();
        case effSetProgramName:
            if (text) setProgramName(text);
            return 0;
        case effGetProgramName:
            if (text) getProgramName(text);
            return 0;
        case effGetParamLabel:
            if (text) getParameterLabel(index, text);
            return 0;
        case effGetParamDisplay:
            if (text) getParameterDisplay(index, text);
            return 0;
        case effGetParamName:
            if (text) getParameterName(index, text);
            return 0;
        // Scales to an integer and truncates: a level of 0.5 gives 16383.
        case effGetVu: return static_cast<VstIntPtr>(getVu() * 32767.0f);
        case effSetSampleRate: setSampleRate(opt); return 0;
        case effSetBlockSize: setBlockSize(static_cast<VstInt32>(value)); return 0;
        case effMainsChanged:
            if (value == 0)
                suspend();
            else
                resume();
            return 0;
        case effEditGetRect:
            if (editor && ptr) return editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
            return 0;
        case effEditOpen: return editor && editor->open(ptr) ? 1 : 0;
        case effEditClose:
            if (editor) editor->close();
            return 0;
        case effEditIdle:
            if (editor) editor->idle();
            return 0;
        case effIdentify: return kEffectIdentify;
        case effGetChunk:
            if (!ptr) return 0;
            return getChunk(static_cast<void**>(ptr), index != 0);
        case effSetChunk:
            // Sizes beyond a VstInt32 are refused before the cast would cut them: with 64-bit
            // values, 2^32 + 16 would arrive as 16.
            if (!ptr || value < 0 || std::cmp_greater(value, INT32_MAX)) return 0;
            return setChunk(ptr, static_cast<VstInt32>(value), index != 0);
        default: return 0;
    }
}

// Hosts call these with the descriptor we handed out; an exception must never
// unwind into a host, which is C code as far as we know.
VstIntPtr VSTCALLBACK AudioEffect::dispatchEffectClass(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                                       void* ptr, float opt) {
    AudioEffect* self = instanceOf(e);
    if (!self) return 0;
    try {
        // After effClose self is already deleted when this returns, so nothing behind it may use
        // self.
        return self->dispatcher(opcode, index, value, ptr, opt);
    } catch (...) {
        // The same answer as for an unhandled opcode, so the host cannot tell a failed call from
        // an unsupported one.
        return 0;
    }
}

void VSTCALLBACK AudioEffect::processClass(AEffect* e, float** inputs, float** outputs, VstInt32 frames) {
    AudioEffect* self = instanceOf(e);
    if (!self) return;
    // A throw ends the block where it stood; samples already written to outputs stay there.
    try {
        self->process(inputs, outputs, frames);
    } catch (...) {
    }
}

void VSTCALLBACK AudioEffect::processReplacingClass(AEffect* e, float** inputs, float** outputs, VstInt32 frames) {
    AudioEffect* self = instanceOf(e);
    if (!self) return;
    try {
        self->processReplacing(inputs, outputs, frames);
    } catch (...) {
    }
}

void VSTCALLBACK AudioEffect::processDoubleReplacingClass(AEffect* e, double** inputs, double** outputs,
                                                          VstInt32 frames) {
    AudioEffect* self = instanceOf(e);
    if (!self) return;
    try {
        self->processDoubleReplacing(inputs, outputs, frames);
    } catch (...) {
    }
}

void VSTCALLBACK AudioEffect::setParameterClass(AEffect* e, VstInt32 index, float value) {
    AudioEffect* self = instanceOf(e);
    if (!self) return;
    try {
        self->setParameter(index, value);
    } catch (...) {
    }
}

float VSTCALLBACK AudioEffect::getParameterClass(AEffect* e, VstInt32 index) {
    AudioEffect* self = instanceOf(e);
    if (!self) return 0.0f;
    try {
        return self->getParameter(index);
    } catch (...) {
        return 0.0f;
    }
}

void AudioEffect::float2string(float value, char* text, VstInt32 maxLen) {
    constexpr int kWidth = 8;
    const double v = value;
    // These limits hold sign, integer digits and point to nine characters at most, as in
    // "99999999." or "-9999999.", and keep the conversion to uint64_t in range.
    if (!text || maxLen < 0 || !std::isfinite(v) || v >= 1e8 || v <= -1e7) return;

    char digits[24];
    int n = 0;
    double magnitude = v;
    if (v < 0) {
        digits[n++] = '-';
        magnitude = -v;
    }
    const auto whole = static_cast<uint64_t>(magnitude);
    char reversed[20];
    int w = 0;
    uint64_t rest = whole;
    // Digits come out lowest first and are turned round below. The body runs at least once, so 0.5
    // still gets its leading 0.
    do {
        reversed[w++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest > 0);
    while (w > 0) digits[n++] = reversed[--w];
    digits[n++] = '.';

    // Fraction digits by truncation of the float's exact value.
    const double fraction = magnitude - static_cast<double>(whole);
    // What the integer part leaves of the eight characters: -12.25 has used four for "-12.", so
    // four remain, the fraction scales to 2500 and the text is "-12.2500".
    const int fractionDigits = kWidth - n > 0 ? kWidth - n : 0;
    double scaled = fraction;
    for (int i = 0; i < fractionDigits; ++i) scaled *= 10.0;
    auto fractionValue = static_cast<uint64_t>(scaled);
    // Filled from the right over a fixed count, so leading zeros survive: 1.0625 scales to 62500
    // and is written as 062500, giving "1.062500".
    for (int i = fractionDigits - 1; i >= 0; --i) {
        digits[n + i] = static_cast<char>('0' + fractionValue % 10);
        fractionValue /= 10;
    }
    n += fractionDigits;

    // Nine characters ("12345678.") keep their last eight: hosts have always shown
    // these texts that way, and a wider field would not fit their eight-byte slot.
    const char* start = n > kWidth ? digits + (n - kWidth) : digits;
    int length = n > kWidth ? kWidth : n;
    if (length > maxLen) length = maxLen;
    std::memcpy(text, start, static_cast<std::size_t>(length));
    // The zero comes on top of maxLen, so text needs maxLen + 1 bytes, or nine once maxLen is 8 or
    // more.
    text[length] = '\0';
}

}  // namespace veltrane
