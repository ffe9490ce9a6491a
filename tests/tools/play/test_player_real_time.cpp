// The player's process cycle, as JACK's thread runs it: with notes arriving
// on the JACK port and the instrument sounding, it allocates nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "integration/install_fixture.h"
#include "support/counting_new.h"
#include "tools/play/player.h"

namespace veltrane::testing {
namespace {

constexpr uint32_t kBlock = 256;

TEST(PlayerRealTime, AProcessCycleWithNotesAllocatesNothing) {
    InstallFixture install;
    install.writeLibrary();
    Player player(static_cast<uint32_t>(kFixtureRate));
    AlsaSequencerInput::Ring ring;
    player.connect(nullptr, &ring);
    std::vector<float> left(kBlock), right(kBlock);

    // The program's set loads on the loader thread a few blocks after the start.
    for (int i = 0; i < 200 && player.instrument().loadedSampleSet() != player.instrument().selectedSampleSet(); ++i) {
        player.process({}, left.data(), right.data(), kBlock);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(player.instrument().loadedSampleSet(), player.instrument().selectedSampleSet());

    float loudest = 0.0f;
    test::countThisThread = true;
    for (uint8_t block = 0; block < 100; ++block) {
        const JackMidiEvent events[] = {{block, 3, {0x90, static_cast<uint8_t>(48 + block % 24), 100}},
                                        {200, 3, {0x80, static_cast<uint8_t>(48 + (block + 23) % 24), 0}}};
        player.process(events, left.data(), right.data(), kBlock);
        for (float v : left) loudest = std::max(loudest, std::fabs(v));
    }
    test::countThisThread = false;
    EXPECT_EQ(test::countedAllocations.load(), 0u);
    EXPECT_GT(loudest, 0.01f) << "the notes sounded";
}

}  // namespace
}  // namespace veltrane::testing
