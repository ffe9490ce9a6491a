#pragma once

// Helpers of the renderer's and the MIDI reader's tests: a scratch folder,
// running a program with an argument vector, writing small MIDI files byte by
// byte, and reading back the WAV files the renderer writes.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace veltrane::test {

// A fresh folder under the system's temporary folder, removed with its contents.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    // Names of the entries, sorted.
    std::vector<std::string> entries() const;

private:
    std::filesystem::path path_;
};

struct ProgramRun {
    int exitCode = -1;  // -1 when the program could not be started or was killed
    std::string out;
    std::string err;
};

// Starts argv[0] (searched on PATH when it holds no slash) with stdin from
// /dev/null and collects both output streams. With `stderrTerminal` stderr is
// a pseudo-terminal, read like a pipe.
ProgramRun runProgram(const std::vector<std::string>& argv, bool stderrTerminal = false);

bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readBytes(const std::string& path);

// Writes Standard MIDI Files event by event; sizes are filled in by bytes().
class SmfWriter {
public:
    SmfWriter(int format, int division) : format_(format), division_(division) {}

    // Starts a new track chunk; the events below go into it.
    SmfWriter& track();
    // An event `delta` ticks after the previous one; `bytes` are written as
    // given, so a missing status byte makes running status.
    SmfWriter& event(uint32_t delta, std::initializer_list<uint8_t> bytes);
    SmfWriter& tempo(uint32_t delta, uint32_t microsecondsPerQuarter);
    SmfWriter& endOfTrack(uint32_t delta = 0);
    std::vector<uint8_t> bytes() const;

    static void appendNumber(std::vector<uint8_t>& out, uint32_t value);

private:
    int format_;
    int division_;
    std::vector<std::vector<uint8_t>> tracks_;
};

struct WavData {
    int formatTag = 0;  // 1 integer PCM, 3 float
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    std::vector<std::vector<float>> samples;  // per channel
    size_t frames() const { return samples.empty() ? 0 : samples[0].size(); }
};

// Reads a PCM (16, 24 bit) or float WAV file; false when it is not one.
bool readWav(const std::string& path, WavData& wav);

}  // namespace veltrane::test
