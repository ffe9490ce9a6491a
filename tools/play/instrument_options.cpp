/*
 * Applies the command line's state options to an instrument in this process. The adapter
 * translates applyPluginState's generic calls into SynthPlugin calls, and it lives only as long as
 * that one call.
 */
#include "tools/play/instrument_options.h"

#include "plugin/host_parameters.h"
#include "plugin/parameter_table.h"

namespace veltrane {

namespace {

class InstrumentTarget final : public StateTarget {
public:
    explicit InstrumentTarget(SynthPlugin& instrument) : instrument_(instrument) {}
    int programCount() override { return kProgramCount; }
    void selectProgram(int program) override { instrument_.setProgram(program); }
    bool takesChunks() override { return true; }
    // Takes a full state snapshot just to measure it; preset selects the patch rather than the
    // bank.
    std::size_t chunkSize(bool preset) override { return instrument_.getState(preset).size(); }
    void setChunk(const std::vector<char>& bytes, bool preset) override {
        instrument_.setState(bytes.data(), static_cast<int32_t>(bytes.size()), preset);
    }
    int parameterCount() override { return kParamCount; }
    std::string parameterName(int index) override { return kParameterTable[static_cast<std::size_t>(index)].name; }
    void setParameter(int index, float value) override {
        // The incoming value is on the host's 0 to 1 scale and is converted for this parameter
        // first. The index must lie below kParamCount.
        instrument_.setParameter(index, instrumentParameterValue(index, value));
    }

private:
    SynthPlugin& instrument_;
};

}  // namespace

bool applyInstrumentOptions(SynthPlugin& instrument, const PluginState& state, std::string& error) {
    InstrumentTarget target(instrument);
    return applyPluginState(target, state, error);
}

}  // namespace veltrane
