// Rendering allocates nothing: this binary replaces the global operator new
// and counts its calls while the engine renders. Everything else in the
// binary allocates through the same replacement, uncounted.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "engine/engine.h"
#include "support/zone_fixture.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<size_t> allocations{0};

// Kept out of line so the compiler does not pair the malloc and free it sees
// inside with the operators below and warn of a mismatch.
[[gnu::noinline]] void* allocate(size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}

// Over-aligned blocks keep the address malloc gave just before the block, so
// that every form of delete can hand it back; aligned_alloc has no counterpart
// on every platform this suite runs on.
void* allocateAligned(size_t size, std::align_val_t alignment) {
    const size_t align = std::max(static_cast<size_t>(alignment), sizeof(void*));
    void* raw = allocate(size + align + sizeof(void*));
    if (!raw) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw) + sizeof(void*);
    const uintptr_t block = (start + align - 1) & ~(static_cast<uintptr_t>(align) - 1);
    std::memcpy(reinterpret_cast<void*>(block - sizeof(void*)), &raw, sizeof raw);
    return reinterpret_cast<void*>(block);
}

[[gnu::noinline]] void release(void* p) { std::free(p); }
[[gnu::noinline]] void releaseAligned(void* p) {
    if (!p) return;
    void* raw;
    std::memcpy(&raw, reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) - sizeof(void*)), sizeof raw);
    std::free(raw);
}

void* orThrow(void* p) {
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(size_t size) { return orThrow(allocate(size)); }
void* operator new[](size_t size) { return orThrow(allocate(size)); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(size_t size, std::align_val_t a) { return orThrow(allocateAligned(size, a)); }
void* operator new[](size_t size, std::align_val_t a) { return orThrow(allocateAligned(size, a)); }
void* operator new(size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateAligned(size, a); }
void* operator new[](size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateAligned(size, a);
}

void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { releaseAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { releaseAligned(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { releaseAligned(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { releaseAligned(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { releaseAligned(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { releaseAligned(p); }

namespace veltrane {
namespace {

// Counts the operator new calls made while it lives.
class AllocationCount {
public:
    AllocationCount() {
        allocations.store(0);
        counting.store(true);
    }
    ~AllocationCount() { counting.store(false); }
    size_t calls() const { return allocations.load(); }
};

constexpr uint32_t kSlice = 441;

// The whole engine with a played set: two looped zones and one one-shot zone,
// every stage at work.
class NoAllocationTest : public ::testing::Test {
protected:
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
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        for (uint32_t first = 0; first < left.size(); first += kSlice) {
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

    std::array<float, kProgramParamCount> params{};
    EngineContext ctx;
    test::ZoneFixture zones;
    std::unique_ptr<Engine> engine;
    std::vector<float> left, right;
};

TEST_F(NoAllocationTest, TheCounterSeesAnAllocation) {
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
    for (int note = 0; note < 128; ++note) {
        engine->voices.noteOn(note, 1 + note % 127, 0, kVoiceCapacity);
        engine->voices.noteOn(note, 127 - note % 100, 7, kVoiceCapacity);  // steals once the table is full
    }
    for (int block = 0; block < 8; ++block) {
        ctx.pitchBend = block % 2 ? 0.5f : -0.5f;
        renderBlock();
        for (int note = block * 16; note < block * 16 + 16; ++note) engine->voices.noteOff(note);
    }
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
        ASSERT_EQ(count.calls(), 0u) << "effect type " << type;
    }
}

TEST_F(NoAllocationTest, EveryVoiceStageRendersWithoutAllocating) {
    for (VoiceStage stage : {VoiceStage::scalar, VoiceStage::sse2, VoiceStage::avx2}) {
        if (!engine->voices.setVoiceStage(stage)) continue;
        SCOPED_TRACE(voiceStageName(stage));
        for (int note = 30; note < 90; ++note) engine->voices.noteOn(note, 90, 0, kVoiceCapacity);
        AllocationCount count;
        renderBlock();
        renderBlock();
        EXPECT_EQ(count.calls(), 0u);
        engine->voices.allNotesOff();
    }
}

}  // namespace
}  // namespace veltrane
