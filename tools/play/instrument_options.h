#pragma once

#include <string>

#include "plugin/synth_plugin.h"
#include "tools/common/instrument_state.h"

namespace veltrane {

// --bank, --program, --patch and --param on the instrument itself, with the
// numbers and the messages veltrane-render gives for the same options: the
// bank and patch are its chunks, the parameter values those a VST 2 host sets
// (0..1, plugin/host_parameters.h). Control thread, before audio runs.
bool applyInstrumentOptions(SynthPlugin& instrument, const PluginState& state, std::string& error);

}  // namespace veltrane
