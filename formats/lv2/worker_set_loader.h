#pragma once

#include <atomic>
#include <cstdint>

#include "plugin/set_loader.h"

namespace veltrane::lv2 {

// The set loads of an instrument whose host offers the LV2 worker: the block
// driver's request is only noted here on the audio thread, and the front end
// hands it to the host's worker once the block has been rendered (outside the
// instrument's audio call, so that a host that runs the work at once, as some
// do while exporting, does not wait on a gate its own call holds shut).
class WorkerSetLoader final : public SampleSetLoader {
public:
    static constexpr int32_t kNoRequest = INT32_MIN;

    // Audio thread: the last request of a block wins.
    void loadSampleSet(int32_t set) override { request_.store(set, std::memory_order_relaxed); }
    bool loadsInBackground() const override { return true; }
    // Audio thread: the request to schedule, or kNoRequest.
    int32_t takeRequest() { return request_.exchange(kNoRequest, std::memory_order_relaxed); }

private:
    std::atomic<int32_t> request_{kNoRequest};
};

}  // namespace veltrane::lv2
