#include "plugin/synth_plugin_edit.h"

#include <atomic>

namespace veltrane {

namespace {
std::atomic<bool> gEditorAllocationFailed{false};
}  // namespace

bool editorAllocationFailed() { return gEditorAllocationFailed.load(); }
void raiseEditorAllocationFailed() { gEditorAllocationFailed.store(true); }

SynthPluginEdit::SynthPluginEdit(audioMasterCallback audioMaster) : SynthPlugin(audioMaster) {
    // The editor (SynthEditor) is created here once the panel exists; on an
    // allocation failure it sets editor to none and raises the flag above. Until
    // then the instance has no window and effFlagsHasEditor stays down.
}

SynthPluginEdit::~SynthPluginEdit() = default;

void SynthPluginEdit::setParameter(VstInt32 index, float value) {
    SynthPlugin::setParameter(index, value);
    if (editor) editor->setParameter(index, value);
}

}  // namespace veltrane
