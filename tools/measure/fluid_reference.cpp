/*
 * Renders MIDI through an external FluidSynth process and returns the sound as stereo samples.
 * Timed messages become a Standard MIDI File in a temporary folder, the program turns that file
 * into a WAV, and the WAV is read back and its rate checked. The render that takes messages only
 * writes the file and hands over to the one that takes a path. Neither calls unavailable(), which
 * lets a caller learn beforehand, and in words, what is not installed.
 */
#include "tools/measure/fluid_reference.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "platform/os/file_probe.h"
#include "platform/os/process_launch.h"
#include "platform/os/temporary_folder.h"

namespace veltrane::measure {
namespace {

// One tick is a millisecond, but only as long as no tempo event is written: the division in the
// header counts on the default of 120 quarters a minute.
constexpr uint32_t kTicksPerSecond = 1000;

// Splits the value into groups of seven bits, lowest first, then writes them in reverse with the
// high bit set on all but the last. 500 becomes 0x83 0x74, and 0 still yields one byte. Five
// groups are enough for 32 bits.
void appendVariable(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t bytes[5];
    int count = 0;
    do {
        bytes[count++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (count > 0) {
        --count;
        out.push_back(static_cast<uint8_t>(bytes[count] | (count > 0 ? 0x80 : 0)));
    }
}

// Most significant byte first, as MIDI files require.
void appendWord(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Program change and channel pressure carry one data byte, the other channel messages two. System
// messages do not follow this split.
int dataBytes(uint8_t status) {
    const uint8_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

}  // namespace

std::vector<uint8_t> standardMidiFile(std::span<const TimedMessage> messages) {
    std::vector<uint8_t> track;
    uint64_t lastTick = 0;
    for (const TimedMessage& m : messages) {
        // Absolute times are rounded, not the gaps between them, so rounding errors do not add up
        // over a long phrase.
        const auto tick = static_cast<uint64_t>(std::llround(std::max(0.0, m.seconds) * kTicksPerSecond));
        // A message timed before its predecessor gets a gap of 0 instead of wrapping round: after
        // 0.5 s, one at 0.3 s is also placed at tick 500.
        appendVariable(track, static_cast<uint32_t>(std::max(tick, lastTick) - lastTick));
        lastTick = std::max(tick, lastTick);
        track.push_back(m.bytes[0]);
        for (int i = 0; i < dataBytes(m.bytes[0]); ++i) track.push_back(m.bytes[1 + i]);
    }
    // The leading zero is the delta time of the end-of-track event.
    const uint8_t endOfTrack[] = {0x00, 0xFF, 0x2F, 0x00};
    track.insert(track.end(), std::begin(endOfTrack), std::end(endOfTrack));

    std::vector<uint8_t> file = {'M', 'T', 'h', 'd'};
    appendWord(file, 6, 4);
    appendWord(file, 0, 2);                    // format 0
    appendWord(file, 1, 2);                    // one track
    appendWord(file, kTicksPerSecond / 2, 2);  // a quarter is half a second at the default tempo
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    appendWord(file, static_cast<uint32_t>(track.size()), 4);
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

std::vector<TimedMessage> presetPhrase(const SoundFontPreset& preset, std::span<const Note> notes) {
    // The bank is split into two seven-bit halves (130 gives 1 and 2). Both must come before the
    // program change, which is what makes the new bank take effect; equal times keep their order
    // in the file.
    std::vector<TimedMessage> messages = {
        {0.0, {0xB0, 0, static_cast<uint8_t>(preset.bank >> 7)}},
        {0.0, {0xB0, 32, static_cast<uint8_t>(preset.bank & 0x7F)}},
        {0.0, {0xC0, static_cast<uint8_t>(preset.program), 0}},
    };
    for (const TimedMessage& m : notesToMessages(notes)) messages.push_back(m);
    return messages;
}

bool readAudioFile(const std::string& path, Stereo& out, double& sampleRate, std::string& error) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    const sf_count_t got = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    // The read may deliver fewer frames than the header announced, so the outputs are sized by
    // what arrived.
    const auto frames = static_cast<std::size_t>(std::max<sf_count_t>(0, got));
    const auto channels = static_cast<std::size_t>(info.channels);
    out.left.resize(frames);
    out.right.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        out.left[i] = interleaved[i * channels];
        // Mono is copied to both sides; channels beyond the second are ignored.
        out.right[i] = interleaved[i * channels + (channels > 1 ? 1 : 0)];
    }
    sampleRate = info.samplerate;
    return true;
}

FluidReference::FluidReference(std::string program, std::string soundFont)
    : program_(std::move(program)), soundFont_(std::move(soundFont)) {}

std::string FluidReference::unavailable() const {
    if (findProgram(program_).empty()) return program_ + " is not installed (Debian package fluidsynth)";
    if (!readableFileSize(soundFont_)) return "no SoundFont at " + soundFont_ + " (Debian package fluid-soundfont-gm)";
    return {};
}

bool FluidReference::render(const std::string& midiPath, bool effects, Stereo& out, std::string& error) const {
    TemporaryFolder scratch("veltrane-fluid");
    if (scratch.path().empty()) {
        error = "cannot make a temporary folder for FluidSynth's output";
        return false;
    }
    const std::string wav = scratch.file("reference.wav");
    // Without -i the program would open its interactive shell instead of simply finishing, and -F
    // renders to the file rather than to an audio device.
    std::vector<std::string> argv = {findProgram(program_), "-n", "-i", "-q", "-r", "44100", "-F", wav};
    // Turns reverb and chorus off.
    if (!effects) argv.insert(argv.end(), {"-R", "0", "-C", "0"});
    argv.insert(argv.end(), {soundFont_, midiPath});
    const ProgramRun run = runProgram(argv);
    if (!run.started || !run.exited || run.exitStatus != 0) {
        error = program_ + " could not render " + midiPath;
        return false;
    }
    double rate = 0.0;
    if (!readAudioFile(wav, out, rate, error)) return false;
    if (std::lround(rate) != std::lround(kRate)) {
        error = program_ + " wrote " + std::to_string(std::lround(rate)) + " Hz, not 44100 Hz";
        return false;
    }
    return true;
}

bool FluidReference::render(std::span<const TimedMessage> messages, bool effects, Stereo& out,
                            std::string& error) const {
    // This folder holds the MIDI file and has to stay in scope until the other render, which makes
    // a folder of its own, has returned.
    TemporaryFolder scratch("veltrane-fluid-midi");
    const std::string midi = scratch.file("phrase.mid");
    const std::vector<uint8_t> bytes = standardMidiFile(messages);
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before FluidSynth opens it.
    std::ofstream(midi, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return render(midi, effects, out, error);
}

}  // namespace veltrane::measure
