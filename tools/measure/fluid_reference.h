#pragma once

// FluidSynth as the reference the measures compare with: a Standard MIDI File
// written here is rendered by the `fluidsynth` program (Debian's package) with
// `-F`, and the audio file it writes is read back with libsndfile.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/measure/instrument.h"
#include "tools/measure/sources.h"

namespace veltrane::measure {

// A format 0 file at 1000 ticks a second (120 bpm, 500 ticks a quarter) with
// the messages in time order.
std::vector<uint8_t> standardMidiFile(std::span<const TimedMessage> messages);

// Bank select and program change for `preset` on channel 1, then the notes.
std::vector<TimedMessage> presetPhrase(const SoundFontPreset& preset, std::span<const Note> notes);

// Stereo audio of a WAV, FLAC or other file libsndfile reads; a mono file
// gives two equal channels. False with the reason in `error`.
bool readAudioFile(const std::string& path, Stereo& out, double& sampleRate, std::string& error);

class FluidReference {
public:
    // `program` is the fluidsynth executable (a name on PATH or a path).
    FluidReference(std::string program, std::string soundFont);

    // Empty when fluidsynth and the SoundFont are there; else why not.
    std::string unavailable() const;

    // Renders a MIDI file at 44.1 kHz with FluidSynth's own defaults otherwise;
    // without `effects` its reverb and chorus are off (the chorus sways the pitch).
    bool render(const std::string& midiPath, bool effects, Stereo& out, std::string& error) const;
    bool render(std::span<const TimedMessage> messages, bool effects, Stereo& out, std::string& error) const;

private:
    std::string program_;
    std::string soundFont_;
};

}  // namespace veltrane::measure
