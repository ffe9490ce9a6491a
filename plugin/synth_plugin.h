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
#include "engine/slice_stages.h"
#include "library/program_record.h"
#include "library/program_store_host.h"
#include "plugin/editor_host.h"
#include "plugin/midi_message.h"
#include "plugin/set_loader.h"

namespace veltrane {

class Engine;
class SampleLibrary;
class SampleSetLoaderThread;
class FrontEnd;
class InstrumentView;
struct SynthPluginInternals;

inline constexpr const char* kProductName = "Veltrane";
inline constexpr const char* kVendorName = "Quillfen";
inline constexpr const char* kProductVersion = "1.5";
inline constexpr int32_t kVendorVersion = 15;

// A program name as the record holds it: at most 23 characters and a zero.
inline constexpr std::size_t kProgramNameBytes = kProgramNameMax + 1;

// Markers of loadedSampleSet besides a set number.
inline constexpr int32_t kSampleSetLoading = -1;          // another thread loads a set
inline constexpr int32_t kSampleSetReloadRequested = -2;  // the audio thread reloads after its countdown
// The selected set when Multisample names none (negative or not a number), kept
// apart from the two markers so that such a value never passes for one.
inline constexpr int32_t kNoSampleSet = -3;

// The rate an instance is built for: its delay lines keep this size whatever
// rate the front end sets later.
inline constexpr float kConstructionRate = 44100.0f;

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

// The instrument, with no plug-in format in it: parameters, programs, the
// engine, the multisample library, MIDI as plain timed messages and the state
// as bytes. A front end (formats/vst2, a standalone program) translates its
// host's calls into these. It is also the program store the library's file,
// chunk and soundpack operations work on, and the editor's way in (EditorHost).
// Each call says which thread may make it: audio (the host's audio thread),
// user interface (the editor's thread), or any. The parameters' names and labels
// are the rows of kParameterTable (plugin/parameter_table.h), their ranges as a
// host sees them in plugin/host_parameters.h.
class SynthPlugin : public ProgramStoreHost, public EditorHost {
public:
    // Reads the installation folder and its settings (controller map, voice
    // limit, catalogue, soundpacks) and selects program 0. The front end, when
    // there is one, outlives the instrument. User interface thread.
    explicit SynthPlugin(FrontEnd* frontEnd = nullptr);
    // Writes the controller map back. Not while any other call runs.
    ~SynthPlugin() override;

    // Back to the state construction left, for whoever runs one instance for
    // many independent renders (a fuzz target, a batch renderer): program 0
    // selected and applied, the controller map as read, no learn capture, a new
    // engine sized as at construction, the clock at 0, the MIDI controllers at
    // rest, the sample rate read again at the next slice and the set reloaded.
    // The installation folder is not read again, the loader thread keeps
    // running, and the store is the caller's: restore it (setState with a bank
    // kept from before) first. Not while audio runs or the editor is open.
    void startOver();
    SynthPlugin(const SynthPlugin&) = delete;
    SynthPlugin& operator=(const SynthPlugin&) = delete;

    // The editor told of parameter and program changes; null for none. Not
    // while audio runs or the editor is open.
    void attachView(InstrumentView* view) { view_ = view; }

    // Parameters 0..52 in the instrument's own values (whole numbers for the
    // choices; host_parameters.h turns them into the host's 0..1). Any thread;
    // values are stored with relaxed atomic stores and the engine reads them at
    // its next slice. Indices 45..52 are only passed to the view.
    void setParameter(int index, float value);
    float getParameter(int index) override;  // 0 outside 0..44
    // What a choice parameter holds, named (the set's display name, the effect
    // type's and the shape's names, the menu positions as numbers); none for
    // every other index. Not the audio thread.
    std::optional<std::string> choiceText(int index);

    // Programs. setProgram runs on the host's program thread, on the audio
    // thread for MIDI program changes, and on the editor's thread.
    void setProgram(int program) override;
    void applyProgram(int program) override;
    int currentProgram() const override;  // any thread
    // The record's name up to its first zero byte, at most 24 bytes; empty
    // outside 0..1023. Any thread but the audio thread.
    std::string programName(int program) override;
    // Renames the current program: at most 23 characters are kept, up to the
    // first zero. Any thread (an LV2 panel's rename arrives on the audio thread).
    void renameProgram(std::string_view name) override;

    // The state, on whichever thread the host uses (never the audio thread).
    // The bank is 1024 records, a program its one record, byte for byte. The
    // bytes stay valid until the next getState or the instrument's end; an
    // empty span when memory ran out.
    std::span<const uint8_t> getState(bool programOnly);
    // Answers the byte count taken.
    int32_t setState(const void* data, int32_t byteSize, bool programOnly);

    // Any thread: the front end's sample rate, read by the audio thread until
    // its first slice.
    void setSampleRate(float rate);
    float sampleRate() const;

    // MIDI messages of the coming block, in order. Audio thread, before render.
    void receiveMidi(std::span<const MidiMessage> messages);
    // The block: replaces both channels' frames with the instrument's sound.
    // Audio thread.
    void render(float* left, float* right, uint32_t frames);
    // As render, but adds to what the channels hold; a silent block still
    // clears them. Audio thread.
    void renderAdding(float* left, float* right, uint32_t frames);

    // The note operations, on the engine's voice table. Audio thread.
    // Both act on the frame deltaFrames of the coming block.
    void noteOn(int note, int velocity, int32_t deltaFrames);
    void noteOff(int note, int32_t deltaFrames);
    void releaseAllNotes(int32_t deltaFrames = 0);  // the pedal lifted, on that frame
    // Any thread: every voice ends at the audio thread's next voice stage.
    void allNotesOff() override;
    // Bank select and program change: group 0..15 and slot 0..63 (larger numbers
    // wrap), -1 keeps the last one; selects group x 64 + slot. Audio thread.
    void selectProgramByMidi(int32_t group, int32_t slot);
    // A controller below 32 with its value / 127: MIDI learn's capture, the
    // modulation wheel (1), or the parameter the controller map names. Audio thread.
    void controllerToParameter(int32_t controller, float value);
    // Learn's other half: the parameter touched. Audio thread, or the editor's
    // thread for every parameter it hears of while its window is open.
    void learnAssign(int parameter) override;
    int32_t controllerMapEntry(int32_t controller) const;  // any thread; kNoParameter outside 0..44

    // The host's level meter: reported and cleared; nothing sets it. Any thread.
    float takeVu();
    // A front end's suspend and resume; resume asks the front end for MIDI again.
    // Not the audio thread.
    void suspend() override {}
    void resume() override;

    // The program store as the library's operations see it (not the audio
    // thread). programs() is the live store: a writer on another thread than the audio thread goes through
    // StagedStore (plugin/staged_store.h), which writes it word by word.
    std::span<ProgramRecord, kProgramCount> programs() override;
    std::string installFolder() override;                                    // read afresh; not for the audio thread
    std::optional<std::string> runFileSelector(FileAction action) override;  // editor's thread
    std::string setDisplayName(int set) override;                            // not the audio thread
    // Why the instrument is silent when its installation folder holds no sound
    // library; empty text when it holds one. Fixed at construction; any thread.
    std::string libraryNotice() override { return libraryNotice_; }

    // EditorHost: the editor's calls (plugin/editor_host.h has the contract of each).
    void setParameterAutomated(int index, float value) override;
    void storeParameter(int index, float value) override;
    void resetEngine() override { requestEngineReset(); }
    void pause(int milliseconds) override;
    void markSampleSetLoading() override { loadedSampleSet_.store(kSampleSetLoading); }
    void loadSampleSet(int set) override;
    void setLoadedSampleSet(int set) override;
    void clearLearnCaptures() override;
    void setEditorOpen(bool open) override { editorOpen_.store(open); }
    bool soundpackPresent(int soundpack) override;
    bool sampleSetAvailable(int set) override;
    std::string soundpackLabel(int set) override;
    void runFileOperation(FileAction action) override;
    void openManual() override;
    void runUpdateTool() override;

    // The stages the block driver runs and the loader it calls for a reload;
    // both start as this instrument's engine and multisample library. Tests put
    // their own in; set before audio runs, null leaves the step out.
    void setSliceStages(SliceStages* stages) { stages_ = stages; }
    void setSampleSetLoader(SampleSetLoader* loader) { loader_ = loader; }
    Engine& engine() { return *engine_; }  // tests and benchmarks, while no audio runs
    // The library whose zones the voices read. Not the audio thread.
    SampleLibrary& sampleLibrary();
    // The instrument's loader thread; the editor's loads go through it too. Any thread.
    SampleSetLoaderThread& setLoader() { return *loaderThread_; }

    // Any thread: the audio thread reloads the selected set after its two-block
    // countdown, as after a program selection; a load in progress is followed.
    void requestSampleSetReload();
    // Any thread: the audio thread resets the engine before its next block.
    void requestEngineReset() { engineResetPending_.store(true, std::memory_order_release); }

    // The loader's gate: after kSampleSetLoading is stored, waits until no audio
    // call that may have missed that store is still running. Audio calls that
    // begin later see the marker and read no zone. Never on the audio thread.
    void waitForAudioOutsideBlock() const;

    // True while a program selection that met another thread's load waits for
    // that load to end before it asks for its own. Any thread.
    bool reloadWaitingForLoad() const { return reloadAfterLoading_.load(); }

    // trunc(Multisample + 0.1), or kNoSampleSet when that names no set. Any thread.
    int32_t selectedSampleSet() const;
    // The set whose zones the voices read, or one of the markers. Any thread.
    int32_t loadedSampleSet() const { return loadedSampleSet_.load(); }
    // Any thread.
    bool editorOpen() const { return editorOpen_.load(); }

    // Copies the whole store out of or into `records` (1024 of them), a
    // parameter at a time with atomic accesses, so the audio thread may go on
    // reading the current record. Not the audio thread.
    void copyStoreTo(ProgramRecord* records) const;
    void copyStoreFrom(const ProgramRecord* records);

private:
    friend class AudioCallScope;
    friend struct SynthPluginInternals;  // the tests' seam (tests/support/plugin_fixture.h)

    void storeCurrentProgram(int program);
    int32_t takeReloadAfterLoading(int32_t loaded);
    void fillDefaultPrograms();
    void buildEngine();
    void resetEngineNow();
    void applyPendingEngineReset();
    void reloadSampleSet(int32_t selected);
    bool hostRendersOffline();
    void waitForLoaderOutsideAudioCall();
    // The shared start of render and renderAdding: true when the block sounds.
    bool blockSounds(float* left, float* right, uint32_t frames, bool replacing);
    void renderSlices(float* left, float* right, uint32_t frames);
    void runStages(float* left, float* right, uint32_t first, uint32_t count);
    void handleMidi(const MidiMessage& message);
    void endNotesNow();
    bool insideOwnAudioCall() const;

    FrontEnd* frontEnd_ = nullptr;
    InstrumentView* view_ = nullptr;
    std::string libraryNotice_;

    EngineContext ctx_;

    // MIDI controller -> parameter, kNoParameter for none; read by the audio
    // thread and written by learnAssign on either thread, so accessed atomically.
    std::array<int32_t, kControllerCount> controllerMap_{};
    std::array<int32_t, kControllerCount> controllerMapAsRead_{};  // for startOver
    std::array<float, kProgramParamCount> liveParams_{};           // what the engine reads
    float vu_ = 0.0f;                                              // reported and cleared by takeVu; nothing sets it
    int32_t pedalUp_ = 1;                                          // audio thread
    int32_t learnController_ = kNoController;                      // atomic access: audio and editor threads
    int32_t learnParameter_ = kNoParameter;                        // atomic access: audio and editor threads
    int32_t maxVoices_ = 12;                                       // compared unsigned: a negative limit is none

    // The multisample hand-over. setProgram writes kSampleSetReloadRequested
    // from any thread, except over kSampleSetLoading, whose load it then
    // follows; after its countdown the audio thread writes kSampleSetLoading and
    // hands the set to the loader thread, which writes the number once the new
    // zones are in place (plugin/sample_set_loader_thread.h); the editor writes
    // kSampleSetLoading, has the loader load the set, then writes the number.
    std::atomic<int32_t> loadedSampleSet_{kSampleSetReloadRequested};
    std::atomic<int32_t> sampleSetLoadDelay_{2};  // blocks render waits before a reload

    std::atomic<bool> editorOpen_{false};  // set by the editor's open, cleared by its close
    int32_t currentGroup_ = 0;             // audio thread (MIDI)
    int32_t currentSlot_ = 0;
    std::atomic<float> sampleRate_{kConstructionRate};  // the front end's; 44100 until it sets one
    int32_t currentProgram_ = 0;                        // atomic access: program changes on any thread

    std::array<ProgramRecord, kProgramCount> programRecords_{};

    // The engine and the library with the two seams over them; built by the
    // constructor in the instrument's order, released by the destructor.
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<SampleSetLoaderThread> loaderThread_;
    SliceStages* stages_ = nullptr;
    SampleSetLoader* loader_ = nullptr;

    // What getState last handed out.
    std::unique_ptr<ProgramRecord[]> stateImage_;

    std::atomic<bool> engineResetPending_{false};
    // A program selection that met another thread's load: the reload it asked
    // for is requested once that load has stored its number.
    std::atomic<bool> reloadAfterLoading_{false};
    bool firstSliceRendered_ = false;  // engine sample rate fixed from then on

    // Audio calls in progress and ended, for waitForAudioOutsideBlock.
    std::atomic<uint32_t> audioCallsInside_{0};
    std::atomic<uint32_t> audioCallsEnded_{0};
};

// Marks an audio call (receiveMidi, render, renderAdding) as running, and this
// thread as inside one of this instrument's audio calls, so that the editor's
// reactions to a MIDI program change never wait.
class AudioCallScope {
public:
    explicit AudioCallScope(SynthPlugin& plugin);
    ~AudioCallScope();
    AudioCallScope(const AudioCallScope&) = delete;
    AudioCallScope& operator=(const AudioCallScope&) = delete;

private:
    SynthPlugin& plugin_;
    const SynthPlugin* outer_;
};

}  // namespace veltrane
