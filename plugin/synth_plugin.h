#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "engine/engine_context.h"
#include "engine/param_index.h"
#include "library/program_record.h"
#include "library/program_store_host.h"
#include "platform/vst2/audio_effect_x.h"
#include "plugin/slice_stages.h"

namespace veltrane {

class Engine;
class SampleLibrary;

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

// MIDI controllers the map has entries for; only 0..31 are ever looked up.
inline constexpr int kControllerCount = kProgramParamCount;
inline constexpr int32_t kNoController = -1;
inline constexpr int32_t kNoParameter = -1;

// Frames of one render slice at a sample rate: trunc(rate x 0.01f), the
// product taken in double so that 48000 Hz gives 479 frames on every build
// (the float 0.01f is a little below 0.01), 440 at 44100 Hz, at most
// kMaxSliceFrames, 0 below 100 Hz and for a rate that is not a number.
uint32_t sliceLength(float sampleRate);

// True for a controller-map entry that drives a parameter: 0..44 except Learn
// and Update.
inline bool usableMapEntry(int32_t parameter) {
    return parameter >= 0 && parameter < kProgramParamCount && parameter != kLearn && parameter != kUpdate;
}

// The one plug-in object: parameters, programs, the engine, the multisample
// library, MIDI input and the host boundary. It is also the program store the
// library's file, chunk and soundpack operations work on.
// Threads: the host's audio thread runs process, processReplacing and
// processEvents; parameter, program, chunk and editor calls come from other threads.
class SynthPlugin : public AudioEffectX, public ProgramStoreHost {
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

    // Chunks, on whichever thread the host uses (never the audio thread). The
    // bank is 1024 records, a program its one record, byte for byte. getChunk's
    // pointer stays valid until the next getChunk or the plug-in's end.
    VstInt32 getChunk(void** data, bool isPreset) override;
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset) override;

    // The block driver. Audio thread.
    void process(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;

    // MIDI input. Audio thread, before the block the events belong to; answers 1.
    VstInt32 processEvents(VstEvents* events) override;
    // The note operations, on the engine's voice table. Audio thread.
    // Both act on the frame deltaFrames of the coming block.
    void noteOn(int note, int velocity, VstInt32 deltaFrames);
    void noteOff(int note, VstInt32 deltaFrames);
    void releaseAllNotes();
    // Any thread: every voice ends at the audio thread's next voice stage.
    void allNotesOff();
    // Bank select and program change: group 0..15 and slot 0..63 (larger numbers
    // wrap), -1 keeps the last one; selects group x 64 + slot. Audio thread.
    void selectProgramByMidi(int32_t group, int32_t slot);
    // A controller below 32 with its value / 127: MIDI learn's capture, the
    // modulation wheel (1), or the parameter the controller map names. Audio thread.
    void controllerToParameter(int32_t controller, float value);
    // Learn's other half: the parameter touched. Audio thread, or the editor's
    // thread for every parameter it hears of while its window is open.
    void learnAssign(int32_t parameter);
    int32_t controllerMapEntry(int32_t controller) const;  // kNoParameter outside 0..44

    float getVu() override;
    void suspend() override;
    void resume() override;
    bool getOutputProperties(VstInt32 index, VstPinProperties* properties) override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    VstInt32 getVendorVersion() override;
    VstInt32 canDo(char* text) override;

    // The program store as the library's operations see it. programs() is the
    // live store: a writer on another thread than the audio thread goes through
    // StagedStore (plugin/staged_store.h), which writes it word by word.
    std::span<ProgramRecord, kProgramCount> programs() override;
    int curProgram() const override { return currentProgram(); }
    std::string installFolder() override;  // read afresh; not for the audio thread
    std::optional<std::string> runFileSelector(FileDialog dialog) override;  // editor's thread
    std::string setDisplayName(int set) override;
    // Why the instrument is silent when its installation folder holds no sound
    // library; empty text when it holds one. Fixed at construction; any thread.
    const std::string& libraryNoticeText() const { return libraryNotice_; }

    // The stages the block driver runs and the loader it calls for a reload;
    // both start as this plug-in's engine and multisample library. Tests put
    // their own in; set before audio runs, null leaves the step out.
    void setSliceStages(SliceStages* stages) { stages_ = stages; }
    void setSampleSetLoader(SampleSetLoader* loader) { loader_ = loader; }
    Engine& engine() { return *engine_; }
    SampleLibrary& sampleLibrary() { return *library_; }

    // Clears the engine's signal state now. Audio thread (the driver's own calls).
    void resetEngine();
    // Any thread: the audio thread resets the engine before its next block.
    void requestEngineReset() { engineResetPending_.store(true, std::memory_order_release); }

    // For a thread that is about to replace the zones: after it has stored
    // kSampleSetLoading, waits until no audio call that may have missed that
    // store is still running. Audio calls that begin later see the marker and read
    // no zone. Never on the audio thread.
    void waitForAudioOutsideBlock() const;

    // trunc(Multisample + 0.1), or kNoSampleSet when that names no set.
    int32_t selectedSampleSet() const;
    int32_t currentProgram() const;

    // Copies the whole store out of or into `records` (1024 of them), a
    // parameter at a time with atomic accesses, so the audio thread may go on
    // reading the current record. Not the audio thread.
    void copyStoreTo(ProgramRecord* records) const;
    void copyStoreFrom(const ProgramRecord* records);

    EngineContext ctx;

    // Members in the order the instrument's state was laid out.
    // MIDI controller -> parameter, kNoParameter for none; read by the audio
    // thread and written by learnAssign on either thread, so accessed atomically.
    std::array<int32_t, kControllerCount> controllerMap{};
    std::array<float, kProgramParamCount> liveParams{};  // what the engine reads
    float vu = 0.0f;                                     // reported and cleared by getVu; nothing sets it
    int32_t pedalUp = 1;                                 // audio thread
    int32_t learnController = kNoController;             // atomic access: audio and editor threads
    int32_t learnParameter = kNoParameter;               // atomic access: audio and editor threads
    int32_t maxVoices = 12;                              // compared unsigned: a negative limit is none

    // The multisample hand-over. The audio thread writes a set number here when
    // it reloads; setProgram writes kSampleSetReloadRequested from any thread,
    // except over kSampleSetLoading, whose writer's load it then follows; the
    // editor writes kSampleSetLoading, calls waitForAudioOutsideBlock, loads on
    // its thread, then writes the number.
    std::atomic<int32_t> loadedSampleSet{kSampleSetReloadRequested};
    std::atomic<int32_t> sampleSetLoadDelay{2};  // blocks processReplacing waits before a reload

    std::atomic<bool> editorOpen{false};  // set by the editor's open, cleared by its close
    int32_t currentGroup = 0;             // audio thread (MIDI)
    int32_t currentSlot = 0;

protected:
    // Selects the current program without going through the virtual table, so
    // a derived editor class is not involved (construction's last step).
    void selectInitialProgram() { SynthPlugin::setProgram(currentProgram()); }

private:
    friend class AudioCallScope;

    std::string libraryNotice_;

    void storeCurrentProgram(VstInt32 program);
    void requestSampleSetReload();
    int32_t takeReloadAfterLoading(int32_t loaded);
    void fillDefaultPrograms();
    void applyPendingEngineReset();
    void reloadSampleSet(int32_t selected);
    void renderSlices(float* left, float* right, uint32_t frames);
    void runStages(float* left, float* right, uint32_t first, uint32_t count);
    void handleMidi(const unsigned char* bytes, VstInt32 deltaFrames);
    void endNotesNow();

    std::array<ProgramRecord, kProgramCount> programRecords_{};

    // The engine and the library with the two seams over them; built by the
    // constructor in the instrument's order, released by the destructor.
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<SampleLibrary> library_;
    std::unique_ptr<SliceStages> engineStages_;
    std::unique_ptr<SampleSetLoader> libraryLoader_;
    SliceStages* stages_ = nullptr;
    SampleSetLoader* loader_ = nullptr;

    // What getChunk last handed the host.
    std::unique_ptr<ProgramRecord[]> chunkImage_;

    std::atomic<bool> engineResetPending_{false};
    // A program selection that met another thread's load: the reload it asked
    // for is requested once that load has stored its number.
    std::atomic<bool> reloadAfterLoading_{false};
    bool firstSliceRendered_ = false;  // engine sample rate fixed from then on

    // Audio calls in progress and ended, for waitForAudioOutsideBlock.
    std::atomic<uint32_t> audioCallsInside_{0};
    std::atomic<uint32_t> audioCallsEnded_{0};
};

// Marks an audio call (processEvents, process, processReplacing) as running.
class AudioCallScope {
public:
    explicit AudioCallScope(SynthPlugin& plugin) : plugin_(plugin) { plugin_.audioCallsInside_.fetch_add(1); }
    ~AudioCallScope() {
        plugin_.audioCallsEnded_.fetch_add(1);
        plugin_.audioCallsInside_.fetch_sub(1);
    }
    AudioCallScope(const AudioCallScope&) = delete;
    AudioCallScope& operator=(const AudioCallScope&) = delete;

private:
    SynthPlugin& plugin_;
};

}  // namespace veltrane
