/*
 * Checks that a SoundFont written to bytes and read back yields the regions the format's rules
 * call for, and that damaged bytes are refused with a one-line message. A test describes a font as
 * an Sf2Build, writeSf2 lays it out in memory, readSoundFont parses the bytes, and presetRegions
 * or soundFontFrames then works on the parsed font, so parsing has to come first. What the reader
 * does not play collects in a SkipReport. Most tests start from layeredFont, and their expected
 * numbers follow from its values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "library/import/sf2_reader.h"
#include "support/sf2_writer.h"

namespace veltrane::import {
namespace {

using test::Sf2Build;
using test::sf2Range;
using test::sf2Value;

// Generator numbers as the SoundFont format assigns them, in the 16-bit width they have in the
// file. Amounts are in the format's units: kCoarse in semitones, kFine in cents, kPan from -500 to
// 500, and kModes 3 loops until the key is released.
enum : uint16_t {
    kPan = 17,
    kAttackVolEnv = 34,
    kInstrument = 41,
    kKeyRange = 43,
    kVelRange = 44,
    kAttenuation = 48,
    kCoarse = 51,
    kFine = 52,
    kSampleId = 53,
    kModes = 54,
    kRootKey = 58,
    kStartOffset = 0,
    kLoopEndOffset = 3
};

// A sawtooth from 0 to 4900 in steps of 100 that restarts after 50 points. Point 1 is 100, which
// the 24-bit test relies on, so a new step changes its expected value too.
std::vector<int16_t> ramp(int n) {
    std::vector<int16_t> p(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) p[static_cast<std::size_t>(i)] = static_cast<int16_t>(100 * (i % 50));
    return p;
}

// One preset with a global zone over one instrument with a global zone and two
// sample zones: what the combination rules act on.
Sf2Build layeredFont() {
    Sf2Build b;
    b.samples.push_back({.name = "low",
                         .points = ramp(1000),
                         .rate = 22050,
                         .root = 48,
                         .correction = -7,
                         .loopStart = 200,
                         .loopEnd = 800});
    b.samples.push_back({.name = "high", .points = ramp(1200), .root = 72, .loopStart = 100, .loopEnd = 1100});
    // The first zone names no sample, which makes it the global one: its tuning and pan are
    // defaults that a later zone can replace, as the third does with pan 300. A sample id ends its
    // zone's generator list, as the format requires.
    b.instruments.push_back({"Keys",
                             {{{sf2Value(kCoarse, 1), sf2Value(kPan, -200)}},
                              {{sf2Range(kKeyRange, 30, 60), sf2Value(kFine, 10), sf2Value(kSampleId, 0)}},
                              {{sf2Range(kKeyRange, 61, 100), sf2Range(kVelRange, 0, 90), sf2Value(kRootKey, 64),
                                sf2Value(kModes, 3), sf2Value(kAttenuation, 50), sf2Value(kPan, 300),
                                sf2Value(kStartOffset, 4), sf2Value(kLoopEndOffset, -2), sf2Value(kSampleId, 1)}}}});
    // The first zone names no instrument, so it is global here too. Preset amounts add to the
    // instrument's, while the preset's key range narrows it: 61-100 within 40-80 leaves 61-80.
    b.presets.push_back({"Piano",
                         0,
                         3,
                         {{{sf2Range(kKeyRange, 40, 80), sf2Value(kAttenuation, 30)}},
                          {{sf2Value(kFine, 5), sf2Value(kInstrument, 0)}}}});
    return b;
}

// The regions of the file's first preset, read back from its bytes.
std::vector<SourceRegion> firstPresetRegions(const Sf2Build& build, SkipReport& skipped) {
    const std::vector<uint8_t> bytes = test::writeSf2(build);
    SoundFont font;
    std::string error;
    std::vector<SourceRegion> regions;
    // EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not compile in a
    // function that returns a vector.
    EXPECT_TRUE(readSoundFont(bytes, font, error)) << error;
    EXPECT_TRUE(presetRegions(font, 0, regions, skipped, error)) << error;
    return regions;
}

TEST(SoundFontRegions, PresetAndInstrumentZonesCombineByTheFormatsRules) {
    const Sf2Build build = layeredFont();
    const std::vector<uint8_t> bytes = test::writeSf2(build);
    SoundFont font;
    std::string error;
    ASSERT_TRUE(readSoundFont(bytes, font, error)) << error;
    ASSERT_EQ(font.presets.size(), 1u);
    EXPECT_EQ(font.presets[0].program, 3);
    std::vector<SourceRegion> regions;
    SkipReport skipped;
    ASSERT_TRUE(presetRegions(font, 0, regions, skipped, error)) << error;
    ASSERT_EQ(regions.size(), 2u);

    const SourceRegion& low = regions[0];
    EXPECT_EQ(low.lowKey, 40);  // 30-60 within the preset's 40-80
    EXPECT_EQ(low.highKey, 60);
    EXPECT_EQ(low.rootKey, 48);  // the sample's own
    // Instrument global coarse 1 and local fine 10, the preset's fine 5, the sample's correction -7.
    EXPECT_DOUBLE_EQ(low.tuneCents, 100 + 10 + 5 - 7);
    // One unit of attenuation counts as 0.04 dB, so 30 units give -1.2 dB. The zone has no
    // velocity range, so no velocity term is added.
    EXPECT_DOUBLE_EQ(low.gainDb, -0.04 * 30);  // the preset's attenuation added to none
    EXPECT_DOUBLE_EQ(low.pan, -200 / 500.0);   // the instrument's global zone
    EXPECT_EQ(low.loopMode, LoopMode::none);
    EXPECT_EQ(low.start, test::sf2SampleStart(build, 0));
    // The end is exclusive: 1000 points from the start.
    EXPECT_EQ(low.end, low.start + 1000);

    const SourceRegion& high = regions[1];
    EXPECT_EQ(high.lowKey, 61);
    EXPECT_EQ(high.highKey, 80);
    EXPECT_EQ(high.highVelocity, 90);
    EXPECT_EQ(high.rootKey, 64);  // overridingRootKey
    // The instrument's and the preset's attenuation, and the layer's top velocity 90 on the format's curve.
    EXPECT_NEAR(high.gainDb, -0.04 * (50 + 30) + 40 * std::log10(90.0 / 127.0), 1e-12);
    EXPECT_DOUBLE_EQ(high.pan, 300 / 500.0);  // the local zone replaces the global one
    EXPECT_EQ(high.loopMode, LoopMode::sustain);
    const int64_t first = test::sf2SampleStart(build, 1);
    EXPECT_EQ(high.start, first + 4);
    EXPECT_EQ(high.loopStart, first + 100);
    // Loop points count from the sample's first point, not from the moved start: 1100 with the
    // offset of -2 gives 1098, while the start offset of 4 leaves the loop start at 100.
    EXPECT_EQ(high.loopEnd, first + 1098);
    // The font holds no generator that goes unplayed, so an entry here would mean that a played
    // one was reported as skipped.
    EXPECT_TRUE(skipped.counts.empty());
}

TEST(SoundFontRegions, RomSamplesAndGeneratorsWeDoNotPlayAreReportedOnceWithTheirCount) {
    Sf2Build b = layeredFont();
    b.samples[1].type = kRomSample | kMonoSample;
    // The generator goes into all three zones, the global one included, hence 3 times below.
    // Inserting it in front keeps the sample id last in its zone.
    for (auto& zone : b.instruments[0].zones) zone.gens.insert(zone.gens.begin(), sf2Value(kAttackVolEnv, -1200));
    b.instruments[0].zones[1].modulators = 2;
    SkipReport skipped;
    EXPECT_EQ(firstPresetRegions(b, skipped).size(), 1u);
    const std::vector<std::string> lines = skipped.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "generator attackVolEnv (not played) (3 times)");
    EXPECT_EQ(lines[1], "modulators (2 times)");
    EXPECT_EQ(lines[2], "ROM samples (their data is not in the file) (1 time)");
}

TEST(SoundFontRegions, ALoneStereoHalfBringsItsPartnerPannedToTheOtherSide) {
    Sf2Build b;
    b.samples.push_back({.name = "L", .points = ramp(500), .type = kLeftSample, .link = 1});
    b.samples.push_back({.name = "R", .points = ramp(500), .type = kRightSample, .link = 0});
    // Only the left half has a zone, so the second region can come from the sample's link alone.
    b.instruments.push_back({"Pad", {{{sf2Value(kSampleId, 0)}}}});
    b.presets.push_back({"Pad", 0, 0, {{{sf2Value(kInstrument, 0)}}}});
    SkipReport skipped;
    const std::vector<SourceRegion> regions = firstPresetRegions(b, skipped);
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_EQ(regions[0].sample, 0);
    EXPECT_DOUBLE_EQ(regions[0].pan, -1.0);
    EXPECT_EQ(regions[1].sample, 1);
    EXPECT_DOUBLE_EQ(regions[1].pan, 1.0);
}

TEST(SoundFontFrames, TwentyFourBitPointsTakeTheirLowBytesFromSm24) {
    for (const int minor : {4, 1}) {
        SCOPED_TRACE("version 2." + std::to_string(minor));
        Sf2Build b = layeredFont();
        b.versionMinor = minor;
        // Index 2 is one past the last sample, so its start is the number of points before it. The
        // sm24 chunk needs one low byte for each.
        const uint32_t points = test::sf2SampleStart(b, 2);
        b.sm24.assign(points, 0x80);
        const std::vector<uint8_t> bytes = test::writeSf2(b);
        SoundFont font;
        std::string error;
        ASSERT_TRUE(readSoundFont(bytes, font, error)) << error;
        EXPECT_EQ(hasDeepSamples(font), minor == 4);  // sm24 exists from 2.04 on
        const std::vector<float> frames = soundFontFrames(font, 0, 3);
        ASSERT_EQ(frames.size(), 3u);
        const double low = minor == 4 ? 0x80 : 0;
        // Point 1 is 100, scaled by 2^23: with its low byte (25600 + 128) / 8388608, without it
        // 25600 / 8388608, which equals the 16-bit value 100 / 32768.
        EXPECT_DOUBLE_EQ(frames[1], (100 * 256 + low) / 8388608.0);
    }
}

TEST(SoundFontGenerators, EveryRowStandsAtItsNumber) {
    // A sample of the table, enough to show a row that has slipped. 60 is the format's last
    // generator, and the number after it must give an empty string, since EXPECT_STREQ tells that
    // from a null pointer.
    const std::pair<uint16_t, const char*> rows[] = {
        {0, "startAddrsOffset"}, {8, "initialFilterFc"},    {17, "pan"},      {34, "attackVolEnv"},
        {41, "instrument"},      {43, "keyRange"},          {44, "velRange"}, {48, "initialAttenuation"},
        {51, "coarseTune"},      {52, "fineTune"},          {53, "sampleID"}, {54, "sampleModes"},
        {56, "scaleTuning"},     {58, "overridingRootKey"}, {60, "endOper"},  {61, ""}};
    for (const auto& [oper, name] : rows) EXPECT_STREQ(sf2GeneratorName(oper), name) << oper;
}

// Each case spoils a good file in one place; the reader names that place.
TEST(SoundFontBadInput, EveryFaultIsRefusedWithItsPlace) {
    const std::vector<uint8_t> good = test::writeSf2(layeredFont());
    // Offset of the first place in the good file where the four letters stand, or 0 if they are
    // absent. Both returns must be std::size_t, or the lambda's return type cannot be deduced.
    const auto findId = [&](const char* id) {
        for (std::size_t i = 0; i + 4 <= good.size(); ++i)
            if (std::equal(id, id + 4, good.begin() + static_cast<std::ptrdiff_t>(i))) return i;
        return std::size_t{0};
    };
    // Writes a 32-bit value low byte first, the order RIFF uses.
    const auto setWord = [](std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) b[at + static_cast<std::size_t>(k)] = static_cast<uint8_t>(v >> (8 * k));
    };
    struct Row {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> spoil;
        const char* place;  // a part of the message
        bool inRegions;     // found when the preset's regions are made
    };
    // The 8 bytes skipped are the chunk's id and size. A sample header takes 46 bytes, with the
    // sample's end at 24 and its loop end at 32, so shdr + 46 + 32 is the loop end of sample 1,
    // the one whose zone loops.
    const std::size_t shdr = findId("shdr") + 8;
    // A generator takes 4 bytes, its amount in the last two. The fifth is the first sample id,
    // after two in the global zone and a key range and fine tune, so igen + 4 * 4 + 2 is its
    // amount. Adding a generator to layeredFont before it moves this place.
    const std::size_t igen = findId("igen") + 8;
    // The size of the LIST around pdta stands in the 4 bytes before that id, hence the -4. A
    // preset header takes 38 bytes with its first zone's index at 24, so the zone index row spoils
    // the second header, the end marker after the only preset.
    const std::vector<Row> rows = {
        {"not a SoundFont", [](auto& b) { b[8] = 'x'; }, "not a RIFF sfbk", false},
        {"truncated", [](auto& b) { b.resize(b.size() / 2); }, "RIFF header: claims", false},
        {"chunk beyond the file", [&](auto& b) { setWord(b, findId("pdta") - 4, 0x7fffffff); }, "claims", false},
        {"zone index beyond the bags", [&](auto& b) { b[findId("phdr") + 8 + 38 + 24] = 200; }, "beyond the", false},
        {"sample id beyond the headers", [&](auto& b) { b[igen + 4 * 4 + 2] = 9; }, "sample 9 beyond", false},
        {"sample end beyond the data", [&](auto& b) { setWord(b, shdr + 24, 0x00ffffff); }, "outside the sample data",
         true},
        {"zero-length sample", [&](auto& b) { setWord(b, shdr + 24, 0); }, "hold no data", true},
        {"loop outside its sample", [&](auto& b) { setWord(b, shdr + 46 + 32, 0x00fffff0); }, "loop", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> bytes = good;
        row.spoil(bytes);
        SoundFont font;
        std::string error;
        bool ok = readSoundFont(bytes, font, error);
        if (ok) {
            // Faults in the file's structure must stop readSoundFont; only rows about sample
            // bounds may get as far as presetRegions.
            EXPECT_TRUE(row.inRegions) << "read without fault";
            std::vector<SourceRegion> regions;
            SkipReport skipped;
            ok = presetRegions(font, 0, regions, skipped, error);
        }
        EXPECT_FALSE(ok);
        EXPECT_NE(error.find(row.place), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
    }
}

}  // namespace
}  // namespace veltrane::import
