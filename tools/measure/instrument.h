#pragma once

// Our instrument as the measures play it: the built plug-in loaded through
// hosting/ with its settings pointing at one installation folder, rendering
// note phrases offline, one program or one set at a time.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "hosting/hosted_plugin.h"
#include "platform/os/temporary_folder.h"
#include "tools/measure/phrases.h"

namespace veltrane::measure {

inline constexpr double kRate = 44100.0;

struct Stereo {
    std::vector<float> left, right;
    std::size_t frames() const { return left.size(); }
    std::vector<float> mix() const;  // (left + right) / 2
};

// A channel message at a time from the start of a phrase.
struct TimedMessage {
    double seconds = 0.0;
    uint8_t bytes[3] = {};
};

std::vector<TimedMessage> notesToMessages(std::span<const Note> notes);

class HostedInstrument {
public:
    // XDG_CONFIG_HOME of this process becomes a temporary folder whose settings
    // name `installFolder`, then the plug-in is loaded and started at 44.1 kHz.
    // Null with the reason in `error`.
    static std::unique_ptr<HostedInstrument> open(const std::string& pluginPath, const std::string& installFolder,
                                                  std::string& error);
    ~HostedInstrument();

    // A new instance in place of this one, with its clock, modulation and
    // program store as loaded: renders after a restart start alike.
    bool restart(std::string& error);

    // What the plug-in says when the folder holds no sound library; empty otherwise.
    std::string libraryNotice();

    int programCount() const { return plugin_->effect()->numPrograms; }
    std::string programName(int program);
    int programSet(int program);  // its Multisample value

    // A factory program as stored.
    void selectProgram(int program);
    // A neutral patch on `set`: instant attack, full sustain, the shortest
    // release, the filter open, no velocity scaling, no tuning, ensemble,
    // effect, vibrato or delay, the volume at its middle.
    void selectSet(int set);

    // Renders `seconds` from the first message on, each message on its frame.
    Stereo play(std::span<const TimedMessage> messages, double seconds);

private:
    HostedInstrument(std::unique_ptr<TemporaryFolder> settings, std::string pluginPath)
        : settings_(std::move(settings)), pluginPath_(std::move(pluginPath)) {}
    bool start(std::string& error);
    void settle();
    void restoreScratchProgram();

    std::unique_ptr<TemporaryFolder> settings_;
    std::string pluginPath_;
    std::unique_ptr<HostedPlugin> plugin_;
    int scratchProgram_ = 0;  // the program the neutral patch borrows
    std::vector<float> scratchValues_;
    bool scratchChanged_ = false;
};

}  // namespace veltrane::measure
