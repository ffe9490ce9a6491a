#pragma once

// A plug-in of the tests' own around a real SynthEditor: it stores parameters
// and passes them on as the instrument does, selects programs as the program
// store does, and writes every call that matters to the hand-over into a log,
// so tests can check what happened and in which order without sleeping.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "editor/synth_editor.h"
#include "library/program_record.h"
#include "platform/gui/offscreen/offscreen_window.h"
#include "plugin/editor_host.h"

namespace editortest {

struct Automation {
    int index;
    float value;
};

class FakePlugin : public veltrane::EditorHost {
public:
    FakePlugin();
    ~FakePlugin() override;

    // The instrument's: store 0..44, ask for a redraw, then tell the editor.
    void setParameter(int index, float value);
    float getParameter(int index) override;
    // The program store's selection: the menus move while the window is open.
    void setProgram(int program);
    // Makes a program current and nothing else: behind the editor's back.
    void setCurrentProgram(int program) { program_.store(program); }

    // EditorHost.
    void setParameterAutomated(int index, float value) override;
    void storeParameter(int index, float value) override;
    int currentProgram() const override { return program_.load(); }
    std::string programName(int program) override;
    void renameProgram(std::string_view name) override;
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
    void runFileOperation(veltrane::FileAction operation) override;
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

    veltrane::SynthEditor* synthEditor = nullptr;  // owned
    std::array<veltrane::ProgramRecord, veltrane::kProgramCount> programs{};
    std::array<float, veltrane::kProgramParamCount> liveParams{};
    std::array<int, veltrane::kProgramParamCount> controllerMap{};
    std::array<bool, 4> present{false, true, true, true};  // soundpacks 1..3
    std::string notice;                                    // what libraryNotice answers
    std::vector<Automation> automated;
    int loadedSampleSet = -2;
    int learnController = -1;
    int learnParameter = -1;
    std::atomic<bool> editorOpen{false};
    std::function<void(veltrane::FileAction)> onFileOperation;

private:
    void log(const std::string& entry);
    std::atomic<int> program_{0};
    std::mutex logMutex_;
    std::vector<std::string> log_;
};

// Whether `entries` occur in `log` in this order (others may come between).
::testing::AssertionResult inOrder(const std::vector<std::string>& log, const std::vector<std::string>& entries);

}  // namespace editortest
