// A JACK block's MIDI: the sequencer's messages placed one period late at
// their distance into the period they arrived in, merged by frame with the
// JACK port's, and the ring between the two threads.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tools/play/block_midi.h"

namespace veltrane {
namespace {

constexpr uint64_t kPeriodMicros = 5000;  // 256 frames at 51200 Hz
constexpr uint32_t kFrames = 256;
constexpr uint64_t kCycleStart = 1'000'000;
constexpr uint64_t kPreviousStart = kCycleStart - kPeriodMicros;

TEST(FrameForArrival, KeepsTheDistanceIntoThePeriodBefore) {
    struct Case {
        uint64_t arrival;
        uint32_t frame;
    };
    const Case cases[] = {
        {kPreviousStart, 0},              // the earlier period's first moment
        {kPreviousStart + 2500, 128},     // half way through it
        {kPreviousStart + 4999, 255},     // its last microsecond
        {kPreviousStart - 20000, 0},      // a stall: everything older plays at once
        {kCycleStart + 10, kFrames - 1},  // later than the block should take: its last frame
    };
    for (const Case& c : cases)
        EXPECT_EQ(frameForArrival(c.arrival, kCycleStart, kPeriodMicros, kFrames), c.frame) << c.arrival;
    EXPECT_EQ(frameForArrival(kPreviousStart + 100, kCycleStart, 0, kFrames), 0u) << "no period known";
    EXPECT_EQ(frameForArrival(kPreviousStart + 100, kCycleStart, kPeriodMicros, 0), 0u) << "an empty block";
}

TimedMidiMessage arrivedAt(uint64_t micros, uint8_t note) { return {micros, 3, {0x90, note, 100}}; }

TEST(BlockMidi, MergesThePortsMessagesWithTheSequencersByFrame) {
    AlsaSequencerInput::Ring ring;
    ASSERT_TRUE(ring.push(arrivedAt(kPreviousStart + 1000, 61)));  // frame 51
    ASSERT_TRUE(ring.push(arrivedAt(kPreviousStart + 3000, 62)));  // frame 153
    ASSERT_TRUE(ring.push(arrivedAt(kCycleStart + 1, 63)));        // this cycle's: the next block's
    const std::vector<JackMidiEvent> jack = {{0, 3, {0x90, 50, 1}}, {51, 3, {0x90, 51, 1}}, {200, 3, {0x80, 52, 0}}};

    BlockMidi block;
    const auto out = block.gather(jack, &ring, kCycleStart, kPeriodMicros, kFrames);
    struct Expected {
        uint32_t frame;
        uint8_t data1;
    };
    const Expected expected[] = {{0, 50}, {51, 51}, {51, 61}, {153, 62}, {200, 52}};
    ASSERT_EQ(out.size(), std::size(expected));
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].frame, expected[i].frame) << i;
        EXPECT_EQ(out[i].data1, expected[i].data1) << i;
    }
    ASSERT_NE(ring.peek(), nullptr);
    EXPECT_EQ(ring.peek()->bytes[1], 63) << "left in the ring for the next block";

    const auto next = block.gather({}, &ring, kCycleStart + kPeriodMicros, kPeriodMicros, kFrames);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].frame, 0u);
    EXPECT_EQ(next[0].status, 0x90);
    EXPECT_EQ(ring.peek(), nullptr);
}

TEST(BlockMidi, WithoutASequencerPassesThePortsMessagesAsTheyAre) {
    const std::vector<JackMidiEvent> jack = {{3, 2, {0xC0, 5, 0}}, {90, 3, {0xB0, 64, 127}}};
    BlockMidi block;
    const auto out = block.gather(jack, nullptr, 0, 0, kFrames);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].status, 0xC0);
    EXPECT_EQ(out[0].data1, 5);
    EXPECT_EQ(out[1].frame, 90u);
    EXPECT_EQ(out[1].data2, 127);
}

TEST(TimedMidiRing, RefusesWhenFullAndGivesMessagesInOrderAcrossTheWrap) {
    TimedMidiRing<4> ring;
    for (uint8_t round = 0; round < 3; ++round) {
        for (uint8_t i = 0; i < 4; ++i) EXPECT_TRUE(ring.push(arrivedAt(i, static_cast<uint8_t>(round * 4 + i))));
        EXPECT_FALSE(ring.push(arrivedAt(9, 99))) << "full";
        for (uint8_t i = 0; i < 4; ++i) {
            ASSERT_NE(ring.peek(), nullptr);
            EXPECT_EQ(ring.peek()->bytes[1], round * 4 + i);
            ring.pop();
        }
        EXPECT_EQ(ring.peek(), nullptr);
    }
}

// The sequencer's reader thread and the audio thread at once: every message
// arrives, whole and in order, however the two interleave.
TEST(TimedMidiRingThreaded, AProducerAndAConsumerPassEveryMessageInOrder) {
    constexpr uint64_t kMessages = 200000;
    TimedMidiRing<64> ring;
    std::thread producer([&] {
        for (uint64_t i = 0; i < kMessages; ++i) {
            const auto low = static_cast<uint8_t>(i & 0x7F), high = static_cast<uint8_t>((i >> 7) & 0x7F);
            const TimedMidiMessage m{i, 3, {0x90, low, high}};
            while (!ring.push(m)) std::this_thread::yield();
        }
    });
    uint64_t expected = 0;
    bool inOrder = true;
    while (expected < kMessages) {
        const TimedMidiMessage* m = ring.peek();
        if (!m) {
            std::this_thread::yield();
            continue;
        }
        inOrder = inOrder && m->micros == expected && m->bytes[1] == (expected & 0x7F) &&
                  m->bytes[2] == ((expected >> 7) & 0x7F);
        ring.pop();
        ++expected;
    }
    producer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(ring.peek(), nullptr);
}

}  // namespace
}  // namespace veltrane
