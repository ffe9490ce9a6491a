// Rendering allocates nothing: this binary replaces the global operator new
// (support/counting_new.h) and counts its calls while the engine renders.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "support/counting_new.h"
#include "support/zone_fixture.h"

namespace veltrane {
namespace {

// Counts the operator new calls made while it lives.
class AllocationCount {
public:
    // The counter is cleared before counting is switched on. Both variables are global, so only
    // one of these objects may live at a time: a second would reset the first one's count, and its
    // destructor would end the counting early.
    AllocationCount() {
        test::countedAllocations.store(0);
        test::countEveryThread.store(true);
    }
    ~AllocationCount() { test::countEveryThread.store(false); }
    size_t calls() const { return test::countedAllocations.load(); }
};

constexpr uint32_t kSlice = 441;

// The whole engine with a played set: two looped zones and one one-shot zone,
// every stage at work.
class NoAllocationTest : public ::testing::Test {
protected:
    // gtest runs this after the constructor, so the engine is built even when the test is then
    // skipped. Without the skip, a build that cannot count would report zero calls and pass for
    // nothing.
    void SetUp() override {
        if (!test::kCountsAllocations) GTEST_SKIP() << "this sanitizer runtime keeps operator new to itself";
    }
    // Buffers, zones and engine are allocated here, before a test body can start a count. The
    // levels, mixes and feedbacks are nonzero so that the stages have real work to do.
    NoAllocationTest() {
        params[kSustain] = 0.8f;
        params[kRelease] = 0.2f;
        params[kCutoff] = 0.6f;
        params[kReso] = 0.5f;
        params[kFSustain] = 0.5f;
        params[kFAmount] = 0.5f;
        params[kCoarse] = 0.5f;
        params[kFine] = 0.5f;
        params[kLfoRate] = 0.4f;
        params[kLfoDepth] = 0.3f;
        params[kEnsAmount] = 0.6f;
        params[kEnsMix] = 0.5f;
        params[kEffMix] = 0.7f;
        params[kEffDepth] = 0.6f;
        params[kEffRate] = 0.4f;
        params[kEffFeed] = 0.6f;
        params[kDelTime1] = 0.5f;
        params[kDelFeed1] = 0.5f;
        params[kDelMix1] = 0.4f;
        params[kDelTime2] = 0.7f;
        params[kDelFeed2] = 0.5f;
        params[kDelMix2] = 0.4f;
        params[kVol] = 0.6f;
        ctx.liveParams = params.data();
        ctx.programParams.store(params.data());
        test::SineZone looped;
        looped.looped = true;
        looped.playLength = 5000;
        looped.highKey = 70;
        zones.addSine(looped);
        // The same description is reused with new keys and length, so the second zone is looped
        // too. Its 777 frames are shorter than one block of 4 * 441 = 1764 frames.
        looped.lowKey = 71;
        looped.highKey = 127;
        looped.playLength = 777;
        zones.addSine(looped);
        test::SineZone oneShot;
        oneShot.playLength = 20000;
        zones.addSine(oneShot);
        ctx.zones = &zones.table();
        engine = std::make_unique<Engine>(ctx);
        left.resize(kSlice * 4);
        right.resize(kSlice * 4);
    }

    // One block of four slices, the stages in the block driver's order.
    void renderBlock() {
        // Filling in place reuses the storage sized in the constructor; resizing or reassigning
        // here could allocate inside a count.
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        for (uint32_t first = 0; first < left.size(); first += kSlice) {
            // Taken before the clock advances. The clock moves in whole slices, so the division is
            // exact and the index grows by one per pass.
            ctx.sliceIndex = ctx.sampleClock / kSlice;
            engine->renderVoices(left.data(), right.data(), first, kSlice);
            engine->renderEnsemble(left.data(), right.data(), first, kSlice);
            engine->renderEffects(left.data(), right.data(), first, kSlice);
            engine->removeDcOffset(left.data(), right.data(), first, kSlice);
            engine->renderDelays(left.data(), right.data(), first, kSlice);
            engine->applyVolume(left.data(), right.data(), first, kSlice);
            ctx.sampleClock += kSlice;
        }
    }

    // Members are destroyed in reverse order, so the engine goes before the zones, context and
    // parameters it was built on. Keep it declared after them.
    std::array<float, kProgramParamCount> params{};
    EngineContext ctx;
    test::ZoneFixture zones;
    std::unique_ptr<Engine> engine;
    std::vector<float> left, right;
};

TEST_F(NoAllocationTest, TheCounterSeesAnAllocation) {
    // Guards the other tests against a counter stuck at zero: one call for the vector object and
    // one for its 16 floats make at least two.
    AllocationCount count;
    auto p = std::make_unique<std::vector<float>>(16);
    EXPECT_GE(count.calls(), 2u);
}

TEST_F(NoAllocationTest, FullTableThroughTheHeaviestChainAllocatesNothing) {
    params[kEffType] = 132.0f;  // "133. Dist+Sub+XF Fln+FbB2"
    // The first block outside the count: nothing should be lazily set up
    // there either, but a failure here would then say which block it was.
    engine->voices.noteOn(60, 100, 0, kVoiceCapacity);
    renderBlock();

    AllocationCount count;
    // 256 note-ons in all, two for each key. The second argument stays within 1..127: it climbs
    // from 1 to 127 and wraps to 1 at key 127, while the other series stays between 28 and 127.
    for (int note = 0; note < 128; ++note) {
        engine->voices.noteOn(note, 1 + note % 127, 0, kVoiceCapacity);
        engine->voices.noteOn(note, 127 - note % 100, 7, kVoiceCapacity);  // steals once the table is full
    }
    for (int block = 0; block < 8; ++block) {
        ctx.pitchBend = block % 2 ? 0.5f : -0.5f;
        renderBlock();
        // Block b releases keys 16b to 16b + 15, so the eight blocks cover the 128 keys once while
        // the number of held notes shrinks.
        for (int note = block * 16; note < block * 16 + 16; ++note) engine->voices.noteOff(note);
    }
    // The count also spans release, reset and the all-notes-off request. A block is rendered after
    // them so that work put off until rendering is counted as well.
    engine->voices.releaseAllNotes();
    renderBlock();
    engine->resetEngine();
    engine->voices.requestAllNotesOff();
    renderBlock();
    EXPECT_EQ(count.calls(), 0u);
}

TEST_F(NoAllocationTest, EveryEffectChainRendersWithoutAllocating) {
    for (int note = 40; note < 104; ++note) engine->voices.noteOn(note, 100, 0, kVoiceCapacity);
    renderBlock();
    AllocationCount count;
    for (int type = 0; type < 133; ++type) {
        params[kEffType] = static_cast<float>(type);
        renderBlock();
        // The count runs on across effect types, so the loop stops at the first failure; going on
        // would blame later types for the same allocation.
        ASSERT_EQ(count.calls(), 0u) << "effect type " << type;
    }
}

TEST_F(NoAllocationTest, EveryVoiceStageRendersWithoutAllocating) {
    for (VoiceStage stage : {VoiceStage::scalar, VoiceStage::sse2, VoiceStage::avx2}) {
        // A stage that setVoiceStage refuses is passed over, so the test also runs where not all
        // three are available.
        if (!engine->voices.setVoiceStage(stage)) continue;
        SCOPED_TRACE(voiceStageName(stage));
        for (int note = 30; note < 90; ++note) engine->voices.noteOn(note, 90, 0, kVoiceCapacity);
        // Starts after SCOPED_TRACE, which allocates for its own message, and after the note-ons,
        // so just the two rendered blocks are measured.
        AllocationCount count;
        renderBlock();
        renderBlock();
        EXPECT_EQ(count.calls(), 0u);
        engine->voices.allNotesOff();
    }
}

}  // namespace
}  // namespace veltrane
