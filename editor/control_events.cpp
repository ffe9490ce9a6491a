// What a moved control does: valueChanged hands it to the plug-in, and the
// action handlers below run when the change comes back through setParameter.

#include "editor/synth_editor.h"
#include "engine/effect_chains.h"
#include "engine/modulation.h"
#include "library/program_record.h"
#include "library/sample_set_loader.h"

namespace veltrane {

namespace {

// A button counts as pressed above 0.5, compared in double.
bool pressed(double value) { return value > 0.5; }

// current + direction, wrapping within 0..last.
int stepWrapped(int current, int direction, int last) {
    const int next = current + direction;
    if (next > last) return 0;
    if (next < 0) return last;
    return next;
}

}  // namespace

void SynthEditor::valueChanged(kit::CDrawContext* context, kit::CControl* control) {
    if (!control) return;
    const int tag = control->getTag();
    if (tag < 0 || tag >= kParamCount) return;
    plugin_.setParameterAutomated(tag, control->getValue());
    control->update(context);
}

void SynthEditor::silenceAndPause() {
    plugin_.allNotesOff();
    plugin_.suspend();
    plugin_.pause(kPauseMilliseconds);
}

// Tags 0 and 1: the menus' own selections say which program; the value does not.
void SynthEditor::selectProgramFromMenus() {
    if (!patchMenu || !groupMenu) return;
    const int patch = patchMenu->getCurrent(nullptr, true);
    const int group = groupMenu->getCurrent(nullptr, true);
    silenceAndPause();
    showGroupNames(group);
    plugin_.resetEngine();
    plugin_.applyProgram(group * kProgramsPerGroup + patch);
    plugin_.resume();
}

// Tags 45 (right arrow) and 46 (left arrow). The menus follow through the
// program sync that ends every setParameter call applyProgram makes.
void SynthEditor::stepProgram(int direction) {
    if (!patchMenu || !groupMenu) return;
    const int current = groupMenu->getCurrent(nullptr, true) * kProgramsPerGroup + patchMenu->getCurrent(nullptr, true);
    const int next = stepWrapped(current, direction, kProgramCount - 1);
    silenceAndPause();
    plugin_.resetEngine();
    plugin_.applyProgram(next);
    plugin_.resume();
}

// Tag 2 on its press: the name field's text names the current program. UI thread.
void SynthEditor::rename() {
    auto* field = dynamic_cast<kit::CTextEdit*>(findControl(kPatchName));
    if (!field) return;
    const std::string name = field->getText();
    if (name.empty()) return;
    plugin_.renameProgram(name);
    if (!patchMenu) return;
    // Inserted before the selected entry, the new name pushes the old one (and
    // the selection) forward; removing the selected entry brings the selection
    // back onto the new name.
    patchMenu->addEntry(name, patchMenu->getCurrent(nullptr, true));
    patchMenu->removeEntry(patchMenu->getCurrent(nullptr, true));
    patchMenu->setCurrent(0, true);
    patchMenu->setCurrent(1, true);
    patchMenu->setCurrent(plugin_.currentProgram() % kProgramsPerGroup, true);
}

// Tags 4..7 on their press. A cancelled or failed operation ends the same way:
// the program the menus show is selected again, four times.
void SynthEditor::fileButton(FileAction action) {
    plugin_.suspend();
    plugin_.pause(kPauseMilliseconds);
    plugin_.runFileOperation(action);
    plugin_.resume();
    const int program = plugin_.currentProgram();
    setParameter(kPatchSelect, 0.0f);
    setParameter(kGroupSelect, 0.0f);
    setParameter(kPatchSelect, static_cast<float>(program % kProgramsPerGroup));
    setParameter(kGroupSelect, static_cast<float>(program / kProgramsPerGroup));
}

// Tag 43: switching learn on empties both captures, so the next controller and
// the next touched parameter pair up.
void SynthEditor::learn(float value, kit::CControl* control) {
    if (pressed(value)) plugin_.clearLearnCaptures();
    if (control) control->setValue(plugin_.getParameter(kLearn));
}

// Tags 47 (right arrow) and 48 (left arrow).
void SynthEditor::stepSampleSet(int direction) {
    if (!sampleMenu) return;
    const int next = stepWrapped(sampleMenu->getCurrent(nullptr, true), direction, kSampleSetCount - 1);
    plugin_.allNotesOff();
    plugin_.suspend();
    // From here the audio thread keeps away from the zones the load replaces.
    plugin_.markSampleSetLoading();
    plugin_.pause(kPauseMilliseconds);
    sampleMenu->setCurrent(next, true);
    plugin_.resetEngine();
    plugin_.storeParameter(kMultisample, static_cast<float>(next));
    loadSampleSetNow(sampleSetIndex(plugin_.getParameter(kMultisample)));
    plugin_.resume();
}

// Tags 49 (right arrow) and 50 (left arrow): no silence, no pause.
void SynthEditor::stepEffectType(int direction) {
    if (!effectMenu) return;
    const int next = stepWrapped(effectMenu->getCurrent(nullptr, true), direction, kEffectTypeCount - 1);
    effectMenu->setCurrent(next, true);
    plugin_.storeParameter(kEffType, static_cast<float>(next));
    plugin_.resetEngine();
}

// Tags 52 (right arrow) and 51 (left arrow): not even an engine reset.
void SynthEditor::stepShape(int direction) {
    if (!shapeMenu) return;
    const int next = stepWrapped(shapeMenu->getCurrent(nullptr, true), direction, kEffectShapeCount - 1);
    plugin_.storeParameter(kEffShape, static_cast<float>(next));
    shapeMenu->setCurrent(next, true);
}

}  // namespace veltrane
