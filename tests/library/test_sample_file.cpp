/*
 * Checks how raw 16-bit samples become playable zones: decoding bytes to frames, normalising and
 * fading them, and making loops join. Frames are encoded to little-endian bytes, served from
 * memory through a ByteSource, and compared with values worked out by hand or with the unprocessed
 * input. Some tests call one stage directly, while others go through readSampleFile, which fills a
 * caller's block and the zone describing it. The zone points into that block, so the block has to
 * outlive it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <cstdint>
#include <vector>

#include "library/sample_file.h"

namespace veltrane::test {
namespace {

// The cast to uint16_t comes before the mask and shift so that negative frames split into their
// two's complement bytes: -32768 is 0x8000 and goes out as 00 80.
std::vector<unsigned char> littleEndian(const std::vector<int16_t>& frames) {
    std::vector<unsigned char> bytes;
    for (const int16_t f : frames) {
        bytes.push_back(static_cast<unsigned char>(static_cast<uint16_t>(f) & 0xff));
        bytes.push_back(static_cast<unsigned char>(static_cast<uint16_t>(f) >> 8));
    }
    return bytes;
}

// Hands out at most `step` bytes per read, as a pipe or a slow file may.
class TrickleSource final : public ByteSource {
public:
    TrickleSource(std::span<const unsigned char> bytes, std::size_t step) : inner_(bytes), step_(step) {}
    std::size_t read(unsigned char* out, std::size_t size) override { return inner_.read(out, std::min(size, step_)); }

private:
    MemorySource inner_;
    std::size_t step_;
};

TEST(SampleFrames, DecodesLittleEndianAndIgnoresAnOddLastByte) {
    std::vector<unsigned char> bytes = littleEndian({1, -1, 32767, -32768, 0x1234});
    bytes.push_back(0x7f);
    std::vector<int16_t> out(10);
    MemorySource source(bytes);
    ASSERT_EQ(readSampleFrames(source, out), 5u);
    EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 5), (std::vector<int16_t>{1, -1, 32767, -32768, 0x1234}));
}

TEST(SampleFrames, StopsWhereTheBlockEnds) {
    // A file that grew after its size was taken: only the allocated frames are read.
    std::vector<int16_t> frames(5000);
    for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<int16_t>(i);
    const std::vector<unsigned char> bytes = littleEndian(frames);
    // The extra frame keeps -7 only if nothing is written past the span; a decoder that ran on
    // would store 3000 there.
    std::vector<int16_t> block(3000 + 1, -7);
    MemorySource source(bytes);
    EXPECT_EQ(readSampleFrames(source, std::span<int16_t>(block.data(), 3000)), 3000u);
    EXPECT_EQ(block[2999], 2999);
    EXPECT_EQ(block[3000], -7);  // the guard frame past the block is untouched
}

TEST(SampleFrames, FramesSplitAcrossReadsComeOutWhole) {
    std::vector<int16_t> frames(2500);
    for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<int16_t>(i * 13 - 9000);
    const std::vector<unsigned char> bytes = littleEndian(frames);
    for (const std::size_t step : {1u, 3u, 2047u}) {
        SCOPED_TRACE(step);
        TrickleSource source(bytes, step);
        std::vector<int16_t> out(frames.size());
        EXPECT_EQ(readSampleFrames(source, out), frames.size());
        EXPECT_EQ(out, frames);
    }
}

// Encodes the frames, then reads them back into block through readSampleFile. The loop points keep
// their defaults, so a looped zone is cross-faded over its whole length. Calling this again with
// the same block may move the frames and leave an older zone dangling.
SampleZone readZone(std::vector<int16_t>& block, const std::vector<int16_t>& frames, bool looped) {
    const std::vector<unsigned char> bytes = littleEndian(frames);
    block.assign(frames.size(), 0);
    SampleZone zone;
    zone.looped = looped ? 1 : 0;
    float guard = 1e-20f;
    MemorySource source(bytes);
    readSampleFile(zone, block.data(), static_cast<uint32_t>(block.size()), source, guard);
    return zone;
}

// With 10000 frames the fade-in covers frames 0 to 43 and the fade-out the last 4410, from frame
// 5590 on. Between them 32767 * 32767/32768 = 32766.00003 is cut to 32766. Frame 5590 is
// multiplied once more at full weight, which gives 32765.00006 and so 32765.
TEST(ConditionSample, OneShotOf10000FramesFadesAtBothEnds) {
    std::vector<int16_t> block;
    const SampleZone zone = readZone(block, std::vector<int16_t>(10000, 16384), false);
    EXPECT_EQ(zone.frameCount, 10000u);
    EXPECT_EQ(zone.playLength, 9997u);
    EXPECT_EQ(zone.data, block.data());

    // Normalised: 16384 reaches the peak, then one more pass of 32767/32768 per rewrite.
    EXPECT_EQ(block[0], 0);
    for (int i = 1; i < 44; ++i) EXPECT_GT(block[i], block[i - 1]) << i;
    EXPECT_LT(block[43], 32766);
    for (int i = 44; i < 5590; ++i) ASSERT_EQ(block[i], 32766) << i;
    EXPECT_EQ(block[5590], 32765);  // the fade-out starts at 1
    for (int i = 5591; i < 10000; ++i) ASSERT_LE(block[i], block[i - 1]) << i;
    EXPECT_LT(block[9999], 16);
    EXPECT_GE(block[9999], 0);
}

TEST(ConditionSample, FadeOutNeedsAtLeast4410FramesAndAOneShot) {
    struct Case {
        std::size_t frames;
        bool looped;
        bool fadesOut;
    };
    // One frame short of the limit, exactly at it, and a loop that is long enough but must not
    // fade because its end runs on into its start.
    const Case cases[] = {{4409, false, false}, {4410, false, true}, {20000, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        std::vector<int16_t> frames(c.frames, 16384);
        float guard = 1e-20f;
        conditionSample(frames, !c.looped, guard);
        EXPECT_EQ(frames.back() < 100, c.fadesOut);
        EXPECT_EQ(frames[100] == 32766, !c.fadesOut);  // 4410 frames fade out from the first
    }
}

// The peak is 32768, one more than int16_t can hold as a positive value, so normalising itself
// scales by 32767/32768 and the later pass scales by the same again. Both factors apply before the
// one truncation: 1000 becomes 999.94 and then 999, where cutting after each step would give 998.
TEST(ConditionSample, ANegativeFullScalePeakShrinksTwiceWithoutSignChanges) {
    std::vector<int16_t> frames(1000);
    for (std::size_t i = 0; i < frames.size(); ++i)
        frames[i] = static_cast<int16_t>(static_cast<int>((i * 7919) % 2001) - 1000);
    frames[500] = -32768;
    frames[501] = 32767;
    frames[502] = 1000;
    const std::vector<int16_t> before = frames;
    float guard = 1e-20f;
    conditionSample(frames, true, guard);

    EXPECT_EQ(frames[500], -32766);  // 32768 (32767/32768)^2
    EXPECT_EQ(frames[501], 32765);
    EXPECT_EQ(frames[502], 999);
    for (std::size_t i = 44; i < frames.size(); ++i) {
        // Truncation goes toward zero, so -1 becomes -0.9999 and then 0; a negative frame may
        // vanish but must not turn positive.
        ASSERT_EQ(frames[i] < 0, before[i] < 0 && frames[i] != 0) << i;
        ASSERT_LE(std::abs(frames[i]), std::abs(before[i])) << i;
    }
}

// Silence has a peak of 0, which cannot serve as a divisor for the scale. Ten frames end inside
// the 44-frame fade-in, so the last one stays under 32767 * 10 / 44 + 1 = 7448.
TEST(ConditionSample, SilenceStaysSilentAndShortSamplesFadeInWhole) {
    std::vector<int16_t> silent(5000, 0);
    float guard = 1e-20f;
    conditionSample(silent, true, guard);
    for (const int16_t f : silent) ASSERT_EQ(f, 0);

    std::vector<int16_t> shortOne(10, 32767);
    conditionSample(shortOne, true, guard);
    EXPECT_EQ(shortOne[0], 0);
    for (std::size_t i = 1; i < shortOne.size(); ++i) EXPECT_GT(shortOne[i], shortOne[i - 1]);
    EXPECT_LT(shortOne[9], 32767 * 10 / 44 + 1);  // still on the way up
}

// The play length ends 3 frames before the data and stops at 0 instead of wrapping: 4 frames give
// 1, while 3 or fewer give 0.
TEST(SampleFile, ShortReadsGiveNoPlayableFrames) {
    for (const std::size_t n : {0u, 1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(n);
        std::vector<int16_t> block;
        const SampleZone zone = readZone(block, std::vector<int16_t>(n, 1000), true);
        EXPECT_EQ(zone.frameCount, n);
        EXPECT_EQ(zone.playLength, n > 3 ? n - 3 : 0);
    }
}

TEST(LoopCrossfade, AnEvenSampleRepeatsAfterHalfItsLength) {
    // Whatever the input, each frame mixes two frames half the length apart with
    // weights summing to 1, and frame i and frame i + n/2 mix the same two.
    std::vector<int16_t> frames(1000);
    uint32_t seed = 12345;
    for (int16_t& f : frames) {
        seed = seed * 1664525u + 1013904223u;
        f = static_cast<int16_t>(seed >> 16);
    }
    const std::vector<int16_t> before = frames;
    ASSERT_TRUE(loopCrossfade(frames));
    for (std::size_t i = 0; i < 500; ++i) ASSERT_EQ(frames[i], frames[i + 500]) << i;
    EXPECT_EQ(frames[0], before[500] / 2);  // the start carries only the middle
    // A quarter of the way in, both weights are 0.5. Each product is truncated and halved on its
    // own before the sum, so two frames of 3 give 1 / 2 + 1 / 2 = 0, not 1.
    EXPECT_EQ(frames[250], static_cast<int16_t>(static_cast<int16_t>(before[250] * 0.5) / 2 +
                                                static_cast<int16_t>(before[750] * 0.5) / 2));
}

// Half the sample is 1000 frames, or ten whole cycles, so the two frames mixed are equal and the
// result is the same tone, halved. The tolerance of 2 takes up the truncations.
TEST(LoopCrossfade, ASteadyToneComesOutAtHalfLevelWithoutAJump) {
    // A sine of 100 frames per cycle in 2000 frames: its halves are in phase.
    std::vector<int16_t> frames(2000);
    for (std::size_t i = 0; i < frames.size(); ++i)
        frames[i] =
            static_cast<int16_t>(std::lround(20000 * std::sin(2 * std::numbers::pi * static_cast<double>(i) / 100)));
    const std::vector<int16_t> before = frames;
    ASSERT_TRUE(loopCrossfade(frames));
    for (std::size_t i = 0; i < frames.size(); ++i) ASSERT_NEAR(frames[i], before[i] / 2, 2) << i;
    // The end joins the start like any two neighbouring frames.
    int largestStep = 0;
    for (std::size_t i = 1; i < frames.size(); ++i)
        largestStep = std::max(largestStep, std::abs(frames[i] - frames[i - 1]));
    EXPECT_LE(std::abs(frames.front() - frames.back()), largestStep);
}

TEST(LoopCrossfade, FewerThanTwoFramesStayAsTheyAre) {
    std::vector<int16_t> one{1234};
    EXPECT_FALSE(loopCrossfade(one));
    EXPECT_EQ(one[0], 1234);
    std::vector<int16_t> none;
    EXPECT_FALSE(loopCrossfade(none));
}

// The 8820 frames are 90 cycles of 98, so the halves lie 45 whole cycles apart and add up instead
// of cancelling. A one-shot of this length would fade from frame 4410 on.
TEST(SampleFile, LoopedSamplesAreCrossFadedAndNotFadedOut) {
    std::vector<int16_t> frames(8820);
    for (std::size_t i = 0; i < frames.size(); ++i)
        frames[i] =
            static_cast<int16_t>(std::lround(30000 * std::sin(2 * std::numbers::pi * static_cast<double>(i) / 98)));
    std::vector<int16_t> block;
    const SampleZone zone = readZone(block, frames, true);
    EXPECT_EQ(zone.playLength, 8817u);
    for (std::size_t i = 0; i < 4410; ++i) ASSERT_EQ(block[i], block[i + 4410]) << i;
    int peakAtEnd = 0;
    for (std::size_t i = 8820 - 200; i < 8820; ++i) peakAtEnd = std::max(peakAtEnd, std::abs(int{block[i]}));
    EXPECT_GT(peakAtEnd, 15000);  // no fade-out on a loop
}

// A decaying tone whose every frame differs from its neighbours, so a frame
// moved or rewritten shows.
std::vector<int16_t> decayingTone(std::size_t n) {
    std::vector<int16_t> frames(n);
    for (std::size_t i = 0; i < n; ++i)
        frames[i] = static_cast<int16_t>(std::lround(30000 * std::exp(-static_cast<double>(i) / 20000.0) *
                                                     std::sin(2 * std::numbers::pi * static_cast<double>(i) / 97.3)));
    return frames;
}

// Runs the same loop in both modes. Only the last kLoopJoinFrames before the loop end are blended,
// so that frame 11999 leads into frame 6000 as frame 5999 does. Without sustain, the frames just
// after the end are overwritten with the loop's start.
TEST(LoopJoin, TheAttackStaysAndTheLoopEndLeadsIntoItsStart) {
    struct Row {
        const char* name;
        bool sustain;
    };
    for (const Row row : {Row{"continuous", false}, Row{"sustain", true}}) {
        SCOPED_TRACE(row.name);
        const std::vector<int16_t> source = decayingTone(20000);
        std::vector<int16_t> block;
        std::vector<unsigned char> bytes = littleEndian(source);
        block.assign(source.size(), 0);
        SampleZone zone;
        zone.looped = 1;
        zone.loopStart = 6000;
        zone.loopEnd = 12000;
        zone.loopSustain = row.sustain ? 1 : 0;
        float guard = 1e-20f;
        MemorySource memory(bytes);
        readSampleFile(zone, block.data(), static_cast<uint32_t>(block.size()), memory, guard);
        EXPECT_EQ(zone.loopStart, 6000u);
        EXPECT_EQ(zone.loopEnd, 12000u);

        // Normalised like every sample, but not cross-faded: the attack keeps its shape.
        int peak = 0;
        for (const int16_t f : source) peak = std::max(peak, std::abs(int{f}));
        const double scale = 32767.0 / peak;
        for (std::size_t i = 44; i < 6000; ++i) ASSERT_NEAR(block[i], source[i] * scale, 2.0) << i;
        // The loop's last frame stands where the frame before its start stood.
        EXPECT_NEAR(block[11999], block[5999], 200.0);
        // The middle of the loop is untouched.
        for (std::size_t i = 6000; i < 12000 - kLoopJoinFrames; ++i) ASSERT_NEAR(block[i], source[i] * scale, 2.0) << i;
        if (row.sustain) {
            // Played on after the release: the frames after the loop are the recording's.
            EXPECT_NEAR(block[12001], source[12001] * scale, 2.0);
        } else {
            // A read that runs past frame 12000 finds what it would find after jumping back to
            // 6000.
            for (std::size_t j = 0; j < kReadAheadFrames; ++j) EXPECT_EQ(block[12000 + j], block[6000 + j]) << j;
        }
    }
}

// The usual fade-in of 44 frames would reach into a loop that starts at 10, and its quiet frames
// would come round again on each pass.
TEST(LoopJoin, TheFadeInStopsAtAnEarlyLoopStart) {
    const std::vector<int16_t> source = decayingTone(5000);
    const std::vector<unsigned char> bytes = littleEndian(source);
    std::vector<int16_t> block(source.size());
    SampleZone zone;
    zone.looped = 1;
    zone.loopStart = 10;
    zone.loopEnd = 4000;
    float guard = 1e-20f;
    MemorySource memory(bytes);
    readSampleFile(zone, block.data(), static_cast<uint32_t>(block.size()), memory, guard);
    int peak = 0;
    for (const int16_t f : source) peak = std::max(peak, std::abs(int{f}));
    const double scale = 32767.0 / peak;
    EXPECT_LT(std::abs(block[5]), std::abs(source[5] * scale) * 0.5);                          // the attack fades in
    for (std::size_t i = 10; i < 44; ++i) ASSERT_NEAR(block[i], source[i] * scale, 2.0) << i;  // the loop does not
}

// An empty loop, a reversed one, one ending past the 9997 playable frames and one ending past the
// data are each rejected. Both points are then reset to 0, and the block must match, frame for
// frame, that of a zone given no loop points.
TEST(LoopJoin, LoopPointsThatDoNotFitLoopTheWholeSampleAsBefore) {
    struct Row {
        uint32_t start, end;
    };
    for (const Row row : {Row{500, 500}, Row{800, 300}, Row{100, 9998}, Row{0, 20000}}) {
        SCOPED_TRACE(std::to_string(row.start) + ".." + std::to_string(row.end));
        const std::vector<int16_t> source = decayingTone(10000);
        std::vector<int16_t> whole, block;
        readZone(whole, source, true);
        const std::vector<unsigned char> bytes = littleEndian(source);
        block.assign(source.size(), 0);
        SampleZone zone;
        zone.looped = 1;
        zone.loopStart = row.start;
        zone.loopEnd = row.end;
        float guard = 1e-20f;
        MemorySource memory(bytes);
        readSampleFile(zone, block.data(), static_cast<uint32_t>(block.size()), memory, guard);
        EXPECT_EQ(zone.loopStart, 0u);
        EXPECT_EQ(zone.loopEnd, 0u);
        EXPECT_EQ(block, whole);
    }
}

}  // namespace
}  // namespace veltrane::test
