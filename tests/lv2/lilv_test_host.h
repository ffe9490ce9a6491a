#pragma once

// A small LV2 host on lilv, as Ardour's or jalv's core is: the built bundle
// loaded into a lilv world, the plug-in instantiated through its descriptor,
// its ports connected to buffers of the host's, MIDI and panel messages sent in
// atom sequences, the host's worker (optional) run between blocks, and the
// state interface called the way a session save and load call it.

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/state/state.h>
#include <lv2/worker/worker.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "formats/lv2/lv2_ports.h"
#include "formats/lv2/messages.h"
#include "urid_map.h"

namespace veltrane::testing {

// A stored property of a state: its bytes and type.
struct StateValue {
    std::vector<uint8_t> bytes;
    LV2_URID type = 0;
};
using SavedState = std::map<std::string, StateValue>;  // by key URI

struct TimedMidi {
    uint32_t frame;
    std::vector<uint8_t> bytes;
};

class BundleWorld {
public:
    // The built bundle, and nothing else of the machine's.
    BundleWorld();
    ~BundleWorld();
    BundleWorld(const BundleWorld&) = delete;
    BundleWorld& operator=(const BundleWorld&) = delete;

    LilvWorld* world() const { return world_; }
    const LilvPlugin* plugin() const { return plugin_; }
    UridMap& urids() { return urids_; }
    // The URIs of the presets the world lists for the plug-in.
    std::vector<std::string> presetUris() const;

private:
    LilvWorld* world_ = nullptr;
    const LilvPlugin* plugin_ = nullptr;
    UridMap urids_;
};

// How the host offers the worker: not at all, run on the test's thread
// between blocks, or on a thread of its own while blocks run.
enum class WorkerMode { kNone, kBetweenBlocks, kOwnThread };

class LilvTestHost {
public:
    LilvTestHost(BundleWorld& world, double rate, bool offerWorker)
        : LilvTestHost(world, rate, offerWorker ? WorkerMode::kBetweenBlocks : WorkerMode::kNone) {}
    LilvTestHost(BundleWorld& world, double rate, WorkerMode mode);
    ~LilvTestHost();
    LilvTestHost(const LilvTestHost&) = delete;
    LilvTestHost& operator=(const LilvTestHost&) = delete;

    bool instantiated() const { return instance_ != nullptr; }

    // One block: the controls as they stand, the MIDI and panel messages given,
    // then the worker's requests carried out and its answers delivered.
    void run(uint32_t frames, const std::vector<TimedMidi>& midi = {},
             const std::vector<std::vector<uint8_t>>& messages = {});
    // Runs silent blocks for a while, sleeping between them, until a set load has surely ended.
    void settle(uint32_t block = 512);

    float& control(int index) { return controls_[static_cast<std::size_t>(index)]; }
    const std::vector<float>& left() const { return left_; }
    const std::vector<float>& right() const { return right_; }
    // The panel messages of the last block, parsed and as the atoms a host
    // hands a UI's port_event.
    std::vector<lv2::Message> notifications();
    std::vector<std::vector<uint8_t>> notificationAtoms();
    // What the last block's messages left of one kind, in order.
    std::vector<lv2::Message> notificationsOf(lv2::MessageKind kind);

    // A panel message as the UI writes it (an atom object), for run's `messages`.
    std::vector<uint8_t> programMessage(int32_t program);
    std::vector<uint8_t> renameMessage(const std::string& name);

    // The state interface called directly, as a host's save and load do.
    SavedState save();
    bool restore(const SavedState& state);
    // Through lilv: the instance's state (ports included) into another's.
    void copyStateThroughLilvTo(LilvTestHost& other);
    // A preset of the world applied through lilv.
    bool applyPreset(const std::string& uri);

    lv2::Uris& uris() { return *uris_; }
    // The worker's answer, kept for the next block. Any thread.
    void respondFromWorker(uint32_t size, const void* data);

private:
    static LV2_Worker_Status scheduleWork(LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data);
    void runWorker();
    void runWorkerThread();

    BundleWorld& world_;
    WorkerMode mode_;
    std::unique_ptr<lv2::Uris> uris_;
    LilvInstance* instance_ = nullptr;
    const LV2_Worker_Interface* worker_ = nullptr;
    const LV2_State_Interface* state_ = nullptr;
    LV2_Worker_Schedule schedule_{};
    std::mutex workMutex_;
    std::condition_variable workWake_;
    bool stopWorker_ = false;
    std::deque<std::vector<uint8_t>> requests_;
    std::deque<std::vector<uint8_t>> responses_;
    std::thread workerThread_;

    std::vector<float> controls_;
    std::vector<float> left_, right_;
    std::vector<uint64_t> events_;  // 8-byte aligned, as atoms are
    std::vector<uint64_t> notify_;
    LV2_Atom_Forge forge_{};
};

}  // namespace veltrane::testing
