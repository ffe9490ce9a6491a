#include "plugin/sample_set_loader_thread.h"

#include <chrono>

#include "library/sample_set_loader.h"
#include "plugin/synth_plugin.h"

namespace veltrane {

namespace {

// A request from the audio thread only stores a flag, which this thread reads
// this often: a wake-up would be a futex call on the audio thread, which may
// enter the kernel and be preempted there. Short beside the load it starts.
constexpr auto kPollInterval = std::chrono::milliseconds(5);

// Loading "no set" releases a library's zones and forgets which set it held.
constexpr int kNoSet = -1;

}  // namespace

SampleSetLoaderThread::SampleSetLoaderThread(std::string installFolder, std::unique_ptr<SampleLibrary> first,
                                             std::unique_ptr<SampleLibrary> second, const ZoneTable*& zones,
                                             std::atomic<int32_t>& loadedSampleSet, std::function<void()> gate)
    : installFolder_(std::move(installFolder)),
      libraries_{std::move(first), std::move(second)},
      zones_(zones),
      loadedSampleSet_(loadedSampleSet),
      gate_(std::move(gate)) {
    zones_ = &libraries_[active_]->zoneTable();
    thread_ = std::thread([this] { run(); });
}

SampleSetLoaderThread::~SampleSetLoaderThread() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    // Nobody waits for a load any more; a waiter's load has ended or was never begun.
    done_.notify_all();
}

SampleLibrary& SampleSetLoaderThread::activeLibrary() {
    std::lock_guard lock(mutex_);
    return *libraries_[active_];
}

void SampleSetLoaderThread::loadSampleSet(int32_t set) { audioRequest_.store(set); }

void SampleSetLoaderThread::waitUntilLoaded() {
    // This caller blocks anyway, so it need not wait for the next poll.
    wake_.notify_one();
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return stop_ || (!busy_ && audioRequest_.load() == kNoRequest); });
}

void SampleSetLoaderThread::loadAndWait(int32_t set) {
    std::unique_lock lock(mutex_);
    if (stop_) return;
    editorRequest_ = set;
    const uint64_t mine = ++editorRequests_;
    wake_.notify_all();
    done_.wait(lock, [&] { return stop_ || editorLoadsDone_ >= mine; });
}

void SampleSetLoaderThread::loadOnCallingThread(int32_t set) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return stop_ || !busy_; });
    if (stop_) return;
    busy_ = true;
    lock.unlock();
    load({set, true});
    lock.lock();
    busy_ = false;
    done_.notify_all();
}

void SampleSetLoaderThread::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait_for(lock, kPollInterval,
                       [&] { return stop_ || editorRequest_ != kNoRequest || audioRequest_.load() != kNoRequest; });
        if (stop_) return;
        // A load on another thread (loadOnCallingThread) ends first.
        if (busy_) {
            done_.wait(lock, [&] { return stop_ || !busy_; });
            if (stop_) return;
        }
        Job job{};
        // The editor's load goes first: it is the later one, and its owner waits.
        if (editorRequest_ != kNoRequest) {
            job = {editorRequest_, false};
            editorRequest_ = kNoRequest;
        } else {
            const int32_t set = audioRequest_.exchange(kNoRequest);
            if (set == kNoRequest) continue;
            job = {set, true};
        }
        busy_ = true;
        const uint64_t editorLoads = editorRequests_;
        lock.unlock();
        load(job);
        lock.lock();
        busy_ = false;
        if (!job.fromAudio) editorLoadsDone_ = editorLoads;
        done_.notify_all();
    }
}

void SampleSetLoaderThread::load(const Job& job) {
    SampleLibrary& active = *libraries_[active_];
    SampleLibrary& spare = *libraries_[1 - active_];
    // A set that is held already stays, as the library keeps it.
    const bool replace = active.heldSampleSet() != job.set;
    if (replace) {
        try {
            spare.loadSampleSet(installFolder_, kNoSet);
            spare.loadSampleSet(installFolder_, job.set);
        } catch (...) {
            // An allocation that failed half-way leaves fewer zones, as a missing file does.
        }
        // The marker again, in case a load the audio thread asked for stored its
        // number after the editor's mark; then no audio call reads the old table.
        loadedSampleSet_.store(kSampleSetLoading);
        gate_();
        zones_ = &spare.zoneTable();
        std::lock_guard lock(mutex_);
        active_ = 1 - active_;
    }
    if (job.fromAudio) {
        // Unless the editor has begun a load of its own since, which it ends.
        bool editorWaiting;
        {
            std::lock_guard lock(mutex_);
            editorWaiting = editorRequest_ != kNoRequest;
        }
        int32_t loading = kSampleSetLoading;
        if (!editorWaiting) loadedSampleSet_.compare_exchange_strong(loading, job.set);
    }
    // No audio call reads the old zones now: those that could have ended before
    // the swap, and later ones read the new table.
    if (replace) active.loadSampleSet(installFolder_, kNoSet);
}

}  // namespace veltrane
