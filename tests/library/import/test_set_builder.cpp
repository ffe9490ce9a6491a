#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "engine/sample_zone.h"
#include "engine/voices.h"
#include "library/import/sample_conversion.h"
#include "library/import/set_builder.h"
#include "library/sample_file.h"

namespace veltrane::import {
namespace {

Clip sineClip(double frequency, double level, double rate, std::size_t frames, int channels = 1) {
    Clip clip;
    clip.channels = channels;
    clip.rate = rate;
    clip.frames.resize(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            clip.frames[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                static_cast<float>(level * (c == 0 ? 1.0 : 0.5) *
                                   std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
    return clip;
}

// Regions whose `sample` is the entry of `clips` they play.
ClipProvider fromTable(const std::vector<Clip>& clips) {
    return [&clips](SourceRegion& region, Clip& clip, std::string&) {
        clip = clips[static_cast<std::size_t>(region.sample)];
        return true;
    };
}

SourceRegion region(int sample, int lowKey, int highKey, int lowVelocity = 0, int highVelocity = 127) {
    SourceRegion r;
    r.sample = sample;
    r.start = sample;  // regions of one clip share its frames
    r.lowKey = lowKey;
    r.highKey = highKey;
    r.rootKey = (lowKey + highKey) / 2;
    r.lowVelocity = lowVelocity;
    r.highVelocity = highVelocity;
    return r;
}

double peakOf(const std::vector<int16_t>& frames) {
    int peak = 0;
    for (const int16_t f : frames) peak = std::max(peak, std::abs(int{f}));
    return peak;
}

TEST(SetBuilder, TheSourcesLevelsSurviveTheLoadersNormalisation) {
    // The hard layer is louder in its recording and the soft one is turned down a further 6 dB.
    const std::vector<Clip> clips = {sineClip(440, 0.25, 44100, 4000), sineClip(440, 0.5, 44100, 4000)};
    SourceRegion soft = region(0, 60, 72, 0, 63);
    soft.gainDb = -6.0;
    SourceRegion hard = region(1, 60, 72, 64, 127);
    ImportedSet set;
    std::string error;
    ASSERT_TRUE(buildSet("Layers", {soft, hard}, fromTable(clips), set, error)) << error;
    ASSERT_EQ(set.zones.size(), 2u);
    const BuiltZone& s = set.zones[0];
    const BuiltZone& h = set.zones[1];
    EXPECT_DOUBLE_EQ(h.gainLeft, 1.0);  // the loudest zone
    EXPECT_DOUBLE_EQ(h.gainRight, 1.0);
    EXPECT_NEAR(20 * std::log10(s.gainLeft / h.gainLeft), -6.0 - 6.0206, 0.01);
    // 16-bit frames at 44.1 kHz are written as they were: the gains carry their peaks.
    EXPECT_EQ(peakOf(set.samples[0].frames), 8192);
    EXPECT_EQ(peakOf(set.samples[1].frames), 16384);
    EXPECT_EQ(h.keyOffset, 60.0 - 66);
    EXPECT_EQ(h.lowKey, 72);  // note + 12
    EXPECT_EQ(h.highKey, 84);
}

TEST(SetBuilder, AStereoSampleBecomesALeftAndARightZone) {
    const std::vector<Clip> clips = {sineClip(220, 0.8, 44100, 3000, 2)};
    ImportedSet set;
    std::string error;
    ASSERT_TRUE(buildSet("Wide", {region(0, 0, 127)}, fromTable(clips), set, error)) << error;
    ASSERT_EQ(set.zones.size(), 2u);
    ASSERT_EQ(set.samples.size(), 2u);
    EXPECT_DOUBLE_EQ(set.zones[0].gainLeft, 1.0);
    EXPECT_EQ(set.zones[0].gainRight, 0.0);
    EXPECT_EQ(set.zones[1].gainLeft, 0.0);
    EXPECT_NEAR(set.zones[1].gainRight, 0.5, 1e-4);  // the right channel was recorded 6 dB down
    EXPECT_EQ(set.zones[0].lowKey, 0);
    EXPECT_EQ(set.zones[0].highKey, 127);
}

TEST(SetBuilder, OtherRatesAreResampledWithTheirPitchAndLoop) {
    Clip clip = sineClip(441, 0.5, 22050, 22050);  // one second, 50 frames a cycle
    clip.loopStart = 2000;
    clip.loopEnd = 12000;
    SourceRegion r = region(0, 60, 60);
    r.loopMode = LoopMode::continuous;
    ImportedSet set;
    std::string error;
    const std::vector<Clip> clips = {clip};
    ASSERT_TRUE(buildSet("Rate", {r}, fromTable(clips), set, error)) << error;
    ASSERT_EQ(set.zones.size(), 1u);
    const BuiltZone& z = set.zones[0];
    EXPECT_EQ(z.loopStart, 4000u);
    EXPECT_EQ(z.loopEnd, 24000u);
    const std::vector<int16_t>& frames = set.samples[0].frames;
    // A continuous loop keeps only what it plays and the three frames read past its end.
    ASSERT_EQ(frames.size(), 24000u + veltrane::kReadAheadFrames);
    // 441 Hz at 44.1 kHz: 100 frames a cycle, so one cycle on the sample repeats.
    for (std::size_t i = 5000; i < 5100; ++i) ASSERT_NEAR(frames[i], frames[i + 100], 40) << i;
    for (std::size_t j = 0; j < veltrane::kReadAheadFrames; ++j) EXPECT_EQ(frames[24000 + j], frames[4000 + j]);
}

TEST(SetBuilder, ALoopFromTheFirstFrameIsLedIntoByItsOwnEnd) {
    Clip clip = sineClip(441, 0.5, 44100, 9000);
    clip.loopStart = 0;
    clip.loopEnd = 8800;  // 88 cycles
    SourceRegion r = region(0, 60, 60);
    r.loopMode = LoopMode::continuous;
    const std::vector<Clip> clips = {clip};
    ImportedSet set;
    std::string error;
    ASSERT_TRUE(buildSet("Drone", {r}, fromTable(clips), set, error)) << error;
    const BuiltZone& z = set.zones[0];
    EXPECT_EQ(z.loopStart, veltrane::kLoopJoinFrames);
    EXPECT_EQ(z.loopEnd, veltrane::kLoopJoinFrames + 8800);
    // The frames before the loop are the loop's last ones, so the sound runs on unbroken into it.
    const std::vector<int16_t>& f = set.samples[0].frames;
    for (uint32_t j = 0; j < z.loopStart; ++j) ASSERT_EQ(f[j], f[z.loopEnd - z.loopStart + j]) << j;
}

TEST(SetBuilder, DeepSamplesAreDitheredNotTruncated) {
    // A level between two 16-bit steps: dither spreads it over both, so its mean survives.
    Clip clip;
    clip.deep = true;
    clip.frames.assign(20000, 0.0f);
    for (std::size_t i = 0; i < clip.frames.size(); ++i) clip.frames[i] = (i % 2 ? 1.0f : -1.0f) * 0.5f;
    clip.frames[0] = 1.0f;  // the peak fixes the scale
    std::vector<int16_t> out;
    const double peak = quantiseTo16(clip.frames, false, 7, out);
    EXPECT_EQ(peak, 1.0);
    std::set<int> odd;
    double sum = 0;
    for (std::size_t i = 1; i < out.size(); i += 2) {
        odd.insert(out[i]);
        sum += out[i];
    }
    EXPECT_GE(odd.size(), 2u);  // not one fixed value
    EXPECT_NEAR(sum / (out.size() / 2), 32765.0 * 0.5, 0.05);
    // The same source gives the same bytes.
    std::vector<int16_t> again;
    quantiseTo16(clip.frames, false, 7, again);
    EXPECT_EQ(out, again);
}

TEST(KeyThinning, MoreThan128ZonesMergeTheNarrowestRangesIntoTheirNeighbours) {
    // 70 stereo key slots in one layer plus one in another: 142 zones.
    std::vector<SourceRegion> regions;
    for (int k = 0; k < 70; ++k) regions.push_back(region(k, 20 + k, 20 + k, 0, 100));
    regions.back().highKey = 108;  // the top range is wide and survives
    regions.push_back(region(70, 0, 127, 101, 127));
    std::vector<int> zones(regions.size(), 2);
    std::vector<std::string> merged;
    ASSERT_TRUE(thinKeyRanges(regions, zones, 128, merged));
    EXPECT_EQ(regions.size(), 64u);
    EXPECT_EQ(merged.size(), 7u);
    // Every key the layer played is still played, by exactly one range.
    std::vector<int> cover(128, 0);
    for (const SourceRegion& r : regions)
        if (r.lowVelocity == 0)
            for (int k = r.lowKey; k <= r.highKey; ++k) ++cover[static_cast<std::size_t>(k)];
    for (int k = 20; k <= 108; ++k) EXPECT_EQ(cover[static_cast<std::size_t>(k)], 1) << k;
    EXPECT_TRUE(
        std::any_of(regions.begin(), regions.end(), [](const SourceRegion& r) { return r.lowVelocity == 101; }));
}

TEST(KeyThinning, LayersThatDifferOnlyInLevelJoinBeforeAnyKeyGivesWay) {
    // 40 key ranges x 2 layers x stereo = 160 zones. Below key 60 the layers
    // share their samples; above it the hard layer has samples of its own.
    std::vector<SourceRegion> sources;
    for (int k = 0; k < 40; ++k) {
        SourceRegion soft = region(k, 40 + k, 40 + k, 0, 63);
        soft.gainDb = -6.0;
        SourceRegion hard = region(40 + k < 60 ? k : 100 + k, 40 + k, 40 + k, 64, 127);
        sources.push_back(soft);
        sources.push_back(hard);
    }
    std::vector<SourceRegion> regions = sources;
    for (std::size_t i = 0; i < regions.size(); ++i) regions[i].start = static_cast<int64_t>(i);
    std::vector<int> zones(regions.size(), 2);
    std::vector<std::string> merged;
    ASSERT_TRUE(mergeSharedLayers(sources, regions, zones, 128, merged));
    ASSERT_EQ(regions.size(), 60u);  // 20 joined, 40 still in two layers
    ASSERT_EQ(merged.size(), 1u);
    for (const SourceRegion& r : regions) {
        const SourceRegion& source = sources[static_cast<std::size_t>(r.start)];
        if (r.lowKey < 60) {
            EXPECT_EQ(r.lowVelocity, 0);
            EXPECT_EQ(r.highVelocity, 127);
            EXPECT_EQ(source.gainDb, 0.0);  // the upper layer's level
        } else {
            EXPECT_TRUE(r.highVelocity == 63 || r.lowVelocity == 64);
        }
    }
    // Under the limit nothing is joined.
    std::vector<SourceRegion> few(regions.begin(), regions.begin() + 4);
    std::vector<int> fewZones(4, 2);
    EXPECT_TRUE(mergeSharedLayers(sources, few, fewZones, 128, merged));
    EXPECT_EQ(few.size(), 4u);
}

TEST(KeyThinning, ALayerKeepsItsLastRangeAndTooManyLayersFail) {
    std::vector<SourceRegion> regions;
    for (int layer = 0; layer < 65; ++layer) regions.push_back(region(layer, 0, 127, layer, layer));
    std::vector<std::string> merged;
    EXPECT_FALSE(thinKeyRanges(regions, std::vector<int>(regions.size(), 2), 128, merged));
}

TEST(VelocityLayers, AdjacentLayersPlayEveryMidiVelocityOnceAsTheVoicesTestIt) {
    const std::vector<std::pair<int, int>> layers = {{1, 40}, {41, 63}, {64, 64}, {65, 100}, {101, 127}};
    for (int midi = 1; midi <= 127; ++midi) {
        const float stored = static_cast<float>(midi) / 127.0f;  // as note-on stores it
        int matches = 0, expectedLayer = -1, matchedLayer = -2;
        for (std::size_t i = 0; i < layers.size(); ++i) {
            SampleZone zone;
            zone.lowKey = 0;
            zone.highKey = 127;
            int low = 0, high = 0;
            testedVelocityRange(layers[i].first, layers[i].second, low, high);
            zone.lowVelocity = static_cast<uint32_t>(low);
            zone.highVelocity = static_cast<uint32_t>(high);
            if (zoneMatches(72, stored, zone)) {
                ++matches;
                matchedLayer = static_cast<int>(i);
            }
            if (midi >= layers[i].first && midi <= layers[i].second) expectedLayer = static_cast<int>(i);
        }
        EXPECT_EQ(matches, 1) << "velocity " << midi;
        // Velocities the voices cannot tell apart go to the lower layer; the others to their own.
        EXPECT_LE(std::abs(matchedLayer - expectedLayer), 1) << "velocity " << midi;
    }
}

}  // namespace
}  // namespace veltrane::import
