#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "engine/engine_context.h"
#include "engine/param_index.h"
#include "library/program_record.h"
#include "platform/vst2/audio_effect_x.h"
#include "plugin/slice_stages.h"

namespace veltrane {

inline constexpr VstInt32 kUniqueId = fourCharCode('q', 'f', 'V', 'T');
inline constexpr const char* kProductName = "Veltrane";
inline constexpr const char* kVendorName = "Quillfen";
inline constexpr const char* kProductVersion = "1.5";
inline constexpr VstInt32 kVendorVersion = 15;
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
inline constexpr std::size_t kProgramNameBytes = kProgramNameMax + 1;  // 24, as in the record
inline constexpr std::size_t kEffectNameBytes = kVstMaxEffectNameLen;
inline constexpr std::size_t kVendorBytes = kVstMaxVendorStrLen;
inline constexpr std::size_t kProductBytes = kVstMaxProductStrLen;
inline constexpr std::size_t kPinLabelBytes = sizeof(VstPinProperties::label);
inline constexpr std::size_t kPinShortLabelBytes = sizeof(VstPinProperties::shortLabel);

// Markers of loadedSampleSet besides a set number.
inline constexpr int32_t kSampleSetLoading = -1;          // the editor loads a set on its own thread
inline constexpr int32_t kSampleSetReloadRequested = -2;  // the audio thread reloads after its countdown
// The selected set when Multisample names none (negative or not a number), kept
// apart from the two markers so that such a value never passes for one.
inline constexpr int32_t kNoSampleSet = -3;

inline constexpr uint32_t kMaxSliceFrames = 16384;  // the effects' cross-fade buffers hold this many

// Frames of one render slice at a sample rate: trunc(rate x 0.01f), the
// product taken in double as the original's x87 arithmetic did (440 at 44100 Hz,
// 479 at 48000 Hz), at most kMaxSliceFrames, 0 below 100 Hz and for a rate that
// is not a number.
uint32_t sliceLength(float sampleRate);

// The one plug-in object: parameters, programs, the block driver and the host
// boundary. Threads: the host's audio thread runs process, processReplacing and
// processEvents; parameter, program and editor calls come from other threads.
class SynthPlugin : public AudioEffectX {
public:
    explicit SynthPlugin(audioMasterCallback audioMaster);
    ~SynthPlugin() override;

    // Parameters. Any thread; values are stored with relaxed atomic stores and
    // the engine reads them at its next slice.
    void setParameter(VstInt32 index, float value) override;
    float getParameter(VstInt32 index) override;
    void getParameterLabel(VstInt32 index, char* label) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    void getParameterName(VstInt32 index, char* text) override;

    // Programs. setProgram runs on the host's program thread, on the audio
    // thread for MIDI program changes, and on the editor's thread.
    void setProgram(VstInt32 program) override;
    void applyProgram(VstInt32 program);
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) override;

    // The block driver. Audio thread.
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

    // The engine behind the block driver and the library's loader. Set before
    // audio runs; null leaves the step out.
    void setSliceStages(SliceStages* stages) { stages_ = stages; }
    void setSampleSetLoader(SampleSetLoader* loader) { loader_ = loader; }

    // Clears the engine's signal state now. Audio thread (the driver's own calls).
    void resetEngine();
    // Any thread: the audio thread resets the engine before its next block.
    void requestEngineReset() { engineResetPending_.store(true, std::memory_order_release); }

    // trunc(Multisample + 0.1), or kNoSampleSet when that names no set.
    int32_t selectedSampleSet() const;
    int32_t currentProgram() const;

    EngineContext ctx;

    // Members in the order the instrument's state was laid out.
    std::array<int32_t, kProgramParamCount> controllerMap{};  // MIDI controller -> parameter, -1 none
    std::array<ProgramRecord, kProgramCount> programs{};
    std::array<float, kProgramParamCount> liveParams{};  // what the engine reads
    float vu = 0.0f;                                     // reported and cleared by getVu; nothing sets it
    int32_t pedalUp = 1;
    int32_t learnController = -1;
    int32_t learnParameter = -1;
    int32_t maxVoices = 12;

    // The multisample hand-over. The audio thread writes a set number here when
    // it reloads; setProgram writes kSampleSetReloadRequested from any thread;
    // the editor writes kSampleSetLoading, loads on its thread, then the number.
    std::atomic<int32_t> loadedSampleSet{kSampleSetReloadRequested};
    std::atomic<int32_t> sampleSetLoadDelay{2};  // blocks processReplacing waits before a reload

    std::atomic<bool> editorOpen{false};  // set by the editor's open, cleared by its close
    int32_t currentGroup = 0;
    int32_t currentSlot = 0;

protected:
    // Selects the current program without going through the virtual table, so
    // a derived editor class is not involved (construction's last step).
    void selectInitialProgram() { SynthPlugin::setProgram(currentProgram()); }

private:
    void storeCurrentProgram(VstInt32 program);
    void fillDefaultPrograms();
    void applyPendingEngineReset();
    void reloadSampleSet(int32_t selected);
    void renderSlices(float* left, float* right, uint32_t frames);
    void runStages(float* left, float* right, uint32_t first, uint32_t count);

    SliceStages* stages_ = nullptr;
    SampleSetLoader* loader_ = nullptr;
    std::atomic<bool> engineResetPending_{false};
    bool firstSliceRendered_ = false;  // engine sample rate fixed from then on
};

}  // namespace veltrane
