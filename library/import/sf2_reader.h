#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "library/import/source_region.h"

namespace veltrane::import {

// A SoundFont 2 file (2.01 or 2.04) as its hydra describes it. The sample data
// stays in the caller's bytes: smpl and sm24 are views into them.
struct Sf2Generator {
    uint16_t oper = 0;
    uint16_t amount = 0;  // as stored: a signed word, an unsigned word or two range bytes
    int16_t value() const { return static_cast<int16_t>(amount); }
    int low() const { return amount & 0xff; }
    int high() const { return amount >> 8; }
};

struct Sf2Zone {
    std::vector<Sf2Generator> generators;
    std::size_t modulators = 0;
};

struct Sf2Preset {
    std::string name;
    int program = 0, bank = 0;
    std::vector<Sf2Zone> zones;
};

struct Sf2Instrument {
    std::string name;
    std::vector<Sf2Zone> zones;
};

enum Sf2SampleType : uint16_t {
    kMonoSample = 1,
    kRightSample = 2,
    kLeftSample = 4,
    kLinkedSample = 8,
    kRomSample = 0x8000
};

struct Sf2Sample {
    std::string name;
    uint32_t start = 0, end = 0;          // data points of the sample chunk, end exclusive
    uint32_t loopStart = 0, loopEnd = 0;  // loop end: the first point after the loop
    uint32_t rate = 0;
    uint8_t originalPitch = 60;
    int8_t pitchCorrection = 0;  // cents
    uint16_t link = 0;
    uint16_t type = kMonoSample;
};

struct SoundFont {
    int versionMajor = 0, versionMinor = 0;
    std::string name;
    std::vector<Sf2Preset> presets;  // without the terminal record
    std::vector<Sf2Instrument> instruments;
    std::vector<Sf2Sample> samples;
    std::span<const uint8_t> smpl;  // 16-bit little-endian points
    std::span<const uint8_t> sm24;  // the low bytes of 24-bit points; empty when absent or unusable
};

// Reads the RIFF structure and the hydra, checking every size and index against
// what the bytes hold. False with the place and the fault in `error` (no file
// name: the caller knows it).
bool readSoundFont(std::span<const uint8_t> bytes, SoundFont& out, std::string& error);

// The preset's regions: preset and instrument zones combined by the format's
// rules (ranges intersected, preset generators added to the instrument's, global
// zones applied), one region per sample played. A linked stereo sample whose
// partner no zone plays gets its partner added, panned to the other side. What
// is not kept (ROM samples, generators and modulators we do not play) goes into
// `skipped`. False with the place in `error` for points outside the sample data.
bool presetRegions(const SoundFont& font, std::size_t preset, std::vector<SourceRegion>& regions, SkipReport& skipped,
                   std::string& error);

// The format's name of generator `oper` (0..60); empty beyond.
const char* sf2GeneratorName(uint16_t oper);

// Points start..end-1 of the sample chunk as floats in -1..1, with the sm24
// low bytes when the file has them. The range must lie inside smpl.
std::vector<float> soundFontFrames(const SoundFont& font, int64_t start, int64_t end);

// True when the points were stored with 24 bits.
bool hasDeepSamples(const SoundFont& font);

}  // namespace veltrane::import
