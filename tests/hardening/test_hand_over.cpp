// The multisample hand-over when a program selection arrives in the middle of
// another thread's load: the marker that keeps the audio thread away from the
// zones must survive it, and the reload it asked for must follow the load.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "hosting/hosted_plugin.h"
#include "support/plugin_fixture.h"

namespace veltrane::testing {
namespace {

class HandOver : public PluginFixture {
protected:
    // The editor's side up to its load: marker stored, audio calls waited for.
    void beginLoad() {
        internals(*plugin).loadedSampleSet.store(kSampleSetLoading);
        plugin->waitForAudioOutsideBlock();
    }
};

struct SelectionCase {
    const char* name;
    bool fromMidi;  // a MIDI program change on the audio thread, else setProgram from the host
};
void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }

class HandOverSelection : public HandOver, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(HandOverSelection, AProgramSelectedDuringAnotherThreadsLoadWaitsForItsEnd) {
    warmUp();
    plugin->programs()[1].params[kMultisample] = 5.0f;
    beginLoad();
    if (GetParam().fromMidi) {
        EventList change({HostedPlugin::midiEvent(0xC0, 1, 0, 0)});
        plugin->receiveMidi(change.get());
    } else {
        plugin->setProgram(1);
    }
    ASSERT_EQ(plugin->currentProgram(), 1);
    EXPECT_EQ(internals(*plugin).loadedSampleSet.load(), kSampleSetLoading) << "the load in progress lost its marker";

    // Still loading: silent, nothing loaded by the audio thread, no zone read.
    for (int i = 0; i < 4; ++i) renderReplacing(256);
    EXPECT_TRUE(loader.loads.empty());
    EXPECT_TRUE(stages->calls.empty());

    // The load ends with the set it read; the selection's reload follows as
    // after any selection: one silent block, one that loads, then sound.
    internals(*plugin).loadedSampleSet.store(0);
    renderReplacing(256);
    EXPECT_TRUE(loader.loads.empty());
    renderReplacing(256);
    EXPECT_EQ(loader.loads, (std::vector<int32_t>{5}));
    renderReplacing(256);
    EXPECT_EQ(internals(*plugin).loadedSampleSet.load(), 5);
    EXPECT_EQ(stages->slices(), (std::vector<uint32_t>{256}));
}

INSTANTIATE_TEST_SUITE_P(Hardening, HandOverSelection,
                         ::testing::Values(SelectionCase{"FromTheHost", false}, SelectionCase{"FromMidi", true}),
                         [](const ::testing::TestParamInfo<SelectionCase>& info) { return info.param.name; });

// A load that begins while the request waits keeps it waiting for that load too.
TEST_F(HandOver, ARequestWaitingForOneLoadAlsoWaitsForTheNext) {
    warmUp();
    beginLoad();
    plugin->setProgram(0);
    internals(*plugin).loadedSampleSet.store(0);
    beginLoad();  // the editor's next load, before any block ran
    for (int i = 0; i < 3; ++i) renderReplacing(256);
    EXPECT_TRUE(loader.loads.empty());
    EXPECT_EQ(internals(*plugin).loadedSampleSet.load(), kSampleSetLoading);
    internals(*plugin).loadedSampleSet.store(0);
    for (int i = 0; i < 2; ++i) renderReplacing(256);
    EXPECT_EQ(loader.loads, (std::vector<int32_t>{0}));
}

// Without a load in progress a selection requests the reload at once, as before.
TEST_F(HandOver, WithoutALoadInProgressTheRequestIsStoredAtOnce) {
    warmUp();
    plugin->setProgram(0);
    EXPECT_EQ(internals(*plugin).loadedSampleSet.load(), kSampleSetReloadRequested);
    internals(*plugin).loadedSampleSet.store(0);  // e.g. the editor's load, begun and ended after it
    for (int i = 0; i < 3; ++i) renderReplacing(256);
    EXPECT_TRUE(loader.loads.empty()) << "no request left over";
}

}  // namespace
}  // namespace veltrane::testing
