/*
 * Checks how a host block is cut into slices, how six stages run on each slice, and how blocks
 * stay silent while a sample set is fetched. The fixture cases use warmUp() to get past the first
 * load with the clock still at 0, then render and read back what the recording stages and the
 * recording loader noted. Two shared values steer the outcome: loadedSampleSet, a set number or a
 * marker, and sampleSetLoadDelay, a countdown in blocks. A sample rate has to be given before the
 * first rendered slice, because the engine keeps the one it finds there.
 */
#include <cmath>
#include <limits>
#include <optional>

#include "support/plugin_fixture.h"

namespace veltrane::testing {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The float nearest 0.01 lies slightly below it, so 44100 times it is about 440.99999. Rounded to
// float, that product would become 441 before the truncation, so the expected 440 needs a wider
// intermediate.
TEST(SliceLength, TruncatedProductOfRateAndTheSingleFloatHundredth) {
    struct Case {
        float rate;
        uint32_t frames;
    };
    // Zero, negative and NaN rates must give 0, and infinity must meet the cap, before any
    // conversion to an integer, which would be undefined for values out of range. 1638400 gives
    // 16383.9996, the last length below the cap.
    const Case cases[] = {
        {44100.0f, 440},  // 440.99999, not 441
        {48000.0f, 479},     {96000.0f, 959},
        {101.0f, 1},         {100.0f, 0},  // 0.99999998
        {99.0f, 0},          {0.0f, 0},
        {-44100.0f, 0},      {kNaN, 0},
        {1638400.0f, 16383}, {1700000.0f, 16384},  // capped at the cross-fade buffers' length
        {5.0e7f, 16384},     {std::numeric_limits<float>::infinity(), 16384},
    };
    for (const Case& c : cases) EXPECT_EQ(sliceLength(c.rate), c.frames) << "rate " << c.rate;
}

class BlockDriver : public PluginFixture {};

// A table's cases, each on a fresh plug-in of its own.
template <class Case>
class BlockDriverCases : public BlockDriver, public ::testing::WithParamInterface<Case> {};

struct SliceCase {
    std::optional<float> rate;  // none: the host never sets one
    uint32_t frames;
    std::vector<uint32_t> slices;
};
// The last slice takes what is left: 1000 frames at 44100 are 440 + 440 + 120, and 40000 at the
// capped length are 16384 + 16384 + 7232. A rate whose slice length is 0 has to yield no slice at
// all, since steps of 0 frames would never reach the end of the block.
const SliceCase kSliceCases[] = {
    {std::nullopt, 440, {440}},
    {44100.0f, 440, {440}},
    {44100.0f, 441, {440, 1}},
    {44100.0f, 1000, {440, 440, 120}},
    {44100.0f, 256, {256}},
    {48000.0f, 1000, {479, 479, 42}},
    {101.0f, 3, {1, 1, 1}},
    {2.0e6f, 40000, {16384, 16384, 7232}},
    {44100.0f, 0, {}},
    {99.0f, 512, {}},
    {0.0f, 512, {}},
    {kNaN, 512, {}},
};
using BlockDriverSlices = BlockDriverCases<SliceCase>;
TEST_P(BlockDriverSlices, CutsBlocksIntoSlices) {
    const SliceCase& c = GetParam();
    // This has to precede warmUp(), which already renders a slice and so fixes the rate.
    if (c.rate) plugin->setSampleRate(*c.rate);
    warmUp();
    renderReplacing(c.frames);
    EXPECT_EQ(stages->slices(), c.slices) << "rate " << c.rate.value_or(-1) << ", " << c.frames << " frames";
    // The slices tile the block.
    uint32_t next = 0;
    for (const StageCall& call : stages->calls) {
        // A slice is recorded once per stage, so counting one stage alone adds its frames once.
        if (call.stage != kVoices) continue;
        EXPECT_EQ(call.first, next);
        next += call.count;
    }
    EXPECT_EQ(internals(*plugin).ctx.sampleClock, next) << "the clock counts rendered frames only";
}
INSTANTIATE_TEST_SUITE_P(Table, BlockDriverSlices, ::testing::ValuesIn(kSliceCases));

TEST_F(BlockDriver, RunsTheSixStagesInOrderOnEverySlice) {
    warmUp();
    renderReplacing(1000);
    ASSERT_EQ(stages->calls.size(), 18u);
    // With six records to a slice, i - i % 6 is the slice's first record: for i = 9 it is 6, the
    // start of the second slice.
    for (std::size_t i = 0; i < stages->calls.size(); ++i) {
        const StageCall& call = stages->calls[i];
        EXPECT_EQ(call.stage, static_cast<int>(i % 6));
        EXPECT_EQ(call.first, stages->calls[i - i % 6].first) << "all six stages see the same slice";
        EXPECT_EQ(call.count, stages->calls[i - i % 6].count);
    }
}

// Inside a block the index goes up by one per slice. Once the block ends it is the clock divided
// by the last slice's length, 1000 / 120 = 8, and the next block starts again from the full
// length, 1000 / 440 = 2, so the 8 never reaches a stage.
TEST_F(BlockDriver, ClockAndSliceIndexFollowTheRenderedSlices) {
    warmUp();
    renderReplacing(1000);
    std::vector<uint32_t> indices, clocks;
    for (const StageCall& call : stages->calls)
        if (call.stage == kVoices) {
            indices.push_back(call.sliceIndex);
            clocks.push_back(call.sampleClock);
        }
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(clocks, (std::vector<uint32_t>{0, 440, 880}));
    EXPECT_EQ(internals(*plugin).ctx.sampleClock, 1000u);
    EXPECT_EQ(internals(*plugin).ctx.sliceIndex, 1000u / 120u) << "after a block, divided by the length just rendered";

    stages->clear();
    renderReplacing(440);
    ASSERT_EQ(stages->calls.size(), 6u);
    EXPECT_EQ(stages->calls[0].sliceIndex, 1000u / 440u) << "recomputed before the first slice of a block";
}

TEST_F(BlockDriver, AThrowingStageResetsTheEngineAndTheRestStillRuns) {
    warmUp();
    // The call count starts at 0 and belongs to the named stage, so call 1 falls in the second
    // slice. The failing call is recorded too, which keeps the total at 3 * 6 = 18; record 9 is 6
    // + 3, the fourth stage of that slice.
    stages->throwStage = kEffects;
    stages->throwOnCall = 1;  // in the second slice
    renderReplacing(1000);
    EXPECT_EQ(stages->resets, 1);
    ASSERT_EQ(stages->calls.size(), 18u) << "the stages after the failing one ran, and so did the next slice";
    EXPECT_EQ(stages->calls[9].stage, kDcOffset);
    EXPECT_EQ(stages->calls[9].first, 440u);
    EXPECT_EQ(stages->slices(), (std::vector<uint32_t>{440, 440, 120}));
}

// Starting from 0.7, processReplacing must leave just the stages' 0.25, while process adds to what
// is there: 0.7 + 0.25 = 0.95.
TEST_F(BlockDriver, ReplacingOverwritesAndProcessAccumulates) {
    warmUp();
    stages->addValue = 0.25f;
    StereoBlock replaced(300, 0.7f);
    renderBlock(*plugin, replaced.outputs(), 300);
    EXPECT_TRUE(replaced.allEqual(0.25f));

    StereoBlock accumulated(300, 0.7f);
    host->process(nullptr, accumulated.outputs(), 300);
    EXPECT_TRUE(accumulated.allEqual(0.95f));
    EXPECT_TRUE(replaced.guardIntact() && accumulated.guardIntact());
}

// The program change sets a marker and a countdown of two blocks. The first block counts down and
// carries out the pending reset, the second loads, and the third is the first to run the stages.
// Both silent blocks are written with zeros, so the 0.7 they held must be gone.
TEST_F(BlockDriver, ProgramChangeSilencesOneBlockThenReloadsThenSounds) {
    warmUp();
    stages->addValue = 0.25f;
    plugin->setProgram(3);
    EXPECT_EQ(internals(*plugin).loadedSampleSet.load(), kSampleSetReloadRequested);

    StereoBlock first(256, 0.7f);
    renderBlock(*plugin, first.outputs(), 256);
    EXPECT_TRUE(first.allEqual(0.0f));
    EXPECT_TRUE(loader.loads.empty());
    EXPECT_EQ(stages->resets, 1) << "the reset the program change asked for";

    StereoBlock second(256, 0.7f);
    renderBlock(*plugin, second.outputs(), 256);
    EXPECT_TRUE(second.allEqual(0.0f));
    EXPECT_EQ(loader.loads, (std::vector<int32_t>{0}));
    EXPECT_EQ(stages->resets, 2) << "the reload resets the engine first";
    EXPECT_EQ(internals(*plugin).loadedSampleSet.load(), 0);
    EXPECT_TRUE(stages->calls.empty());

    StereoBlock third(256, 0.7f);
    renderBlock(*plugin, third.outputs(), 256);
    EXPECT_TRUE(third.allEqual(0.25f));
}

// The countdown goes by blocks, not frames: two empty blocks are enough to trigger the load, and
// the clock stays at 0 throughout.
TEST_F(BlockDriver, ZeroFrameBlocksRenderNothingButStillCountDown) {
    warmUp();
    plugin->setProgram(1);
    renderReplacing(0);
    renderReplacing(0);
    EXPECT_EQ(loader.loads, (std::vector<int32_t>{0}));
    EXPECT_EQ(internals(*plugin).ctx.sampleClock, 0u);
    renderReplacing(0);
    EXPECT_TRUE(stages->calls.empty());
    EXPECT_EQ(internals(*plugin).ctx.sampleClock, 0u);
    renderReplacing(100);
    EXPECT_EQ(stages->slices(), (std::vector<uint32_t>{100}));
}

// Only the reload marker leads to a load. A plain set number that differs from the selected one
// just mutes the output, however many blocks pass.
TEST_F(BlockDriver, ASetOtherThanTheSelectedStaysSilentAndIsNeverLoaded) {
    warmUp();
    internals(*plugin).loadedSampleSet.store(5);
    for (int i = 0; i < 5; ++i) renderReplacing(256);
    EXPECT_TRUE(stages->calls.empty());
    EXPECT_TRUE(loader.loads.empty());
    EXPECT_EQ(internals(*plugin).loadedSampleSet.load(), 5);
    StereoBlock block(256, 0.7f);
    host->process(nullptr, block.outputs(), 256);
    EXPECT_TRUE(block.allEqual(0.0f)) << "process too overwrites a silent block";
    EXPECT_TRUE(loader.loads.empty());
}

TEST_F(BlockDriver, WhileTheEditorLoadsTheBlocksAreSilentAndTheCountdownWaits) {
    warmUp();
    // The countdown is left at 2 on purpose: it must neither run while the loading marker stands
    // nor delay the sound once a matching set number replaces that marker.
    internals(*plugin).sampleSetLoadDelay.store(2);
    internals(*plugin).loadedSampleSet.store(kSampleSetLoading);
    for (int i = 0; i < 4; ++i) renderReplacing(256);
    EXPECT_EQ(internals(*plugin).sampleSetLoadDelay.load(), 2);
    EXPECT_TRUE(stages->calls.empty());
    EXPECT_TRUE(loader.loads.empty());
    internals(*plugin).loadedSampleSet.store(0);  // the editor finished set 0
    renderReplacing(256);
    EXPECT_EQ(stages->slices(), (std::vector<uint32_t>{256}));
}

// Here one block is enough, where processReplacing takes two. The parameter is stored in the
// current program, so choosing program 0 again applies the 7 and requests its set.
TEST_F(BlockDriver, ProcessReloadsInItsFirstBlock) {
    warmUp();
    plugin->setParameter(kMultisample, 7.0f);
    plugin->setProgram(0);
    StereoBlock block(128, 0.7f);
    host->process(nullptr, block.outputs(), 128);
    EXPECT_TRUE(block.allEqual(0.0f));
    EXPECT_EQ(loader.loads, (std::vector<int32_t>{7}));
    renderReplacing(128);
    EXPECT_EQ(stages->slices(), (std::vector<uint32_t>{128}));
}

// -3.0 reads as -2 and -2.0 as -1: taken at face value they would match the
// reload and loading markers and render without any load.
using BlockDriverNoSet = BlockDriverCases<float>;  // a Multisample value
TEST_P(BlockDriverNoSet, MultisampleValuesThatNameNoSetNeverPassForAMarker) {
    const float value = GetParam();
    warmUp();
    plugin->setParameter(kMultisample, value);
    plugin->setProgram(0);
    renderReplacing(64);
    EXPECT_TRUE(stages->calls.empty()) << value;
    renderReplacing(64);
    // The loader gets one call with the no-set value, and the next block then renders, so having
    // no set counts as a finished load and does not mute the plug-in for good.
    EXPECT_EQ(loader.loads, (std::vector<int32_t>{kNoSampleSet})) << value;
    renderReplacing(64);
    EXPECT_EQ(stages->slices(), (std::vector<uint32_t>{64})) << value;
}
// NaN and minus infinity have no integer equivalent, so a plain cast of them would be undefined.
INSTANTIATE_TEST_SUITE_P(Table, BlockDriverNoSet,
                         ::testing::Values(-3.0f, -2.0f, -1000.0f, kNaN, -std::numeric_limits<float>::infinity()));

TEST_F(BlockDriver, TheEngineRateIsFixedByTheFirstRenderedSlice) {
    plugin->setSampleRate(48000.0f);
    EXPECT_EQ(internals(*plugin).ctx.sampleRate, 44100.0f) << "taken from the host at the first block, not before";
    warmUp();
    EXPECT_EQ(internals(*plugin).ctx.sampleRate, 48000.0f);
    renderReplacing(1000);
    // Had this rate been taken up, the slices would be 959 frames long instead of 479.
    plugin->setSampleRate(96000.0f);
    stages->clear();
    renderReplacing(1000);
    EXPECT_EQ(internals(*plugin).ctx.sampleRate, 48000.0f);
    EXPECT_EQ(stages->slices(), (std::vector<uint32_t>{479, 479, 42}));
}

// At 50 Hz the slice length is 0, so no slice is rendered and the rate is not yet fixed; that is
// why the later 44100 still counts, giving 440 + 72.
TEST_F(BlockDriver, ARateTooLowRendersNothingUntilTheHostFixesIt) {
    plugin->setSampleRate(50.0f);
    warmUp();
    renderReplacing(512);
    EXPECT_TRUE(stages->calls.empty());
    plugin->setSampleRate(44100.0f);
    renderReplacing(512);
    EXPECT_EQ(stages->slices(), (std::vector<uint32_t>{440, 72}));
}

// The 0.7 must survive: a negative frame count or a missing channel may not even produce silence,
// and with the right channel null the left one stays untouched too.
TEST_F(BlockDriver, HostMistakesWriteNothing) {
    warmUp();
    StereoBlock block(16, 0.7f);
    host->processReplacing(nullptr, block.outputs(), -5);
    host->process(nullptr, block.outputs(), -5);
    EXPECT_TRUE(block.allEqual(0.7f));
    host->processReplacing(nullptr, nullptr, 16);
    float* oneChannel[] = {block.left.data(), nullptr};
    host->processReplacing(nullptr, oneChannel, 16);
    EXPECT_TRUE(block.allEqual(0.7f));
    EXPECT_TRUE(stages->calls.empty());
}

}  // namespace
}  // namespace veltrane::testing
