#pragma once

// A plug-in of the tests' own around a real SynthEditor: it stores parameters
// and passes them on as SynthPluginEdit does, selects programs as the program
// store does, and writes every call that matters to the hand-over into a log,
// so tests can check what happened and in which order without sleeping.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "editor/editor_host.h"
#include "editor/synth_editor.h"
#include "library/program_record.h"
#include "platform/gui/offscreen/offscreen_window.h"
#include "platform/vst2/audio_effect_x.h"

namespace editortest {

struct Automation {
    int index;
    float value;
};

class FakePlugin : public veltrane::AudioEffectX, public veltrane::EditorHost {
public:
    FakePlugin();
    ~FakePlugin() override;

    // AudioEffect: store 0..44, ask for a redraw, then tell the editor.
    void setParameter(veltrane::VstInt32 index, float value) override;
    // AudioEffect's and EditorHost's (the same signature).
    float getParameter(veltrane::VstInt32 index) override;
    // The program store's selection: the menus move while the window is open.
    void setProgram(veltrane::VstInt32 program) override;

    // EditorHost.
    void setParameterAutomated(int index, float value) override;
    void storeParameter(int index, float value) override;
    int getProgram() override { return AudioEffect::getProgram(); }
    std::string programName(int program) override;
    void renameProgram(const std::string& name) override;
    void applyProgram(int program) override;
    void allNotesOff() override { log("allNotesOff"); }
    void resetEngine() override { log("resetEngine"); }
    void suspend() override { log("suspend"); }
    void resume() override { log("resume"); }
    void pause(int milliseconds) override { log("pause " + std::to_string(milliseconds)); }
    void markSampleSetLoading() override;
    void loadSampleSet(int set) override { log("load " + std::to_string(set)); }
    void setLoadedSampleSet(int set) override;
    void clearLearnCaptures() override;
    void learnAssign(int index) override;
    void setEditorOpen(bool open) override { editorOpen = open; }
    bool soundpackPresent(int soundpack) override { return soundpack >= 1 && soundpack <= 3 && present[soundpack]; }
    bool sampleSetAvailable(int set) override;
    std::string setDisplayName(int set) override { return "Set " + std::to_string(set); }
    std::string soundpackLabel(int set) override;
    std::string libraryNotice() override { return notice; }
    void runFileOperation(veltrane::FileOperation operation) override;
    void openManual() override { log("manual"); }
    void runUpdateTool() override { log("update"); }

    // Opens the window offscreen, as a host with no window of its own.
    void openWindow();
    kit::OffscreenWindow* window() const;
    void idle() { synthEditor->idle(); }

    // A user's click on the control with this tag, delivered at the next idle.
    void click(int tag, long buttons = kit::kLButton);
    kit::CPoint centreOf(int tag) const;

    // The log, and how often an entry occurs in it.
    std::vector<std::string> takeLog();
    int count(const std::vector<std::string>& log, const std::string& entry) const;

    veltrane::SynthEditor* synthEditor = nullptr;  // deleted by the AudioEffect base
    std::array<veltrane::ProgramRecord, veltrane::kProgramCount> programs{};
    std::array<float, veltrane::kProgramParamCount> liveParams{};
    std::array<int, veltrane::kProgramParamCount> controllerMap{};
    std::array<bool, 4> present{false, true, true, true};  // soundpacks 1..3
    std::string notice;  // what libraryNotice answers
    std::vector<Automation> automated;
    int loadedSampleSet = -2;
    int learnController = -1;
    int learnParameter = -1;
    std::atomic<bool> editorOpen{false};
    std::function<void(veltrane::FileOperation)> onFileOperation;

private:
    void log(const std::string& entry);
    std::mutex logMutex_;
    std::vector<std::string> log_;
};

// Whether `entries` occur in `log` in this order (others may come between).
::testing::AssertionResult inOrder(const std::vector<std::string>& log, const std::vector<std::string>& entries);

}  // namespace editortest
