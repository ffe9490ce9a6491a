/*
 * Turns the VST 2 host's calls into calls on one SynthPlugin, converting parameter values, text
 * and MIDI events on the way. The constructor describes the plug-in to the host, then makes the
 * instrument, the panel and the panel's wrapper in that order, as each is built from the one
 * before. A failure to make the panel raises a flag instead of an exception, and createInstance
 * reads it to refuse the instance. The other way round, rendersOffline, parameterAutomated and
 * wantMidi carry the instrument's requests to the host.
 */
#include "formats/vst2/vst2_plugin.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "editor/panel_snapshot.h"
#include "editor/synth_editor.h"
#include "formats/vst2/aeff_gui_editor.h"
#include "platform/vst2/host_text.h"
#include "plugin/host_parameters.h"
#include "plugin/parameter_table.h"

namespace veltrane {

namespace {

// Shared by all instances and never lowered: after one failure createInstance turns down later
// instances too.
std::atomic<bool> gEditorAllocationFailed{false};

constexpr std::size_t kSnapshotPathMax = 4095;

// A negative frame count from a host means nothing to render.
uint32_t frameCount(VstInt32 sampleFrames) { return sampleFrames > 0 ? static_cast<uint32_t>(sampleFrames) : 0; }

bool haveStereoOutputs(float** outputs) { return outputs && outputs[0] && outputs[1]; }

bool isProgram(VstInt32 program) { return program >= 0 && program < kProgramCount; }

}  // namespace

bool editorAllocationFailed() { return gEditorAllocationFailed.load(); }
void raiseEditorAllocationFailed() { gEditorAllocationFailed.store(true); }

Vst2Plugin::Vst2Plugin(audioMasterCallback audioMaster) : AudioEffectX(audioMaster, kProgramCount, kParamCount) {
    setNumInputs(0);
    setNumOutputs(2);
    canProcessReplacing(true);
    canMono(true);
    isSynth(true);
    setUniqueID(kUniqueId);
    programsAreChunks(true);

    instrument_ = std::make_unique<SynthPlugin>(this);
    // Gives the instrument the base class's rate now, so that it has one before the host sets its
    // own.
    instrument_->setSampleRate(getSampleRate());
    try {
        // nothrow covers only the memory of the object itself. What its constructor throws still
        // arrives as an exception, so both the null test and the catch are needed.
        synthEditor_ = new (std::nothrow) SynthEditor(*instrument_);
    } catch (...) {
        synthEditor_ = nullptr;  // a failed allocation inside its constructor
    }
    if (synthEditor_) {
        // synthEditor_ stays a plain pointer for use. Ownership goes through `owned` to the
        // wrapper, which the destructor deletes as `editor`.
        std::unique_ptr<kit::FrameEditor> owned(synthEditor_);
        try {
            new AEffGUIEditor(this, std::move(owned));  // attaches itself as `editor`
        } catch (...) {
            synthEditor_ = nullptr;  // `owned` deleted it
        }
    }
    // The object is still complete without a panel, so createInstance can delete it in the normal
    // way.
    if (!synthEditor_) {
        setEditor(nullptr);
        raiseEditorAllocationFailed();
        return;
    }
    // Attached last, so the instrument never sees a half-made panel.
    instrument_->attachView(synthEditor_);
}

Vst2Plugin::~Vst2Plugin() {
    // The order matters: the window closes while everything is alive, the instrument then lets go
    // of the panel, and only after that is the panel deleted through its wrapper. instrument_ is a
    // member and so outlives this body, which keeps the reference given to the editor valid.
    if (synthEditor_ && synthEditor_->isOpen()) synthEditor_->close();
    instrument_->attachView(nullptr);
    delete editor;
    // Cleared so that the base class destructors, which run next, do not find a deleted editor.
    setEditor(nullptr);
    synthEditor_ = nullptr;
}

// Only the exact pair of index and value is taken as one of our own requests; other vendor calls
// go on to the base class.
VstIntPtr Vst2Plugin::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    if (opcode == effVendorSpecific && index == kSnapshotVendorIndex && value == kSnapshotVendorValue)
        return writeSnapshot(ptr) ? 1 : 0;
    if (opcode == effVendorSpecific && index == kSnapshotVendorIndex && value == kLibraryNoticeVendorValue)
        return libraryNotice(ptr);
    return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
}

bool Vst2Plugin::writeSnapshot(const void* path) {
    if (!path || !synthEditor_) return false;
    const std::string_view text = readHostText(static_cast<const char*>(path), kSnapshotPathMax);
    if (text.empty()) return false;
    return writePanelSnapshot(*synthEditor_, std::string(text));
}

VstIntPtr Vst2Plugin::libraryNotice(void* buffer) {
    const std::string notice = instrument_->libraryNotice();
    if (!buffer || notice.empty()) return 0;
    // One byte is kept for the terminator: a notice of 9000 bytes is cut to 8191, with the zero at
    // offset 8191.
    const std::size_t length = std::min(notice.size(), kLibraryNoticeBytes - 1);
    std::memcpy(buffer, notice.data(), length);
    static_cast<char*>(buffer)[length] = '\0';
    return 1;
}

// The host's value is converted on the way in and converted back in getParameter, so the two must
// be changed together.
void Vst2Plugin::setParameter(VstInt32 index, float value) {
    instrument_->setParameter(index, instrumentParameterValue(index, value));
}

float Vst2Plugin::getParameter(VstInt32 index) { return hostParameterValue(index, instrument_->getParameter(index)); }

void Vst2Plugin::getParameterName(VstInt32 index, char* text) {
    if (index < 0 || index >= kParamCount) return;
    copyHostText(text, kParameterTable[static_cast<std::size_t>(index)].name, kParamNameBytes);
}

void Vst2Plugin::getParameterLabel(VstInt32 index, char* label) {
    if (index < 0) return;
    // An index past the table gets the default label, whereas getParameterName leaves the host's
    // buffer untouched.
    const char* text =
        index < kParamCount ? kParameterTable[static_cast<std::size_t>(index)].label : kDefaultParameterLabel;
    copyHostText(label, text, kParamLabelBytes);
}

void Vst2Plugin::getParameterDisplay(VstInt32 index, char* text) {
    if (index < 0 || index >= kProgramParamCount) return;
    // Parameters with named choices show the choice. The others show the instrument's own value,
    // not the converted one that getParameter hands to the host.
    if (const auto choice = instrument_->choiceText(index)) {
        copyHostText(text, *choice, static_cast<std::size_t>(kParamDisplayChars) + 1);
        return;
    }
    float2string(instrument_->getParameter(index), text, kParamDisplayChars);
}

void Vst2Plugin::setProgram(VstInt32 program) { instrument_->setProgram(program); }

VstInt32 Vst2Plugin::getProgram() { return instrument_->currentProgram(); }

void Vst2Plugin::setProgramName(char* name) { instrument_->renameProgram(readHostText(name, kProgramNameMax)); }

void Vst2Plugin::getProgramName(char* name) {
    copyHostText(name, instrument_->programName(instrument_->currentProgram()), kProgramNameBytes);
}

bool Vst2Plugin::getProgramNameIndexed(VstInt32 /*category*/, VstInt32 index, char* text) {
    if (!isProgram(index)) return false;
    copyHostText(text, instrument_->programName(index), kProgramNameBytes);
    return true;
}

VstInt32 Vst2Plugin::getChunk(void** data, bool isPreset) {
    if (data == nullptr) return 0;
    // The span owns nothing: the host reads straight from memory held on the instrument's side,
    // which must stay valid after this call returns.
    const std::span<const uint8_t> state = instrument_->getState(isPreset);
    *data = const_cast<uint8_t*>(state.data());
    return static_cast<VstInt32>(state.size());
}

VstInt32 Vst2Plugin::setChunk(void* data, VstInt32 byteSize, bool isPreset) {
    return instrument_->setState(data, byteSize, isPreset);
}

void Vst2Plugin::setSampleRate(float rate) {
    // The base class keeps its own copy, the one getSampleRate answers from, so both have to be
    // told.
    AudioEffectX::setSampleRate(rate);
    instrument_->setSampleRate(rate);
}

VstInt32 Vst2Plugin::processEvents(VstEvents* events) {
    if (events == nullptr) {
        // An empty list is still delivered, so each call reaches the instrument at least once.
        instrument_->receiveMidi({});
        return 1;
    }
    // The host allocates as many slots as it has events; the declared two are a
    // placeholder, so the list is walked through a pointer.
    VstEvent* const* list = events->events;
    // Events are gathered in messages_ and handed over whenever it is full. If it held 4, nine
    // MIDI events would go out as 4, 4 and 1, eight as 4 and 4 with no empty list after them, and
    // none at all as a single empty list.
    std::size_t count = 0;
    bool sent = false;
    for (VstInt32 i = 0; i < events->numEvents; ++i) {
        const VstEvent* event = list[i];
        if (event == nullptr || event->type != kVstMidiType) continue;
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
        // midiData is plain char, which may be signed: a status byte of 0x90 must read as 144, not
        // -112.
        const auto* bytes = reinterpret_cast<const unsigned char*>(midi->midiData);
        // An event before the block acts on its first frame.
        const auto frame = static_cast<uint32_t>(std::max<VstInt32>(midi->deltaFrames, 0));
        messages_[count++] = {bytes[0], bytes[1], bytes[2], frame};
        if (count == messages_.size()) {
            instrument_->receiveMidi(messages_);
            count = 0;
            sent = true;
        }
    }
    // Sends the remainder, or the empty list when nothing has gone out yet.
    if (count > 0 || !sent) instrument_->receiveMidi(std::span<const MidiMessage>(messages_.data(), count));
    return 1;
}

// The older VST 2 call, which mixes into what the buffers already hold; processReplacing
// overwrites them. Both leave the buffers alone unless the two channels are there.
void Vst2Plugin::process(float** /*inputs*/, float** outputs, VstInt32 sampleFrames) {
    if (haveStereoOutputs(outputs)) instrument_->renderAdding(outputs[0], outputs[1], frameCount(sampleFrames));
}

void Vst2Plugin::processReplacing(float** /*inputs*/, float** outputs, VstInt32 sampleFrames) {
    if (haveStereoOutputs(outputs)) instrument_->render(outputs[0], outputs[1], frameCount(sampleFrames));
}

float Vst2Plugin::getVu() { return instrument_->takeVu(); }

void Vst2Plugin::suspend() { instrument_->suspend(); }

void Vst2Plugin::resume() { instrument_->resume(); }

bool Vst2Plugin::getOutputProperties(VstInt32 index, VstPinProperties* properties) {
    if (index < 0 || index >= kOutputPinCount) return false;
    properties->flags = kVstPinIsActive | kVstPinIsStereo;
    char text[kPinLabelBytes];
    // Pins are numbered from 0 by the host and from 1 in the label.
    std::snprintf(text, sizeof text, "%s %d", kProductName, index + 1);
    copyHostText(properties->label, text, kPinLabelBytes);
    // "Veltra 1" is eight characters and the field eight bytes: the blank goes,
    // so the pin number and the terminator both fit.
    std::snprintf(text, sizeof text, "%s%d", kShortProductLabel, index + 1);
    copyHostText(properties->shortLabel, text, kPinShortLabelBytes);
    return true;
}

bool Vst2Plugin::getEffectName(char* name) {
    copyHostText(name, kProductName, kEffectNameBytes);
    return true;
}

bool Vst2Plugin::getVendorString(char* text) {
    copyHostText(text, kVendorName, kVendorBytes);
    return true;
}

bool Vst2Plugin::getProductString(char* text) {
    char product[kProductBytes];
    std::snprintf(product, sizeof product, "%s %s", kProductName, kProductVersion);
    copyHostText(text, product, kProductBytes);
    return true;
}

VstInt32 Vst2Plugin::getVendorVersion() { return kVendorVersion; }

VstInt32 Vst2Plugin::canDo(char* text) {
    // Capability names are short; a host's text is read no further than this.
    const std::string_view what = readHostText(text, 64);
    if (what == "receiveVstEvents" || what == "receiveVstMidiEvent") return 1;
    // In VST 2 a -1 is a definite no, where 0 would mean "don't know".
    return -1;
}

// Asked anew on each call, as a host may switch between live playing and export.
bool Vst2Plugin::rendersOffline() { return callHost(audioMasterGetCurrentProcessLevel) == kVstProcessLevelOffline; }

// The value must already be on the host's scale, since it is sent without conversion.
void Vst2Plugin::parameterAutomated(int index, float hostValue) {
    callHost(audioMasterAutomate, index, 0, nullptr, hostValue);
}

void Vst2Plugin::wantMidi() { wantEvents(1); }

}  // namespace veltrane
