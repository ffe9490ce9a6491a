#pragma once

#include <array>
#include <cstddef>
#include <memory>

#include "formats/vst2/vendor_requests.h"
#include "plugin/front_end.h"
#include "plugin/midi_message.h"
#include "plugin/synth_plugin.h"
#include "platform/vst2/audio_effect_x.h"

namespace veltrane {

class SynthEditor;

inline constexpr const char* kShortProductLabel = "Veltra";
inline constexpr int kOutputPinCount = 8;  // pins described, although two outputs are reported

// Bytes of the host buffers we write into (terminator included). Parameter
// names and labels get the 16 bytes that hosts have long given (DPF-built
// plug-ins write that much) rather than the 9 of the old 8-character contract,
// so "DecSHapeBtn" and "PatchName " reach the host whole; displays are 8
// characters; the rest are the interface's own limits.
inline constexpr std::size_t kParamNameBytes = 16;
inline constexpr std::size_t kParamLabelBytes = 16;
inline constexpr VstInt32 kParamDisplayChars = kVstMaxParamStrLen;
inline constexpr std::size_t kEffectNameBytes = kVstMaxEffectNameLen;
inline constexpr std::size_t kVendorBytes = kVstMaxVendorStrLen;
inline constexpr std::size_t kProductBytes = kVstMaxProductStrLen;
inline constexpr std::size_t kPinLabelBytes = sizeof(VstPinProperties::label);
inline constexpr std::size_t kPinShortLabelBytes = sizeof(VstPinProperties::shortLabel);

// Raised when the editor could not be allocated; never lowered, so the entry
// refuses every later instance in this process as well.
bool editorAllocationFailed();
void raiseEditorAllocationFailed();

// The VST 2 front end: the SDK base's virtual operations translated into the
// instrument's calls, and the instrument's requests into the host's callback.
// It holds the instrument and its editor; it computes no sound and opens no file.
// Threads: as the SDK base says; each call reaches the instrument on the host's
// thread, whose contract plugin/synth_plugin.h states.
class Vst2Plugin : public AudioEffectX, public FrontEnd {
public:
    explicit Vst2Plugin(audioMasterCallback audioMaster);
    // Closes the window first if the host left it open, and deletes the editor
    // while the instrument it shows still exists.
    ~Vst2Plugin() override;

    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;

    // Parameters in the host's 0..1 for the five choices (plugin/host_parameters.h).
    void setParameter(VstInt32 index, float value) override;
    float getParameter(VstInt32 index) override;
    void getParameterLabel(VstInt32 index, char* label) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    void getParameterName(VstInt32 index, char* text) override;

    void setProgram(VstInt32 program) override;
    VstInt32 getProgram() override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) override;

    VstInt32 getChunk(void** data, bool isPreset) override;
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset) override;

    void setSampleRate(float rate) override;
    VstInt32 processEvents(VstEvents* events) override;
    void process(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;

    float getVu() override;
    void suspend() override;
    void resume() override;
    bool getOutputProperties(VstInt32 index, VstPinProperties* properties) override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    VstInt32 getVendorVersion() override;
    VstInt32 canDo(char* text) override;

    SynthPlugin& instrument() { return *instrument_; }
    SynthEditor* synthEditor() const { return synthEditor_; }

private:
    // FrontEnd: the instrument's requests.
    bool rendersOffline() override;
    void parameterAutomated(int index, float hostValue) override;
    void wantMidi() override;

    bool writeSnapshot(const void* path);
    VstIntPtr libraryNotice(void* buffer);

    std::unique_ptr<SynthPlugin> instrument_;
    SynthEditor* synthEditor_ = nullptr;      // owned by the AEffGUIEditor the base holds as `editor`
    std::array<MidiMessage, 64> messages_{};  // one stretch of a host's event list
};

}  // namespace veltrane
