#pragma once

#include <array>
#include <atomic>
#include <string>

#include "editor/editor_host.h"
#include "plugin/synth_plugin.h"

namespace veltrane {

class SynthEditor;

// Raised when the editor could not be allocated; never lowered, so the entry
// refuses every later instance in this process as well.
bool editorAllocationFailed();
void raiseEditorAllocationFailed();

// A host tool's request for a picture of the panel: effVendorSpecific with this
// index and value, and ptr a zero-terminated path (at most 4095 characters). The
// panel is drawn offscreen from the current state (or redrawn where the window is
// open) and written there as an RGBA PNG; answers 1 when the file was written.
// The host's user-interface thread, like every editor call.
inline constexpr VstInt32 kSnapshotVendorIndex = fourCharCode('q', 'f', 'V', 'T');
inline constexpr VstIntPtr kSnapshotVendorValue = fourCharCode('s', 'n', 'a', 'p');

// The same index with this value asks why the instrument is silent: ptr is a
// buffer of kLibraryNoticeBytes that receives the panel's no-library line,
// zero-terminated; answers 1 when there is one (the folder holds no sound
// library), 0 when all is well. Any thread.
inline constexpr VstIntPtr kLibraryNoticeVendorValue = fourCharCode('n', 'o', 't', 'e');
inline constexpr std::size_t kLibraryNoticeBytes = 8192;

// Keeps the audio thread's calls and a replacement of the zones apart without
// the audio thread ever waiting: an audio call finding a replacement under way
// leaves the plug-in alone, and a replacement waits until no audio call is inside.
class ZoneGate {
public:
    // Audio thread: false while a replacement holds the zones.
    bool enterAudioCall();
    void leaveAudioCall();
    // Any other thread: waits (1 ms steps) until no audio call is inside, then
    // holds every new one out until unlock.
    void lockForReplacement();
    void unlockReplacement();

private:
    std::atomic<int> state_{0};  // audio calls inside, or -1 while a replacement holds the zones
};

// The plug-in with its editor: the object the entry creates, and the editor's
// way into the instrument (EditorHost).
class SynthPluginEdit : public SynthPlugin, public EditorHost {
public:
    explicit SynthPluginEdit(audioMasterCallback audioMaster);
    // Closes the window first if the host left it open, while the instrument
    // it shows still exists; the base deletes the editor.
    ~SynthPluginEdit() override;

    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;

    // SynthPlugin's store, then the editor hears of every index, 45..52 included:
    // that is how host automation of the button parameters reaches it.
    void setParameter(VstInt32 index, float value) override;
    // With the window open the two program menus move before the program applies.
    void setProgram(VstInt32 program) override;

    // The audio calls, each through the zone gate. A call held out renders
    // silence; its MIDI events are kept (up to kHeldMidiCapacity) for the next call.
    VstInt32 processEvents(VstEvents* events) override;
    void process(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    static constexpr int kHeldMidiCapacity = 256;

    // EditorHost (editor/editor_host.h has the contract of each).
    float getParameter(VstInt32 index) override { return SynthPlugin::getParameter(index); }
    void setParameterAutomated(VstInt32 index, float value) override { AudioEffect::setParameterAutomated(index, value); }
    void storeParameter(int index, float value) override;
    VstInt32 getProgram() override { return currentProgram(); }
    std::string programName(int program) override;
    void renameProgram(const std::string& name) override;
    void applyProgram(int program) override { SynthPlugin::applyProgram(program); }
    void allNotesOff() override { SynthPlugin::allNotesOff(); }
    void resetEngine() override { requestEngineReset(); }
    void suspend() override { SynthPlugin::suspend(); }
    void resume() override { SynthPlugin::resume(); }
    // No wait on the audio thread: there no block can be in progress beside it.
    void pause(int milliseconds) override;
    void markSampleSetLoading() override { loadedSampleSet.store(kSampleSetLoading); }
    // Through the zone gate; on the audio thread inside an audio call (a MIDI
    // program change with the window open) at once.
    void loadSampleSet(int set) override;
    void setLoadedSampleSet(int set) override { loadedSampleSet.store(set); }
    void clearLearnCaptures() override;
    void learnAssign(int index) override { SynthPlugin::learnAssign(index); }
    void setEditorOpen(bool open) override { editorOpen.store(open); }
    bool soundpackPresent(int soundpack) override;
    bool sampleSetAvailable(int set) override;
    std::string setDisplayName(int set) override { return SynthPlugin::setDisplayName(set); }
    std::string soundpackLabel(int set) override;
    std::string libraryNotice() override { return libraryNoticeText(); }
    void runFileOperation(FileOperation operation) override;
    void openManual() override;
    void runUpdateTool() override;

    SynthEditor* synthEditor() const { return synthEditor_; }

private:
    class AudioCall;
    bool insideOwnAudioCall() const;
    void holdMidi(const VstEvents* events);
    void deliverHeldMidi();
    bool writeSnapshot(const void* path);

    SynthEditor* synthEditor_ = nullptr;  // owned by the AudioEffect base as `editor`
    // The folder the editor's loads read sets from: read once, as the block
    // driver's loader does, so that a load on the audio thread reads no settings.
    const std::string sampleFolder_;
    ZoneGate zoneGate_;
    // Audio thread only: MIDI that arrived while a replacement held the zones.
    struct HeldEventList {
        VstInt32 numEvents = 0;
        VstIntPtr reserved = 0;
        std::array<VstEvent*, kHeldMidiCapacity> events{};
    };
    std::array<VstMidiEvent, kHeldMidiCapacity> heldMidi_{};
    int heldMidiCount_ = 0;
    HeldEventList heldList_;
};

}  // namespace veltrane
