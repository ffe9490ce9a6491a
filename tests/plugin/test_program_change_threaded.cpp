/*
 * Renders on one thread while another sets parameters and selects programs, with a stage that
 * reads all the shared values in each slice. What it reads during the run depends on timing and is
 * not checked; the firm checks come after the join, when one more selection must still lead to a
 * finished load.
 */
#include <atomic>
#include <random>
#include <thread>

#include "support/plugin_fixture.h"

namespace veltrane::testing {
namespace {

// A stage that reads what the engine reads: every live parameter and every
// parameter of the current program, once per slice.
class ReadingStages : public RecordingStages {
public:
    explicit ReadingStages(const EngineContext& ctx) : RecordingStages(ctx), ctx_(ctx) {}
    void renderVoices(float*, float*, uint32_t, uint32_t) override {
        for (int i = 0; i < kProgramParamCount; ++i) checksum += ctx_.param(i) + ctx_.programParam(i);
        ++slices;
    }
    // A plain counter is enough: the audio thread writes it and the test reads it only after the
    // join.
    uint64_t slices = 0;
    double checksum = 0.0;

private:
    // Refers into the plug-in, which therefore has to outlive the stage's last slice.
    const EngineContext& ctx_;
};

TEST(ProgramChangesThreaded, ParametersAndProgramsChangeWhileBlocksRender) {
    SynthPlugin plugin;
    ReadingStages stages(internals(plugin).ctx);
    RecordingLoader loader;
    plugin.setSliceStages(&stages);
    plugin.setSampleSetLoader(&loader);

    std::atomic<bool> done{false};
    std::thread audio([&] {
        StereoBlock block(256);
        while (!done.load(std::memory_order_relaxed)) renderBlock(plugin, block.outputs(), 256);
    });

    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
        const auto index = static_cast<VstInt32>(random() % kParamCount);
        plugin.setParameter(index, static_cast<float>(random() % 1000) / 1000.0f);
        (void)plugin.getParameter(index);
        if (i % 50 == 0) plugin.setProgram(static_cast<VstInt32>(random() % kProgramCount));
    }
    done.store(true);
    audio.join();

    // The hand-over still works after the storm: select, count down, load, sound.
    plugin.setParameter(kMultisample, 4.0f);
    // Selecting the current program again is enough to request a reload. The selection sets the
    // countdown to 2, and the three blocks below see it through to the load of set 4.
    plugin.setProgram(plugin.currentProgram());
    StereoBlock block(256);
    for (int i = 0; i < 3; ++i) renderBlock(plugin, block.outputs(), 256);
    EXPECT_EQ(internals(plugin).loadedSampleSet.load(), 4);
    ASSERT_FALSE(loader.loads.empty());
    EXPECT_EQ(loader.loads.back(), 4);
    EXPECT_GT(stages.slices, 0u);
    EXPECT_GT(stages.notesOff.load(), 0);
}

}  // namespace
}  // namespace veltrane::testing
