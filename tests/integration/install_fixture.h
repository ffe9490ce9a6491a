#pragma once

// A small installation folder made by the test: a catalogue of two sets of three
// one-shot sine zones each, soundpack 0 with programs that play them cleanly,
// and, on request, a controller map and a voice limit. Settings live under a
// temporary XDG_CONFIG_HOME whose InstallPath names the folder, so the plug-in
// reads and writes nothing outside it.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "engine/param_index.h"
#include "library/neutral_program.h"
#include "library/program_record.h"
#include "platform/os/scratch_env.h"
#include "platform/os/settings_store.h"

namespace veltrane::testing {

inline constexpr double kFixtureRate = 44100.0;
inline constexpr double kSetAFrequency = 441.0;          // 100 frames a cycle
inline constexpr double kSetBFrequency = 551.25;         // 80 frames a cycle
inline constexpr uint32_t kFixtureSampleFrames = 44100;  // 1 s
inline constexpr int kFixtureProgramCount = 256;         // one soundpack image

class InstallFixture {
public:
    InstallFixture() { writeSetting(kInstallPathSetting, folder.path()); }

    // Sets 0 ("SineA", 441 Hz at key 72) and 1 ("SineB", 551.25 Hz), zones
    // for keys 0..71, 72..83 and 84..127 (key = MIDI note + 12), and soundpack 0
    // with program 0 "Sine A" on set 0, program 1 "Sine B" on set 1, and the
    // rest "Spare <n>" on set 0.
    void writeLibrary() const {
        writeFile(folder / "sf.txt", "Veltrane test catalogue\n<SineA>\n<SineB>\n");
        writeSet("SineA", "a", kSetAFrequency);
        writeSet("SineB", "b", kSetBFrequency);
        std::vector<ProgramRecord> programs;
        programs.push_back(neutralProgram(0, "Sine A"));
        programs.push_back(neutralProgram(1, "Sine B"));
        for (int i = 2; i < kFixtureProgramCount; ++i)
            programs.push_back(neutralProgram(0, "Spare " + std::to_string(i)));
        writeRecords("VeltraneSoundpack0.bnk", programs);
    }

    void writeRecords(const std::string& name, const std::vector<ProgramRecord>& records) const {
        std::string bytes(records.size() * sizeof(ProgramRecord), '\0');
        std::memcpy(bytes.data(), records.data(), bytes.size());
        writeFile(folder / name, bytes);
    }

    // "cm.inf": the entries given, little-endian, and nothing more.
    void writeControllerMap(const std::vector<int32_t>& entries) const { writeFile(folder / "cm.inf", words(entries)); }
    std::vector<int32_t> readControllerMap() const {
        const std::string bytes = readFile(folder / "cm.inf");
        std::vector<int32_t> out(bytes.size() / 4);
        for (std::size_t i = 0; i < out.size(); ++i) {
            uint32_t w = 0;
            for (int k = 0; k < 4; ++k)
                w |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i * 4 + k])) << (8 * k);
            out[i] = static_cast<int32_t>(w);
        }
        return out;
    }

    SettingsSandbox settings;
    ScratchFolder folder;

private:
    static std::string words(const std::vector<int32_t>& entries) {
        std::string bytes;
        for (int32_t e : entries)
            for (int k = 0; k < 4; ++k) bytes += static_cast<char>((static_cast<uint32_t>(e) >> (8 * k)) & 0xFF);
        return bytes;
    }

    void writeSet(const std::string& name, const std::string& prefix, double frequency) const {
        struct Zone {
            const char* suffix;
            int lowKey, highKey;
        };
        const Zone zones[] = {{"_low", 0, 71}, {"_mid", 72, 83}, {"_high", 84, 127}};
        std::string text = "<" + name + "> tune <0>\n";
        for (const Zone& z : zones) {
            const std::string file = prefix + z.suffix;
            writeSine(file + ".raw", frequency);
            // files <count><name><loop><-><length>, twelve unused, key and
            // velocity ranges, gains and offsets, three unused.
            text += "<1><" + file + "><0><0><" + std::to_string(kFixtureSampleFrames) + ">";
            for (int i = 0; i < 12; ++i) text += "<0>";
            text += "<" + std::to_string(z.lowKey) + "><" + std::to_string(z.highKey) + "><0><127>";
            text += "<1.0><1.0><0.0><0.0><0><0><0>\n";
        }
        text += "<<<end>\n";
        writeFile(folder / (name + ".SF.txt"), text);
    }

    void writeSine(const std::string& file, double frequency) const {
        std::string bytes;
        for (uint32_t i = 0; i < kFixtureSampleFrames; ++i) {
            const double phase = 2.0 * std::numbers::pi * frequency * static_cast<double>(i) / kFixtureRate;
            const auto v = static_cast<uint16_t>(static_cast<int16_t>(std::lround(16000.0 * std::sin(phase))));
            bytes += static_cast<char>(v & 0xFF);
            bytes += static_cast<char>(v >> 8);
        }
        writeFile(folder / file, bytes);
    }
};

}  // namespace veltrane::testing
