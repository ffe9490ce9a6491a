#pragma once

// A small SoundFont 2 writer for tests: the hydra and sample chunks built from
// plain structures, so each case makes the file it needs in memory.

#include <cstdint>
#include <string>
#include <vector>

namespace veltrane::test {

struct Sf2Gen {
    uint16_t oper;
    uint16_t amount;
};
inline Sf2Gen sf2Range(uint16_t oper, int low, int high) { return {oper, static_cast<uint16_t>(low | (high << 8))}; }
inline Sf2Gen sf2Value(uint16_t oper, int value) { return {oper, static_cast<uint16_t>(static_cast<int16_t>(value))}; }

struct Sf2BuildSample {
    std::string name;
    std::vector<int16_t> points;
    uint32_t rate = 44100;
    uint8_t root = 60;
    int8_t correction = 0;
    uint32_t loopStart = 0, loopEnd = 0;  // relative to the sample's first point
    uint16_t type = 1;
    uint16_t link = 0;
};

struct Sf2BuildZone {
    std::vector<Sf2Gen> gens;
    int modulators = 0;
};

struct Sf2BuildInstrument {
    std::string name;
    std::vector<Sf2BuildZone> zones;
};

struct Sf2BuildPreset {
    std::string name;
    int bank = 0, program = 0;
    std::vector<Sf2BuildZone> zones;
};

struct Sf2Build {
    int versionMinor = 4;
    std::vector<Sf2BuildSample> samples;
    std::vector<Sf2BuildInstrument> instruments;
    std::vector<Sf2BuildPreset> presets;
    std::vector<uint8_t> sm24;  // written when not empty
};

// Each sample's points are followed by 46 zero points, as the format asks.
inline constexpr uint32_t kSf2Gap = 46;

std::vector<uint8_t> writeSf2(const Sf2Build& build);

// The first point of sample i in the sample chunk.
uint32_t sf2SampleStart(const Sf2Build& build, std::size_t i);

}  // namespace veltrane::test
