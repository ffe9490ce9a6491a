/*
 * Stores parameter changes, tells the editor and the host about them, and reads values back as
 * numbers or text. A program parameter goes into both the current program's record and the live
 * values, and reads use the live copy. The shared slots are accessed through relaxed atomics, so
 * threads need no lock but get no ordering between the two copies.
 */
#include <algorithm>
#include <atomic>
#include <string>

#include "engine/effect_chains.h"
#include "engine/modulation.h"
#include "plugin/front_end.h"
#include "plugin/host_parameters.h"
#include "plugin/instrument_view.h"
#include "plugin/synth_plugin.h"

namespace veltrane {

namespace {

bool isProgramParam(int index) { return index >= 0 && index < kProgramParamCount; }

void storeRelaxed(float& slot, float value) { std::atomic_ref<float>(slot).store(value, std::memory_order_relaxed); }

float loadRelaxed(float& slot) { return std::atomic_ref<float>(slot).load(std::memory_order_relaxed); }

}  // namespace

int SynthPlugin::currentProgram() const {
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(currentProgram_)).load(std::memory_order_relaxed);
}

void SynthPlugin::setParameter(int index, float value) {
    if (isProgramParam(index)) {
        // Stored before the view is told, so a redraw that reads the parameter finds the new
        // value.
        storeParameter(index, value);
        if (view_) view_->postUpdate();
    }
    // Every index, 45..52 included: that is how host automation of the button
    // parameters reaches the editor.
    if (view_) view_->setParameter(index, value);
}

void SynthPlugin::storeParameter(int index, float value) {
    if (!isProgramParam(index)) return;
    ProgramRecord& record = programRecords_[static_cast<std::size_t>(currentProgram())];
    // The record keeps the edit for when applyProgram reads this program again; the live copy
    // serves getParameter.
    storeRelaxed(record.params[index], value);
    storeRelaxed(liveParams_[static_cast<std::size_t>(index)], value);
}

float SynthPlugin::getParameter(int index) {
    return isProgramParam(index) ? loadRelaxed(liveParams_[static_cast<std::size_t>(index)]) : 0.0f;
}

void SynthPlugin::setParameterAutomated(int index, float value) {
    setParameter(index, value);
    // The view gets the instrument's own number, the host its 0..1 form.
    if (frontEnd_) frontEnd_->parameterAutomated(index, hostParameterValue(index, value));
}

std::optional<std::string> SynthPlugin::choiceText(int index) {
    const int highest = highestChoice(index);
    if (highest == 0) return std::nullopt;
    // Read as hostParameterValue reads it, so text and host value agree; the clamp also keeps the
    // table lookups below in range.
    const int number = std::clamp(wholeParam(getParameter(index)), 0, highest);
    switch (index) {
        case kMultisample: {
            std::string name = setDisplayName(number);
            return name.empty() ? std::to_string(number) : name;
        }
        case kEffType: return std::string(kEffectChains[static_cast<std::size_t>(number)].name);
        case kEffShape: return std::string(kEffectShapeNames[number]);
        default: return std::to_string(number);
    }
}

}  // namespace veltrane
