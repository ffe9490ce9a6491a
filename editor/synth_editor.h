#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "editor/control_registry.h"
#include "editor/patch_menu.h"
#include "platform/gui/kit.h"
#include "plugin/editor_host.h"
#include "plugin/instrument_view.h"

namespace veltrane {

// The plug-in's window: the 600 x 470 panel, one control per parameter, each
// tagged with its parameter index. Every open builds the controls anew from the
// instrument's state; every close destroys them. A moved control reaches the
// instrument only as an automated parameter change, and the instrument's
// setParameter brings it back here (InstrumentView), where the actions run.
//
// Threads: open, close, idle, draw and the control events on the host's UI
// thread (the one that opened the window). setParameter and followProgram on
// whichever thread changed the parameter or the program: there they touch only
// values and menu selections (atomics), and leave what only the UI thread may
// do (menu texts, the name field, dialogs) to the next idle; close waits for
// such calls still running before the controls go.
class SynthEditor : public kit::FrameEditor, public kit::CControlListener, public InstrumentView {
public:
    static constexpr int kPauseMilliseconds = 100;

    explicit SynthEditor(EditorHost& plugin);
    // Closes the window if it is still open.
    ~SynthEditor() override;

    // Answers true in every case.
    bool open(void* systemWindow) override;
    // Harmless when the window is already closed.
    void close() override;
    // Runs what other threads left for the UI thread, then the kit's idle.
    void idle() override;

    // Every parameter change, after the plug-in stored it. Ignored while the
    // window is closed and for an index outside 0..52.
    void setParameter(int index, float value) override;
    // Asks for a redraw at the next idle; any thread.
    void postUpdate() override { kit::FrameEditor::postUpdate(); }
    // A control the user moved: handed to the plug-in as an automated change.
    void valueChanged(kit::CDrawContext* context, kit::CControl* control) override;

    // The plug-in's program selection while the window is open: the group menu
    // moves to program / 64, the patch menu to program % 64.
    void followProgram(int program) override;
    void moveProgramMenus(int program);  // user-interface thread

    kit::CControl* findControl(int tag) const { return registry->findControl(tag); }
    bool isOpen() const { return windowOpen_.load(std::memory_order_acquire); }

    std::unique_ptr<ControlRegistry> registry;
    // Shortcuts to controls the registry owns; null while the window is closed.
    PatchMenu* patchMenu = nullptr;          // tag 0
    kit::COptionMenu* groupMenu = nullptr;   // tag 1
    kit::COptionMenu* sampleMenu = nullptr;  // tag 9
    kit::COptionMenu* effectMenu = nullptr;  // tag 27
    kit::COptionMenu* shapeMenu = nullptr;   // tag 32

private:
    // Layout (synth_editor.cpp).
    kit::CRect panelSize() const;
    void showLibraryNotice();
    void buildControls();
    void fillMenu(int tag, kit::COptionMenu* menu);

    // Actions (control_events.cpp).
    void silenceAndPause();
    void selectProgramFromMenus();
    void stepProgram(int direction);
    void rename();
    void fileButton(FileAction action);
    void learn(float value, kit::CControl* control);
    void stepSampleSet(int direction);
    void stepEffectType(int direction);
    void stepShape(int direction);

    // Updates (view_updates.cpp).
    void runBranch(int index, float value, kit::CControl* control);
    void storeAndShow(int index, float value, kit::CControl* control);
    void multisampleParameter(float value, kit::CControl* control);
    void menuParameter(int index, float value, kit::COptionMenu* menu, kit::CControl* control);
    void loadSampleSetNow(int set);
    void closingSteps(int index);
    void syncProgramMenus();
    void showGroupNames(int group);
    // A UI-thread-only action: at once on the UI thread, else at the next idle.
    void runOnUiThread(uint32_t action);
    void runUiAction(uint32_t action);
    void runDeferredWork();
    bool onUiThread() const { return std::this_thread::get_id() == uiThread_.load(std::memory_order_acquire); }

    // A setParameter or followProgram call from another thread than the UI
    // thread, counted while it runs, so that close waits for it before the
    // controls go; admitted only while the window is open.
    class CallFromAnyThread;

    EditorHost& plugin_;
    std::atomic<bool> windowOpen_{false};
    std::atomic<std::thread::id> uiThread_{};
    std::atomic<int> otherThreadCalls_{0};
    bool inIdle_ = false;
    // Left by other threads for the next idle.
    std::atomic<int> pendingNames_{-1};         // the group whose names the patch menu should list
    std::atomic<int> pendingProgram_{-1};       // a program selected on another thread, for the menus to follow
    std::atomic<bool> pendingMenuSync_{false};  // the program menus to check at the next idle
    std::atomic<uint32_t> pendingActions_{0};
};

}  // namespace veltrane
