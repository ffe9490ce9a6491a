#pragma once

#include "plugin/synth_plugin.h"

namespace veltrane {

// Raised when the editor could not be allocated; never lowered, so the entry
// refuses every later instance in this process as well.
bool editorAllocationFailed();
void raiseEditorAllocationFailed();

// The plug-in with its editor: the object the entry creates.
class SynthPluginEdit : public SynthPlugin {
public:
    explicit SynthPluginEdit(audioMasterCallback audioMaster);
    ~SynthPluginEdit() override;

    // SynthPlugin's store, then the editor hears of every index, 45..52 included:
    // that is how host automation of the button parameters reaches it.
    void setParameter(VstInt32 index, float value) override;
};

}  // namespace veltrane
