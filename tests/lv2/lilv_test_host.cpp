/*
 * Runs the built LV2 bundle through lilv as a host would, so that tests can send it events and
 * look at its output, notifications and state. BundleWorld loads the bundle and finds the plug-in;
 * LilvTestHost instantiates it, connects its ports and drives it block by block. In each run,
 * waiting worker responses go in first, then the events, then the audio block, and work requested
 * in that block is done afterwards or on a separate thread. The request and response queues are
 * shared with that thread and guarded by workMutex_.
 */
#include "lilv_test_host.h"

#include <gtest/gtest.h>
#include <lv2/atom/util.h>
#include <lv2/presets/presets.h>
#include <lv2/urid/urid.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace veltrane::testing {

namespace {

constexpr std::size_t kEventBytes = 8192;

// The closing slash matters: lilv expects a bundle's URI to name a directory, and resolves the
// files inside against it.
std::string bundleUri() { return std::string("file://") + VELTRANE_LV2_BUNDLE + "/"; }

struct StoreTarget {
    SavedState* state;
    UridMap* urids;
};

// Files each value under its URI and not its number, because a URID means something only to the
// map that issued it. The bytes are copied, as the plug-in's pointer need not outlive this call.
LV2_State_Status storeValue(LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type,
                            uint32_t) {
    auto* target = static_cast<StoreTarget*>(handle);
    const auto* bytes = static_cast<const uint8_t*>(value);
    (*target->state)[target->urids->uri(key)] = {std::vector<uint8_t>(bytes, bytes + size), type};
    return LV2_STATE_SUCCESS;
}

// Hands out a pointer into the saved map itself, so the map must stay alive and unchanged while
// the plug-in restores. A key that was never saved gives null.
const void* retrieveValue(LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) {
    auto* target = static_cast<StoreTarget*>(handle);
    const auto found = target->state->find(target->urids->uri(key));
    if (found == target->state->end()) return nullptr;
    *size = found->second.bytes.size();
    *type = found->second.type;
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    return found->second.bytes.data();
}

LV2_Worker_Status respondFunction(LV2_Worker_Respond_Handle handle, uint32_t size, const void* data) {
    static_cast<LilvTestHost*>(handle)->respondFromWorker(size, data);
    return LV2_WORKER_SUCCESS;
}

}  // namespace

// Loads this one bundle and not the installed ones, so a copy of the plug-in elsewhere on the
// machine cannot be picked up. If the bundle does not hold the plug-in, plugin_ is null, which
// presetUris and LilvTestHost check for.
BundleWorld::BundleWorld() {
    world_ = lilv_world_new();
    LilvNode* bundle = lilv_new_uri(world_, bundleUri().c_str());
    lilv_world_load_bundle(world_, bundle);
    lilv_node_free(bundle);
    LilvNode* uri = lilv_new_uri(world_, lv2::kPluginUri);
    plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
    lilv_node_free(uri);
}

BundleWorld::~BundleWorld() { lilv_world_free(world_); }

std::vector<std::string> BundleWorld::presetUris() const {
    std::vector<std::string> out;
    if (!plugin_) return out;
    LilvNode* presetClass = lilv_new_uri(world_, LV2_PRESETS__Preset);
    LilvNodes* presets = lilv_plugin_get_related(plugin_, presetClass);
    // The nodes belong to the collection, so each URI is copied into a string before the
    // collection is freed.
    LILV_FOREACH(nodes, i, presets) out.emplace_back(lilv_node_as_uri(lilv_nodes_get(presets, i)));
    lilv_nodes_free(presets);
    lilv_node_free(presetClass);
    return out;
}

// The event and notify buffers are made of uint64_t because atoms must start on 8-byte boundaries.
// Without a plug-in or an instance the set-up stops early, before any port is connected.
LilvTestHost::LilvTestHost(BundleWorld& world, double rate, WorkerMode mode)
    : world_(world),
      mode_(mode),
      uris_(std::make_unique<lv2::Uris>(world.urids().map())),
      controls_(kParamCount, 0.0f),
      events_(kEventBytes / sizeof(uint64_t)),
      notify_(lv2::kNotifyBufferBytes / sizeof(uint64_t)) {
    if (!world.plugin()) return;
    lv2_atom_forge_init(&forge_, world.urids().map());
    // The controls at their defaults, as a host starts them.
    std::vector<float> defaults(lilv_plugin_get_num_ports(world.plugin()));
    // Control ports come first in the plug-in, so a parameter's index is also its port's index.
    lilv_plugin_get_port_ranges_float(world.plugin(), nullptr, nullptr, defaults.data());
    for (int i = 0; i < kParamCount; ++i)
        controls_[static_cast<std::size_t>(i)] = defaults[static_cast<std::size_t>(i)];

    // A member, unlike the feature structs below, because the plug-in calls through it during
    // later blocks, when this constructor has long returned.
    schedule_ = {this, scheduleWork};
    LV2_Feature mapFeature{LV2_URID__map, world.urids().map()};
    LV2_Feature unmapFeature{LV2_URID__unmap, world.urids().unmap()};
    LV2_Feature workerFeature{LV2_WORKER__schedule, &schedule_};
    const LV2_Feature* withWorker[] = {&mapFeature, &unmapFeature, &workerFeature, nullptr};
    const LV2_Feature* withoutWorker[] = {&mapFeature, &unmapFeature, nullptr};
    instance_ = lilv_plugin_instantiate(world.plugin(), rate, mode != WorkerMode::kNone ? withWorker : withoutWorker);
    if (!instance_) return;
    worker_ =
        static_cast<const LV2_Worker_Interface*>(lilv_instance_get_extension_data(instance_, LV2_WORKER__interface));
    state_ = static_cast<const LV2_State_Interface*>(lilv_instance_get_extension_data(instance_, LV2_STATE__interface));
    // The plug-in keeps these addresses, so controls_ must not be resized from here on; changing
    // an element is enough to move a control.
    for (int i = 0; i < kParamCount; ++i)
        lilv_instance_connect_port(instance_, static_cast<uint32_t>(i), &controls_[static_cast<std::size_t>(i)]);
    lilv_instance_connect_port(instance_, lv2::kEventsInPort, events_.data());
    lilv_instance_connect_port(instance_, lv2::kNotifyOutPort, notify_.data());
    lilv_instance_activate(instance_);
    // Started last, since the thread uses worker_ and instance_ without checking them.
    if (mode_ == WorkerMode::kOwnThread && worker_) workerThread_ = std::thread([this] { runWorkerThread(); });
}

// The worker thread is joined before the instance is deactivated and freed, as it may be inside
// the plug-in's work call. Requests still queued at that point are dropped.
LilvTestHost::~LilvTestHost() {
    if (workerThread_.joinable()) {
        {
            // Set under the mutex, so the thread cannot miss the wake-up between testing the flag
            // and going to sleep.
            std::lock_guard lock(workMutex_);
            stopWorker_ = true;
        }
        workWake_.notify_all();
        workerThread_.join();
    }
    if (!instance_) return;
    lilv_instance_deactivate(instance_);
    lilv_instance_free(instance_);
}

// The plug-in calls this from inside run. The request is copied because its data is only good for
// the duration of the call.
LV2_Worker_Status LilvTestHost::scheduleWork(LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data) {
    auto* host = static_cast<LilvTestHost*>(handle);
    const auto* bytes = static_cast<const uint8_t*>(data);
    {
        std::lock_guard lock(host->workMutex_);
        host->requests_.emplace_back(bytes, bytes + size);
    }
    host->workWake_.notify_one();
    return LV2_WORKER_SUCCESS;
}

void LilvTestHost::respondFromWorker(uint32_t size, const void* data) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::lock_guard lock(workMutex_);
    responses_.emplace_back(bytes, bytes + size);
}

// Between blocks on this thread, which is not the one inside run: what a host's
// worker thread does, in order.
void LilvTestHost::runWorker() {
    if (!worker_ || mode_ != WorkerMode::kBetweenBlocks) return;
    for (;;) {
        std::vector<uint8_t> request;
        {
            // Held only to take one request. The work call below may answer through
            // respondFromWorker, which locks the same mutex and would deadlock if it were still
            // held.
            std::lock_guard lock(workMutex_);
            if (requests_.empty()) return;
            request = std::move(requests_.front());
            requests_.pop_front();
        }
        worker_->work(lilv_instance_get_handle(instance_), respondFunction, this, static_cast<uint32_t>(request.size()),
                      request.data());
    }
}

void LilvTestHost::runWorkerThread() {
    std::unique_lock lock(workMutex_);
    for (;;) {
        // The condition is tested before sleeping, so a request queued before the thread got here
        // is not missed.
        workWake_.wait(lock, [&] { return stopWorker_ || !requests_.empty(); });
        if (stopWorker_) return;
        std::vector<uint8_t> request = std::move(requests_.front());
        requests_.pop_front();
        lock.unlock();
        worker_->work(lilv_instance_get_handle(instance_), respondFunction, this, static_cast<uint32_t>(request.size()),
                      request.data());
        lock.lock();
    }
}

// Plays one block. Events are written in the order given and not sorted, so midi must be in
// ascending frame order; messages all go in at frame 0, ahead of it.
void LilvTestHost::run(uint32_t frames, const std::vector<TimedMidi>& midi,
                       const std::vector<std::vector<uint8_t>>& messages) {
    left_.assign(frames, 0.0f);
    right_.assign(frames, 0.0f);
    // Connected anew for each block, because assign may have moved the buffers when the block
    // grew.
    lilv_instance_connect_port(instance_, lv2::kLeftOutPort, left_.data());
    lilv_instance_connect_port(instance_, lv2::kRightOutPort, right_.data());
    // The worker's answers reach the plug-in before the block, as hosts deliver them.
    for (;;) {
        std::vector<uint8_t> response;
        {
            std::lock_guard lock(workMutex_);
            if (!worker_ || responses_.empty()) break;
            response = std::move(responses_.front());
            responses_.pop_front();
        }
        worker_->work_response(lilv_instance_get_handle(instance_), static_cast<uint32_t>(response.size()),
                               response.data());
    }
    lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<uint8_t*>(events_.data()), kEventBytes);
    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head(&forge_, &sequence, 0);
    for (const std::vector<uint8_t>& message : messages) {
        lv2_atom_forge_frame_time(&forge_, 0);
        // A message is already a whole atom with its header, as programMessage and renameMessage
        // build it. MIDI below is bare bytes and gets a header first: a 3-byte note takes 8 bytes
        // of time, 8 of header and 3 padded to 8, 24 in all.
        lv2_atom_forge_write(&forge_, message.data(), static_cast<uint32_t>(message.size()));
    }
    for (const TimedMidi& event : midi) {
        lv2_atom_forge_frame_time(&forge_, event.frame);
        lv2_atom_forge_atom(&forge_, static_cast<uint32_t>(event.bytes.size()), uris_->midiEvent);
        lv2_atom_forge_write(&forge_, event.bytes.data(), static_cast<uint32_t>(event.bytes.size()));
    }
    lv2_atom_forge_pop(&forge_, &sequence);
    // The output's capacity, as a host states it before each block.
    auto* notify = reinterpret_cast<LV2_Atom_Sequence*>(notify_.data());
    // Not a sequence until the plug-in makes it one, so a block in which it writes nothing is not
    // read as the previous block's notifications.
    notify->atom.type = 0;
    notify->atom.size = lv2::kNotifyBufferBytes - sizeof(LV2_Atom);
    lilv_instance_run(instance_, frames);
    // Answers produced here wait in responses_ and reach the plug-in at the start of the next run.
    runWorker();
}

// The first blocks let the plug-in ask for work, the pause gives a separate worker thread time to
// do it, and the last blocks deliver the answers and let the plug-in act on them.
void LilvTestHost::settle(uint32_t block) {
    for (int i = 0; i < 4; ++i) run(block);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    for (int i = 0; i < 4; ++i) run(block);
}

// Reads the last block only, as each run overwrites the buffer.
std::vector<lv2::Message> LilvTestHost::notifications() {
    std::vector<lv2::Message> out;
    const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*>(notify_.data());
    if (sequence->atom.type != uris_->atomSequence) return out;
    LV2_ATOM_SEQUENCE_FOREACH(sequence, event) out.push_back(lv2::readMessage(*uris_, &event->body));
    return out;
}

std::vector<std::vector<uint8_t>> LilvTestHost::notificationAtoms() {
    std::vector<std::vector<uint8_t>> out;
    const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*>(notify_.data());
    if (sequence->atom.type != uris_->atomSequence) return out;
    LV2_ATOM_SEQUENCE_FOREACH(sequence, event) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&event->body);
        // Header and body without the padding, the form that run accepts as a message.
        out.emplace_back(bytes, bytes + sizeof(LV2_Atom) + event->body.size);
    }
    return out;
}

std::vector<lv2::Message> LilvTestHost::notificationsOf(lv2::MessageKind kind) {
    std::vector<lv2::Message> out;
    for (const lv2::Message& m : notifications())
        if (m.kind == kind) out.push_back(m);
    return out;
}

// Borrows the forge that run uses, which is harmless between blocks because run points it at
// events_ again. The finished atom states its own size, so only the bytes written are returned,
// not the whole 256.
std::vector<uint8_t> LilvTestHost::programMessage(int32_t program) {
    std::vector<uint64_t> buffer(32);
    lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<uint8_t*>(buffer.data()), buffer.size() * sizeof(uint64_t));
    lv2::writeProgram(forge_, *uris_, program);
    const auto* atom = reinterpret_cast<const LV2_Atom*>(buffer.data());
    const auto* bytes = reinterpret_cast<const uint8_t*>(buffer.data());
    return std::vector<uint8_t>(bytes, bytes + sizeof(LV2_Atom) + atom->size);
}

std::vector<uint8_t> LilvTestHost::renameMessage(const std::string& name) {
    std::vector<uint64_t> buffer(32);
    lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<uint8_t*>(buffer.data()), buffer.size() * sizeof(uint64_t));
    lv2::writeRename(forge_, *uris_, name);
    const auto* atom = reinterpret_cast<const LV2_Atom*>(buffer.data());
    const auto* bytes = reinterpret_cast<const uint8_t*>(buffer.data());
    return std::vector<uint8_t>(bytes, bytes + sizeof(LV2_Atom) + atom->size);
}

// A plug-in without the state interface gives an empty map, just like one that stores nothing.
SavedState LilvTestHost::save() {
    SavedState state;
    if (!state_) return state;
    StoreTarget target{&state, &world_.urids()};
    state_->save(lilv_instance_get_handle(instance_), storeValue, &target, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                 nullptr);
    return state;
}

bool LilvTestHost::restore(const SavedState& state) {
    if (!state_) return false;
    // StoreTarget needs a map it may change, and the copy lives until restore returns, which keeps
    // retrieveValue's pointers valid.
    SavedState copy = state;
    StoreTarget target{&copy, &world_.urids()};
    return state_->restore(lilv_instance_get_handle(instance_), retrieveValue, &target, 0, nullptr) ==
           LV2_STATE_SUCCESS;
}

// Takes a snapshot of this instance and its controls with lilv's own state code and applies it to
// the other host. getPort reads from this host's controls_, and setPort writes to those of the
// other.
void LilvTestHost::copyStateThroughLilvTo(LilvTestHost& other) {
    const auto getPort = [](const char* symbol, void* data, uint32_t* size, uint32_t* type) -> const void* {
        auto* self = static_cast<LilvTestHost*>(data);
        const LilvPlugin* plugin = self->world_.plugin();
        LilvNode* sym = lilv_new_string(self->world_.world(), symbol);
        const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, sym);
        lilv_node_free(sym);
        const uint32_t index = port ? lilv_port_get_index(plugin, port) : UINT32_MAX;
        // A symbol with no port became UINT32_MAX above, so this one test turns away both unknown
        // symbols and ports that are not parameters.
        if (index >= static_cast<uint32_t>(kParamCount)) return nullptr;
        *size = sizeof(float);
        *type = self->uris_->atomFloat;
        return &self->controls_[index];
    };
    const auto setPort = [](const char* symbol, void* data, const void* value, uint32_t size, uint32_t type) {
        auto* self = static_cast<LilvTestHost*>(data);
        const LilvPlugin* plugin = self->world_.plugin();
        LilvNode* sym = lilv_new_string(self->world_.world(), symbol);
        const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, sym);
        lilv_node_free(sym);
        const uint32_t index = port ? lilv_port_get_index(plugin, port) : UINT32_MAX;
        if (index >= static_cast<uint32_t>(kParamCount) || size != sizeof(float) || type != self->uris_->atomFloat)
            return;
        std::memcpy(&self->controls_[index], value, sizeof(float));
    };
    LilvState* state = lilv_state_new_from_instance(world_.plugin(), instance_, world_.urids().map(), nullptr, nullptr,
                                                    nullptr, nullptr, getPort, this, 0, nullptr);
    ASSERT_NE(state, nullptr);
    lilv_state_restore(state, other.instance_, setPort, &other, 0, nullptr);
    lilv_state_free(state);
}

bool LilvTestHost::applyPreset(const std::string& uri) {
    LilvNode* preset = lilv_new_uri(world_.world(), uri.c_str());
    // The bundle's manifest only points to a preset's data; it has to be loaded before lilv can
    // build a state from it.
    lilv_world_load_resource(world_.world(), preset);
    LilvState* state = lilv_state_new_from_world(world_.world(), world_.urids().map(), preset);
    lilv_node_free(preset);
    if (!state) return false;
    // With no port callback the preset's control values are not applied and controls_ stays as it
    // was; only the state properties reach the plug-in.
    lilv_state_restore(state, instance_, nullptr, nullptr, 0, nullptr);
    lilv_state_free(state);
    return true;
}

}  // namespace veltrane::testing
