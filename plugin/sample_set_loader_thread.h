#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "plugin/set_loader.h"

namespace veltrane {

class SampleLibrary;
struct ZoneTable;

// The plug-in's own thread for multisample loads, so that the host's audio
// thread never reads a file or allocates. It holds two libraries: the voices
// read the zones of the active one while a load fills the other, which is then
// swapped in and the old zones freed here.
//
// The hand-over, the one gate between the audio thread and a replacement of the
// zones: loadedSampleSet holds kSampleSetLoading while a load runs, so that audio
// calls that begin read no zone; after the load the thread waits (`gate`) until
// no audio call that may have missed the marker is still inside, swaps the
// zone table the engine reads, and only then frees the old one. A load the
// audio thread asked for ends by storing its set number in loadedSampleSet; the
// editor's load leaves that store to the editor, as its protocol says.
class SampleSetLoaderThread final : public SampleSetLoader {
public:
    // `zones` is the engine's zone table pointer, pointed at the active
    // library's table here and at every swap; `gate` waits until no audio call
    // that may have missed a kSampleSetLoading store is still inside.
    SampleSetLoaderThread(std::string installFolder, std::unique_ptr<SampleLibrary> first,
                          std::unique_ptr<SampleLibrary> second, const ZoneTable*& zones,
                          std::atomic<int32_t>& loadedSampleSet, std::function<void()> gate);
    // Waits for a load in progress to end, then ends the thread; a request not
    // yet begun is dropped.
    ~SampleSetLoaderThread() override;
    SampleSetLoaderThread(const SampleSetLoaderThread&) = delete;
    SampleSetLoaderThread& operator=(const SampleSetLoaderThread&) = delete;

    // Audio thread, after it stored kSampleSetLoading: asks for `set` with one
    // atomic store, no system call, and returns at once; the thread polls for
    // it. Of several requests before the thread takes one, the last wins.
    void loadSampleSet(int32_t set) override;
    bool loadsInBackground() const override { return true; }
    // Until every request made so far is loaded and published. For an offline
    // host's audio thread, which may wait, outside its audio call's count.
    void waitUntilLoaded() override;

    // A request as the audio thread makes it, carried out on the calling thread
    // (a host's worker thread) instead of this one, and one load at a time with
    // it: `set` is loaded, swapped in and its number stored before this returns.
    // Never the audio thread.
    void loadOnCallingThread(int32_t set);

    // The editor's load: `set` loaded and swapped in before this returns.
    // Any thread but the audio thread.
    void loadAndWait(int32_t set);

    // The library whose zones the voices read. Its catalogue is the same in
    // both. Not for the audio thread.
    SampleLibrary& activeLibrary();

private:
    struct Job {
        int32_t set;
        bool fromAudio;
    };

    void run();
    void load(const Job& job);

    const std::string installFolder_;
    std::unique_ptr<SampleLibrary> libraries_[2];
    int active_ = 0;  // index into libraries_; written by this thread only
    const ZoneTable*& zones_;
    std::atomic<int32_t>& loadedSampleSet_;
    const std::function<void()> gate_;

    static constexpr int32_t kNoRequest = INT32_MIN;
    std::atomic<int32_t> audioRequest_{kNoRequest};

    std::mutex mutex_;
    std::condition_variable wake_;  // an editor's request, a waiter, or the end; never the audio thread
    std::condition_variable done_;  // a load ended
    int32_t editorRequest_ = kNoRequest;
    uint64_t editorRequests_ = 0;  // counted, so a waiter knows its own is done
    uint64_t editorLoadsDone_ = 0;
    bool busy_ = false;
    bool stop_ = false;
    std::thread thread_;  // last: started once everything above exists
};

}  // namespace veltrane
