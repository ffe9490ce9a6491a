#pragma once

// Ardour 7 run headless on the instrument, one session per case: ardour7-lua
// plays veltrane_session.lua on the Dummy backend with every folder Ardour
// writes (configuration, plug-in cache, sessions) inside temporary folders.
// Construct an ArdourHost after the test's InstallFixture: Ardour's own
// configuration goes into the XDG_CONFIG_HOME that fixture set, beside the
// plug-in's settings, since both read that one variable.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/scratch_env.h"

namespace veltrane::testing {

struct AutomationLane {
    int index;                                       // the plug-in's parameter
    std::vector<std::pair<uint32_t, float>> points;  // frame, host value 0..1
};

struct ArdourCase {
    int block = 1024;  // the Dummy backend's period, also the export's
    int rate = 44100;
    uint32_t frames = 0;                        // the region's and the export's length
    std::string pluginType;                     // "LXVST" or "LV2", as ARDOUR.PluginType names them
    std::string pluginId;                       // the VST 2 unique id in decimal, or the LV2 URI
    std::string midiFile;                       // becomes the MIDI track's region
    std::vector<std::pair<int, float>> params;  // set by index, in this order
    std::vector<AutomationLane> lanes;
    bool exportAudio = true;
};

struct ArdourRun {
    bool finished = false;          // both steps ran to their end
    std::string output;             // everything ardour7-lua printed, for failure messages
    int crashes = 0;                // runs of a step that Ardour did not survive
    int blockSize = 0;              // the session's block size
    int notes = -1;                 // notes of the region after loading
    std::vector<int> refused;       // indices whose set Ardour refused
    std::map<int, float> held;      // after setting, before saving
    std::map<int, float> restored;  // after loading the saved session
    std::string sessionFile;        // the .ardour file
    std::string wavFile;            // the export, empty without one
};

// A parameter's entry in a saved session: <Controllable name= value= parameter=>.
struct StoredControl {
    std::string name;
    float value;
};
std::map<int, StoredControl> storedControls(const std::string& sessionFile);

// The VST 2 plug-in's chunk in a saved session, decoded, and its program.
struct StoredChunk {
    int program = -1;
    std::vector<unsigned char> bytes;
};
StoredChunk storedChunk(const std::string& sessionFile);

class ArdourHost {
public:
    // Empty when ardour7-lua and the VST 2 scanner are installed, else why not.
    static std::string missing();

    ArdourHost();

    // Puts a link to the plug-in into the VST folder Ardour searches and runs
    // Ardour's scanner on it, as Ardour does before it lists a new plug-in; the
    // unique id from the scanner's cache, or none (why() says why).
    std::optional<std::string> scanVst(const std::string& plugin);
    // Links an LV2 bundle into the LV2 folder Ardour searches.
    void addLv2Bundle(const std::string& bundle);

    ArdourRun run(const ArdourCase& c);

    const std::string& why() const { return why_; }
    const std::string& cacheFolder() const { return cache_.path(); }

private:
    ScratchFolder work_;   // sessions, case files, exports
    ScratchFolder cache_;  // XDG_CACHE_HOME: the VST scan cache
    ScratchFolder data_;   // XDG_DATA_HOME
    ScratchFolder vst_;    // the one folder of VST 2 plug-ins
    ScratchFolder lv2_;    // the one folder of LV2 bundles
    ScopedEnv cacheEnv_{"XDG_CACHE_HOME", cache_.path()};
    ScopedEnv dataEnv_{"XDG_DATA_HOME", data_.path()};
    ScopedEnv lxvstEnv_{"LXVST_PATH", vst_.path()};
    ScopedEnv vstEnv_{"VST_PATH", vst_.path()};
    // The system's bundles stay on the path for Ardour's own MIDI audition
    // synth: without it luasession crashes when it leaves.
    ScopedEnv lv2Env_{"LV2_PATH", lv2_.path() + ":/usr/lib/lv2"};
    // The session tools need neither a display nor a session bus.
    ScopedEnv display_{"DISPLAY", std::nullopt};
    ScopedEnv bus_{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
    int runs_ = 0;
    std::string why_;
};

}  // namespace veltrane::testing
