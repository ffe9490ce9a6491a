#include <atomic>

#include "platform/vst2/host_text.h"
#include "plugin/parameter_table.h"
#include "plugin/synth_plugin.h"

namespace veltrane {

namespace {

bool isProgramParam(VstInt32 index) { return index >= 0 && index < kProgramParamCount; }

void storeRelaxed(float& slot, float value) { std::atomic_ref<float>(slot).store(value, std::memory_order_relaxed); }

float loadRelaxed(float& slot) { return std::atomic_ref<float>(slot).load(std::memory_order_relaxed); }

}  // namespace

int32_t SynthPlugin::currentProgram() const {
    return std::atomic_ref<VstInt32>(const_cast<VstInt32&>(AudioEffect::curProgram)).load(std::memory_order_relaxed);
}

void SynthPlugin::setParameter(VstInt32 index, float value) {
    if (!isProgramParam(index)) return;
    ProgramRecord& record = programRecords_[static_cast<std::size_t>(currentProgram())];
    storeRelaxed(record.params[index], value);
    storeRelaxed(liveParams[static_cast<std::size_t>(index)], value);
    if (editor) editor->postUpdate();
}

float SynthPlugin::getParameter(VstInt32 index) {
    return isProgramParam(index) ? loadRelaxed(liveParams[static_cast<std::size_t>(index)]) : 0.0f;
}

void SynthPlugin::getParameterName(VstInt32 index, char* text) {
    if (index < 0 || index >= kParamCount) return;
    copyHostText(text, kParameterTable[static_cast<std::size_t>(index)].name, kParamNameBytes);
}

void SynthPlugin::getParameterLabel(VstInt32 index, char* label) {
    if (index < 0) return;
    const char* text = index < kParamCount ? kParameterTable[static_cast<std::size_t>(index)].label
                                           : kDefaultParameterLabel;
    copyHostText(label, text, kParamLabelBytes);
}

void SynthPlugin::getParameterDisplay(VstInt32 index, char* text) {
    if (!isProgramParam(index)) return;
    float2string(loadRelaxed(liveParams[static_cast<std::size_t>(index)]), text, kParamDisplayChars);
}

}  // namespace veltrane
