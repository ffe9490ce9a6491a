// The audio thread allocates nothing, opens no file and wakes no other thread
// through the kernel while programs change under it, whatever set each one
// plays: this program replaces operator new, the C library's file opens and
// the thread library's wake-ups, and counts those made on that thread.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <thread>
#include <vector>

#include "hosting/hosted_plugin.h"
#include "integration/install_fixture.h"
#include "library/sample_set_loader.h"
#include "support/counting_new.h"
#include "support/plugin_fixture.h"

namespace {

std::atomic<std::size_t> openedOnWatchedThread{0};
std::atomic<std::size_t> wakesOnWatchedThread{0};

void countOpen() {
    if (veltrane::test::countThisThread) openedOnWatchedThread.fetch_add(1, std::memory_order_relaxed);
}

void countWake() {
    if (veltrane::test::countThisThread) wakesOnWatchedThread.fetch_add(1, std::memory_order_relaxed);
}

template <typename Fn>
Fn next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// Flags that carry a mode argument on Linux: O_CREAT and O_TMPFILE's own bit;
// <fcntl.h> is left out, as its checked wrappers would clash with these.
constexpr int kFlagsWithMode = 0100 | 020000000;

int forwardOpen(const char* symbol, const char* path, int flags, va_list args) {
    using Open = int (*)(const char*, int, ...);
    static const Open plain = next<Open>("open");
    static const Open large = next<Open>("open64");
    const Open real = symbol[4] ? large : plain;
    if (flags & kFlagsWithMode) return real(path, flags, va_arg(args, unsigned));
    return real(path, flags);
}

}  // namespace

extern "C" {

FILE* fopen(const char* path, const char* mode) {
    countOpen();
    static const auto real = next<FILE* (*)(const char*, const char*)>("fopen");
    return real(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
    countOpen();
    static const auto real = next<FILE* (*)(const char*, const char*)>("fopen64");
    return real(path, mode);
}

// open and open64 alike; the mode argument is passed on where the flags carry one.
#define VELTRANE_COUNTED_OPEN(name)                           \
    int name(const char* path, int flags, ...) {              \
        countOpen();                                          \
        va_list args;                                         \
        va_start(args, flags);                                \
        const int fd = forwardOpen(#name, path, flags, args); \
        va_end(args);                                         \
        return fd;                                            \
    }
VELTRANE_COUNTED_OPEN(open)
VELTRANE_COUNTED_OPEN(open64)
#undef VELTRANE_COUNTED_OPEN

// A condition variable's notify and a semaphore's post, each a futex call when
// a thread waits.
int pthread_cond_signal(pthread_cond_t* cond) {
    countWake();
    static const auto real = next<int (*)(pthread_cond_t*)>("pthread_cond_signal");
    return real(cond);
}

int pthread_cond_broadcast(pthread_cond_t* cond) {
    countWake();
    static const auto real = next<int (*)(pthread_cond_t*)>("pthread_cond_broadcast");
    return real(cond);
}

int sem_post(sem_t* sem) {
    countWake();
    static const auto real = next<int (*)(sem_t*)>("sem_post");
    return real(sem);
}

}  // extern "C"

namespace veltrane::testing {
namespace {

constexpr uint32_t kBlock = 64;

// The hooks see what the library does: a load on this thread is counted.
TEST(AudioThreadRealTime, TheCountersSeeALoadOnTheirThread) {
    InstallFixture install;
    install.writeLibrary();
    SampleLibrary library;
    library.readCatalogue(install.folder.path());
    test::countedAllocations.store(0);
    openedOnWatchedThread.store(0);
    wakesOnWatchedThread.store(0);
    test::countThisThread = true;
    library.loadSampleSet(install.folder.path(), 1);
    std::condition_variable wake;
    wake.notify_one();
    test::countThisThread = false;
    EXPECT_EQ(library.zoneTable().count, 3u);
    if (test::kCountsAllocations) {
        EXPECT_GT(test::countedAllocations.load(), 0u);
    }
    EXPECT_GT(openedOnWatchedThread.load(), 0u);
    EXPECT_GT(wakesOnWatchedThread.load(), 0u);
}

// Programs of both sets selected from the host's thread and by MIDI program
// changes on the audio thread, with notes between, for many loads: the audio
// thread allocated, opened and woke nothing, and the loads did happen.
TEST(AudioThreadRealTime, ProgramChangesMakeTheAudioThreadAllocateOpenAndWakeNothing) {
    InstallFixture install;
    install.writeLibrary();
    SynthPlugin plugin;
    ASSERT_TRUE(renderUntilLoaded(plugin, kBlock));

    std::atomic<bool> done{false};
    std::atomic<int> setsSeen{0};
    std::thread audio([&] {
        StereoBlock block(kBlock);
        EventList notes({HostedPlugin::midiEvent(0x90, 60, 100, 3), HostedPlugin::midiEvent(0x80, 55, 0, 40)});
        EventList programA({HostedPlugin::midiEvent(0xC0, 0, 0, 0)});
        EventList programB({HostedPlugin::midiEvent(0xC0, 1, 0, 0)});
        test::countedAllocations.store(0);
        openedOnWatchedThread.store(0);
        wakesOnWatchedThread.store(0);
        test::countThisThread = true;
        int32_t last = internals(plugin).loadedSampleSet.load();
        for (long b = 0; !done.load(); ++b) {
            if (b % 97 == 0) plugin.receiveMidi((b / 97) % 2 ? programB.get() : programA.get());
            if (b % 5 == 0) plugin.receiveMidi(notes.get());
            renderBlock(plugin, block.outputs(), kBlock);
            const int32_t loaded = internals(plugin).loadedSampleSet.load();
            if (loaded >= 0 && loaded != last) setsSeen.fetch_add(1);
            if (loaded != kSampleSetLoading) last = loaded;
            if (b % 16 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        test::countThisThread = false;
    });
    for (int i = 0; i < 12; ++i) {
        plugin.setProgram(i % 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (setsSeen.load() < 16 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    done.store(true);
    audio.join();

    EXPECT_GE(setsSeen.load(), 16) << "sets loaded and swapped in while the audio thread ran";
    EXPECT_EQ(test::countedAllocations.load(), 0u);  // 0 also where nothing is counted
    EXPECT_EQ(openedOnWatchedThread.load(), 0u);
    EXPECT_EQ(wakesOnWatchedThread.load(), 0u);
}

}  // namespace
}  // namespace veltrane::testing
