#pragma once

// Drives a hosted instrument through a MIDI file, block by block, the way a
// host plays a song: each block's events first, with their frame inside the
// block as deltaFrames, then processReplacing.

#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hosting/hosted_plugin.h"
#include "tools/render/midi_file.h"
#include "tools/common/instrument_state.h"

namespace veltrane {

class AudioFileWriter;
class ProgressBar;

struct RenderSettings {
    float sampleRate = 44100.0f;
    VstInt32 blockFrames = 512;
    // Longest tail rendered after the piece; it ends sooner when the output falls silent.
    double tailSeconds = 10.0;
    // Set by a signal handler to end the render early, with an error.
    const volatile std::sig_atomic_t* stopRequested = nullptr;
};

struct RenderResult {
    uint64_t frames = 0;
    int channels = 0;
    float peak = 0.0f;        // largest magnitude over every channel
    double sumSquares = 0.0;  // over every sample of every channel
};

// A channel message on the render's frame clock.
struct ScheduledEvent {
    uint64_t frame = 0;
    uint8_t bytes[3] = {};
};

// Output samples below this magnitude count as silence when the tail is cut:
// half a step of 16-bit audio.
inline constexpr float kSilenceLevel = 1.0f / 65536.0f;
// The tail ends after this much silence; longer than the gaps between echoes.
inline constexpr double kSilenceHoldSeconds = 1.5;
// Pieces longer than this are refused: a lying delta time must not start a render of days.
inline constexpr double kLongestPieceSeconds = 4.0 * 3600.0;

// Each event at the frame nearest its time.
std::vector<ScheduledEvent> scheduleEvents(const MidiFile& file, double sampleRate);
uint64_t frameAt(double seconds, double sampleRate);

// Chunks, program and parameters; call after start() and before render().
bool applyPluginState(HostedPlugin& plugin, const PluginState& state, std::string& error);

// Resumes the plug-in, renders the piece and its tail into `out` and suspends
// it again. The file is not committed here.
bool renderPiece(HostedPlugin& plugin, const MidiFile& file, const RenderSettings& settings, AudioFileWriter& out,
                 ProgressBar& progress, RenderResult& result, std::string& error);

}  // namespace veltrane
