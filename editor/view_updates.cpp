// How the window follows every parameter change: the branch for the index,
// then the closing steps (program sync, learn, redraw request).

#include "editor/synth_editor.h"
#include "library/program_record.h"
#include "library/sample_set_loader.h"

namespace veltrane {

namespace {

bool pressed(double value) { return value > 0.5; }

// What only the UI thread may do, as bits of pendingActions_.
enum UiAction : uint32_t {
    kRenameAction = 1u << 0,
    kOpenPatchAction = 1u << 1,
    kSavePatchAction = 1u << 2,
    kOpenBankAction = 1u << 3,
    kSaveBankAction = 1u << 4,
    kManualAction = 1u << 5,
    kUpdateAction = 1u << 6,
};

uint32_t fileAction(int index) {
    switch (index) {
        case kOpenPatch: return kOpenPatchAction;
        case kSavePatch: return kSavePatchAction;
        case kOpenBank: return kOpenBankAction;
        default: return kSaveBankAction;
    }
}

// A button's own value: the rename, manual and update act on the press only.
bool buttonHeld(const kit::CControl* button) { return button && pressed(button->getValue()); }

}  // namespace

class SynthEditor::CallFromAnyThread {
public:
    explicit CallFromAnyThread(SynthEditor& editor) : editor_(editor), counted_(!editor.onUiThread()) {
        if (counted_) editor_.otherThreadCalls_.fetch_add(1);
        // After the count (both sequentially consistent): either close sees this
        // call and waits, or this call sees the window closed.
        admitted_ = editor_.windowOpen_.load();
    }
    ~CallFromAnyThread() {
        if (counted_) editor_.otherThreadCalls_.fetch_sub(1);
    }
    CallFromAnyThread(const CallFromAnyThread&) = delete;
    CallFromAnyThread& operator=(const CallFromAnyThread&) = delete;
    bool admitted() const { return admitted_; }

private:
    SynthEditor& editor_;
    const bool counted_;
    bool admitted_ = false;
};

void SynthEditor::setParameter(int index, float value) {
    const CallFromAnyThread call(*this);
    if (!call.admitted()) return;
    if (index < 0 || index >= kParamCount) return;
    kit::CControl* control = findControl(index);
    runBranch(index, value, control);
    closingSteps(index);
}

void SynthEditor::runBranch(int index, float value, kit::CControl* control) {
    switch (index) {
        case kPatchSelect:
        case kGroupSelect: selectProgramFromMenus(); return;
        case kChangeName:
            if (buttonHeld(control)) runOnUiThread(kRenameAction);
            return;
        case kOpenPatch:
        case kSavePatch:
        case kOpenBank:
        case kSaveBank:
            if (value == 1.0f) runOnUiThread(fileAction(index));
            return;
        case kManual:
            if (buttonHeld(control)) runOnUiThread(kManualAction);
            return;
        case kMultisample: multisampleParameter(value, control); return;
        case kEffType: menuParameter(kEffType, value, effectMenu, control); return;
        case kEffShape: menuParameter(kEffShape, value, shapeMenu, control); return;
        case kLearn: learn(value, control); return;
        case kUpdate:
            if (buttonHeld(control)) runOnUiThread(kUpdateAction);
            return;
        case kIncPatchBtn:
        case kDecPatchBtn:
            if (pressed(value)) stepProgram(index == kIncPatchBtn ? 1 : -1);
            return;
        case kIncSampBtn:
        case kDecSampBtn:
            if (pressed(value)) stepSampleSet(index == kIncSampBtn ? 1 : -1);
            return;
        case kIncEffBtn:
        case kDecEffBtn:
            if (pressed(value)) stepEffectType(index == kIncEffBtn ? 1 : -1);
            return;
        case kIncShapeBtn:  // the left arrow
        case kDecShapeBtn:  // the right arrow
            if (pressed(value)) stepShape(index == kDecShapeBtn ? 1 : -1);
            return;
        default: storeAndShow(index, value, control); return;
    }
}

// The name field's parameter and the sound parameters.
void SynthEditor::storeAndShow(int index, float value, kit::CControl* control) {
    plugin_.storeParameter(index, value);
    if (control) control->setValue(plugin_.getParameter(index));
}

// The menu shows the truncated value, while the load adds 0.1 first: 7.95
// selects position 7 and loads set 8.
void SynthEditor::multisampleParameter(float value, kit::CControl* control) {
    plugin_.allNotesOff();
    plugin_.markSampleSetLoading();
    plugin_.pause(kPauseMilliseconds);
    plugin_.storeParameter(kMultisample, value);
    if (sampleMenu) sampleMenu->setCurrent(menuPosition(value), true);
    plugin_.resetEngine();
    loadSampleSetNow(sampleSetIndex(plugin_.getParameter(kMultisample)));
    if (control) control->setValue(plugin_.getParameter(kMultisample));
}

void SynthEditor::menuParameter(int index, float value, kit::COptionMenu* menu, kit::CControl* control) {
    plugin_.storeParameter(index, value);
    if (menu) menu->setCurrent(menuPosition(value), true);
    if (control) control->setValue(plugin_.getParameter(index));
}

// The end of the hand-over that markSampleSetLoading began: the zones are
// replaced, then the audio thread is told which set they hold.
void SynthEditor::loadSampleSetNow(int set) {
    plugin_.loadSampleSet(set);
    plugin_.setLoadedSampleSet(set);
}

void SynthEditor::closingSteps(int index) {
    // The patch menu's entries change on the user-interface thread; another
    // thread leaves the check to its next idle.
    if (onUiThread())
        syncProgramMenus();
    else
        pendingMenuSync_.store(true, std::memory_order_release);
    plugin_.learnAssign(index);
    postUpdate();
}

// The menus follow the plug-in's current program, and the patch menu lists
// that program's group.
void SynthEditor::syncProgramMenus() {
    if (!groupMenu || !patchMenu) return;
    const int program = plugin_.currentProgram();
    const int shown = groupMenu->getCurrent(nullptr, true) * kProgramsPerGroup + patchMenu->getCurrent(nullptr, true);
    const int group = program / kProgramsPerGroup;
    if (program != shown) {
        groupMenu->setCurrent(group, true);
        patchMenu->setCurrent(program % kProgramsPerGroup, true);
        showGroupNames(group);
    } else if (patchMenu->listedGroup() != group) {
        // The menus were moved without their names (a program selection that
        // only moves the marks): the names catch up.
        showGroupNames(group);
    }
}

void SynthEditor::followProgram(int program) {
    if (program < 0 || program >= kProgramCount) return;
    if (!onUiThread()) {
        // The menus belong to the user-interface thread, which may be filling
        // them right now: they move at its next idle.
        pendingProgram_.store(program, std::memory_order_release);
        postUpdate();
        return;
    }
    moveProgramMenus(program);
}

void SynthEditor::moveProgramMenus(int program) {
    if (!groupMenu || !patchMenu) return;
    const int group = program / kProgramsPerGroup;
    groupMenu->setCurrent(group, true);
    patchMenu->setCurrent(0, true);
    patchMenu->setCurrent(1, true);
    patchMenu->setCurrent(program % kProgramsPerGroup, true);
    if (patchMenu->listedGroup() != group) showGroupNames(group);
}

void SynthEditor::showGroupNames(int group) {
    if (!patchMenu || group < 0 || group >= kGroupCount) return;
    if (onUiThread()) {
        patchMenu->loadGroupNames(group);
        return;
    }
    pendingNames_.store(group, std::memory_order_release);
    postUpdate();
}

void SynthEditor::runOnUiThread(uint32_t action) {
    if (onUiThread()) {
        runUiAction(action);
        return;
    }
    pendingActions_.fetch_or(action, std::memory_order_acq_rel);
    postUpdate();
}

void SynthEditor::runUiAction(uint32_t action) {
    switch (action) {
        case kRenameAction: rename(); break;
        case kOpenPatchAction: fileButton(FileAction::kOpenPatch); break;
        case kSavePatchAction: fileButton(FileAction::kSavePatch); break;
        case kOpenBankAction: fileButton(FileAction::kOpenBank); break;
        case kSaveBankAction: fileButton(FileAction::kSaveBank); break;
        case kManualAction: plugin_.openManual(); break;
        case kUpdateAction: plugin_.runUpdateTool(); break;
        default: break;
    }
}

void SynthEditor::runDeferredWork() {
    const int program = pendingProgram_.exchange(-1, std::memory_order_acq_rel);
    if (program >= 0) moveProgramMenus(program);
    if (pendingMenuSync_.exchange(false, std::memory_order_acq_rel)) syncProgramMenus();
    const int group = pendingNames_.exchange(-1, std::memory_order_acq_rel);
    if (group >= 0 && patchMenu) patchMenu->loadGroupNames(group);
    uint32_t actions = pendingActions_.exchange(0, std::memory_order_acq_rel);
    for (uint32_t bit = 1; actions != 0; bit <<= 1) {
        if (!(actions & bit)) continue;
        actions &= ~bit;
        if (isOpen()) runUiAction(bit);
    }
}

// A host that spins its loop inside a handler (a dialog) may call idle again
// meanwhile: that inner idle does nothing, as the kit's own does.
void SynthEditor::idle() {
    if (inIdle_) return;
    inIdle_ = true;
    if (isOpen()) runDeferredWork();
    kit::FrameEditor::idle();
    inIdle_ = false;
}

}  // namespace veltrane
