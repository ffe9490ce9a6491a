#pragma once

// The instrument's state as the command-line tools set it before playing
// (--bank, --program, --patch, --param), for any way of reaching an
// instrument: the renderer through the VST 2 interface, the player directly.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veltrane {

// What the tools need of an instrument to set its state.
class StateTarget {
public:
    virtual ~StateTarget() = default;
    virtual int programCount() = 0;
    virtual void selectProgram(int program) = 0;
    virtual bool takesChunks() = 0;
    // The byte count of the instrument's own chunk of this kind (0: unknown).
    virtual std::size_t chunkSize(bool preset) = 0;
    virtual void setChunk(const std::vector<char>& bytes, bool preset) = 0;
    virtual int parameterCount() = 0;
    virtual std::string parameterName(int index) = 0;
    // The number a VST 2 host's setParameter takes (0..1).
    virtual void setParameter(int index, float value) = 0;
};

// What the instrument is set to before the first block, applied in this order.
struct PluginState {
    std::string bankFile;  // whole-bank chunk
    std::optional<int> program;
    std::string patchFile;                                  // chunk of the selected program
    std::vector<std::pair<std::string, float>> parameters;  // by name
    std::string parameterListHint = "--info lists them";    // where a user finds the names
};

// "NAME=VALUE" of --param; false with the message in `error`.
bool parseParameter(const std::string& text, std::pair<std::string, float>& out, std::string& error);

// The parameter with this name: the exact name first, else the one name that
// matches without regard to case and surrounding blanks.
std::optional<int> findParameter(StateTarget& target, const std::string& name);

// Reads a whole file of at most `limit` bytes.
bool readWholeFile(const std::string& path, std::size_t limit, std::vector<char>& bytes, std::string& error);

// Chunks, program and parameters, each refused with a message that names the
// file, number or name at fault.
bool applyPluginState(StateTarget& target, const PluginState& state, std::string& error);

}  // namespace veltrane
