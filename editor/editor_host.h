#pragma once

#include <string>

namespace veltrane {

// The four file buttons' operations on the program store.
enum class FileOperation { kOpenPatch, kSavePatch, kOpenBank, kSaveBank };

// What the editor needs from the instrument. The editor sits below the plug-in,
// so it reaches it only through this seam; SynthPluginEdit implements it, tests
// implement it with a recording fake. Unless noted, any thread may call (the
// editor's setParameter runs on whichever thread changed the parameter).
class EditorHost {
public:
    virtual ~EditorHost() = default;

    // Parameters 0..52 as the host sees them.
    virtual float getParameter(int index) = 0;
    // Stores and tells the host (audioMasterAutomate); reaches the editor's
    // setParameter again through the plug-in.
    virtual void setParameterAutomated(int index, float value) = 0;
    // Writes parameter 0..44 into the current program's record and into
    // liveParams, and nothing else: the editor is not told.
    virtual void storeParameter(int index, float value) = 0;

    virtual int getProgram() = 0;
    // The record's name field up to its first zero byte, at most its 24 bytes;
    // empty text for a number outside 0..1023.
    virtual std::string programName(int program) = 0;
    // Renames the current program (at most 23 characters are kept).
    virtual void renameProgram(const std::string& name) = 0;
    // Makes program current and applies its parameters 9..44 one by one.
    virtual void applyProgram(int program) = 0;

    virtual void allNotesOff() = 0;
    // Clears the engine's signal state before the audio thread's next slice.
    virtual void resetEngine() = 0;
    virtual void suspend() = 0;
    virtual void resume() = 0;

    // Sleeps the calling thread: the editor's 100 ms waits.
    virtual void pause(int milliseconds) = 0;

    // The multisample hand-over, in this order (SynthEditor keeps it):
    // markSampleSetLoading stores -1 in loadedSampleSet, after which no audio call
    // that begins reads a zone or loads; pause; loadSampleSet waits until no audio
    // call that began before the mark is still running (at once on the audio
    // thread itself) and replaces the zones; setLoadedSampleSet stores the number,
    // and the audio thread renders from the new zones.
    virtual void markSampleSetLoading() = 0;
    virtual void loadSampleSet(int set) = 0;
    virtual void setLoadedSampleSet(int set) = 0;

    // MIDI learn: empties both captures; feeds the index of a touched parameter.
    virtual void clearLearnCaptures() = 0;
    virtual void learnAssign(int index) = 0;

    // The plug-in's editorOpen flag.
    virtual void setEditorOpen(bool open) = 0;

    // The library, for the menus. Editor's thread.
    virtual bool soundpackPresent(int soundpack) = 0;
    virtual bool sampleSetAvailable(int set) = 0;
    virtual std::string setDisplayName(int set) = 0;
    virtual std::string soundpackLabel(int set) = 0;
    // Empty when the installation folder holds a sound library; otherwise the
    // line the panel shows in place of the multisample name. Any thread.
    virtual std::string libraryNotice() = 0;

    // The buttons' documents and dialogs. Editor's thread; a dialog blocks it
    // until the user is done.
    virtual void runFileOperation(FileOperation operation) = 0;
    virtual void openManual() = 0;
    virtual void runUpdateTool() = 0;
};

}  // namespace veltrane
