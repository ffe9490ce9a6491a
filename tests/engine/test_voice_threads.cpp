#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/voices.h"
#include "support/signal_measure.h"
#include "support/zone_fixture.h"

namespace veltrane {
namespace {

using test::VoiceRig;

TEST(VoiceEngineRequestTest, RequestedAllNotesOffCutsAtTheNextVoiceStage) {
    VoiceRig rig;
    rig.fx.zones.addSine({});
    rig.engine.noteOn(60, 100, 0, 256);
    rig.render(440);
    rig.engine.requestAllNotesOff();
    EXPECT_EQ(rig.engine.voices.count, 1u);  // nothing changes until the audio thread acts
    rig.render(440);
    EXPECT_EQ(rig.engine.voices.count, 0u);
    EXPECT_EQ(test::peak(rig.left), 0.0f);
}

TEST(VoiceEngineRequestTest, ApplyingTheRequestFirstSparesNotesOfTheSameBlock) {
    VoiceRig rig;
    rig.fx.zones.addSine({});
    rig.engine.noteOn(60, 100, 0, 256);
    rig.engine.requestAllNotesOff();
    // processEvents: pending request first, then the block's own note.
    rig.engine.applyPendingNotesOff();
    rig.engine.noteOn(64, 100, 0, 256);
    rig.render(440);
    ASSERT_EQ(rig.engine.voices.count, 1u);
    EXPECT_EQ(rig.engine.voices.key[0], 76);
    EXPECT_GT(test::peak(rig.left), 0.01f);
}

// The editor's thread asks for all notes off while the audio thread plays
// and renders; only the audio thread touches the table.
TEST(VoiceEngineThreaded, AllNotesOffFromAnotherThreadWhileRendering) {
    VoiceRig rig;
    rig.fx.zones.addSine({});
    std::atomic<bool> done{false};
    std::thread editor([&] {
        for (int i = 0; i < 2000 && !done.load(); ++i) {
            rig.engine.requestAllNotesOff();
            std::this_thread::yield();
        }
    });
    for (int block = 0; block < 400; ++block) {
        rig.engine.applyPendingNotesOff();
        rig.engine.noteOn(48 + block % 24, 100, 0, 64);
        rig.render(440);
        ASSERT_LE(rig.engine.voices.count, kVoiceCapacity);
    }
    done = true;
    editor.join();
    rig.engine.requestAllNotesOff();
    rig.render(440);
    EXPECT_EQ(rig.engine.voices.count, 0u);
}

}  // namespace
}  // namespace veltrane
