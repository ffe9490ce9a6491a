#pragma once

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

    // The audio calls, each marking this thread as inside one, so that the
    // editor's reactions to a MIDI program change never wait.
    VstInt32 processEvents(VstEvents* events) override;
    void process(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;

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
    // Through the loader thread, waiting for it; inside an audio call (a MIDI
    // program change with the window open) the loader is only asked, and it
    // stores the number, so setLoadedSampleSet stores nothing there.
    void loadSampleSet(int set) override;
    void setLoadedSampleSet(int set) override;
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
    bool writeSnapshot(const void* path);

    SynthEditor* synthEditor_ = nullptr;  // owned by the AudioEffect base as `editor`
};

}  // namespace veltrane
