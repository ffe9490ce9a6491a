/*
 * Connects a JackProcessor to a JACK server. Opening registers the ports and callbacks, activation
 * supplies the processor, and from then on each cycle copies the short MIDI messages into a
 * preallocated array and passes them on with the two output buffers. The shutdown callback only
 * records a reason and a flag, which the control-side methods consult later. JACK holds the
 * object's raw address, so the object must stay in place until its client is closed.
 */
#include "platform/audio/jack_client.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace veltrane {

namespace {

// More messages than one block of any keyboard gives; the rest of a flood is dropped.
constexpr std::size_t kMidiEventsPerBlock = 1024;

// The status is a set of bits and several may be set at once; the first match wins, so a missing
// server is reported ahead of a general initialisation failure.
std::string statusText(jack_status_t status) {
    if (status & JackServerFailed) return "no JACK server is running (start one, e.g. with jackd or qjackctl)";
    if (status & JackNameNotUnique) return "the client name is taken";
    if (status & JackVersionError) return "the JACK server speaks another protocol version";
    if (status & JackInitFailure) return "the JACK client could not be initialised";
    return "the JACK server refused the client";
}

}  // namespace

struct JackClient::Handles {
    jack_client_t* client = nullptr;
    jack_port_t* midiIn = nullptr;
    jack_port_t* left = nullptr;
    jack_port_t* right = nullptr;
};

std::unique_ptr<JackClient> JackClient::open(const std::string& name, std::string& error, bool* noServer) {
    auto self = std::unique_ptr<JackClient>(new JackClient());
    self->jack_ = std::make_unique<Handles>();
    self->midi_.resize(kMidiEventsPerBlock);
    jack_status_t status{};
    jack_client_t* client = jack_client_open(name.c_str(), JackNoStartServer, &status);
    if (!client) {
        error = statusText(status);
        if (noServer) *noServer = (status & JackServerFailed) != 0;
        return nullptr;
    }
    Handles& h = *self->jack_;
    // Stored before the ports are registered, because the destructor closes nothing while this
    // pointer is null.
    h.client = client;
    h.midiIn = jack_port_register(client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    h.left = jack_port_register(client, "out_l", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    h.right = jack_port_register(client, "out_r", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    if (!h.midiIn || !h.left || !h.right) {
        error = "JACK refused to register the client's ports";
        return nullptr;  // the destructor closes the client
    }
    // JACK wants its callbacks set before activation. processor_ is still null here, which is why
    // the callbacks test it.
    jack_set_process_callback(client, &JackClient::processCallback, self.get());
    jack_set_sample_rate_callback(client, &JackClient::sampleRateCallback, self.get());
    jack_set_buffer_size_callback(client, &JackClient::bufferSizeCallback, self.get());
    jack_on_info_shutdown(
        client,
        [](jack_status_t, const char* reason, void* arg) { static_cast<JackClient*>(arg)->noteServerGone(reason); },
        self.get());
    return self;
}

// After a failed open there is no client and nothing to undo. Otherwise processing stops before
// the client is closed; the close itself also runs when the server has gone, and only the
// deactivation is skipped then.
JackClient::~JackClient() {
    if (!jack_ || !jack_->client) return;
    deactivate();
    jack_client_close(jack_->client);
}

bool JackClient::activate(JackProcessor& processor, std::string& error) {
    // Set before jack_activate, since the first process cycle may run before that call returns.
    processor_ = &processor;
    if (jack_activate(jack_->client) != 0) {
        error = "the JACK server would not start the client";
        return false;
    }
    active_.store(true);
    return true;
}

void JackClient::deactivate() {
    // After the server went, the client is a husk: JACK's own calls on it would wait for nothing.
    if (active_.exchange(false) && !serverGone()) jack_deactivate(jack_->client);
}

// Call after activate, since JACK connects only the ports of an active client.
bool JackClient::connectToPlayback(std::string& error) {
    // The list ends with a null pointer, so ports[1] can be read once ports[0] is known to be set.
    // The caller frees the list, here only after the error text has used its first name.
    const char** ports =
        jack_get_ports(jack_->client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
    if (!ports || !ports[0]) {
        if (ports) jack_free(ports);
        error = "the JACK server has no playback ports to connect to";
        return false;
    }
    // A mono device gets both sides on its one port.
    const char* second = ports[1] ? ports[1] : ports[0];
    const bool ok = jack_connect(jack_->client, jack_port_name(jack_->left), ports[0]) == 0 &&
                    jack_connect(jack_->client, jack_port_name(jack_->right), second) == 0;
    if (!ok) error = std::string("JACK would not connect the outputs to ") + ports[0];
    jack_free(ports);
    return ok;
}

std::string JackClient::clientName() const { return jack_get_client_name(jack_->client); }
uint32_t JackClient::sampleRate() const { return jack_get_sample_rate(jack_->client); }
uint32_t JackClient::bufferSize() const { return jack_get_buffer_size(jack_->client); }

// The flag is tested first: its acquire load pairs with the release store in noteServerGone, so
// the text is complete when it is read.
std::string JackClient::shutdownReason() const {
    if (!serverGone()) return {};
    return shutdownReason_[0] ? shutdownReason_ : "the JACK server stopped";
}

uint64_t JackClient::now() { return jack_get_time(); }

void JackClient::cycleTimes(uint64_t& cycleStartMicros, uint64_t& periodMicros) const {
    jack_nframes_t frames = 0;
    jack_time_t start = 0, next = 0;
    float period = 0.0f;
    if (jack_get_cycle_times(jack_->client, &frames, &start, &next, &period) == 0) {
        cycleStartMicros = start;
        // The comparison keeps the unsigned subtraction from wrapping; without a later next time,
        // JACK's period estimate is used, cut to whole microseconds. Start 1000 and next 6333 give
        // 5333.
        periodMicros = next > start ? next - start : static_cast<uint64_t>(period);
    } else {
        cycleStartMicros = jack_get_time();
        // Zero tells the caller that the cycle length is unknown.
        periodMicros = 0;
    }
}

int JackClient::processCallback(uint32_t frames, void* arg) {
    auto* self = static_cast<JackClient*>(arg);
    Handles& h = *self->jack_;
    void* midiBuffer = jack_port_get_buffer(h.midiIn, frames);
    const uint32_t count = midiBuffer ? jack_midi_get_event_count(midiBuffer) : 0;
    std::size_t kept = 0;
    // Skipped events use no slot, since kept advances only for accepted ones; the array's size is
    // the limit, so nothing is allocated here.
    for (uint32_t i = 0; i < count && kept < self->midi_.size(); ++i) {
        jack_midi_event_t e;
        if (jack_midi_event_get(&e, midiBuffer, i) != 0) continue;
        if (e.size == 0 || e.size > 3) continue;
        JackMidiEvent& out = self->midi_[kept++];
        out.frame = e.time;
        out.size = static_cast<uint8_t>(e.size);
        // Slots are reused from block to block, so without the clearing a two-byte message would
        // carry an old third byte.
        std::memset(out.bytes, 0, sizeof out.bytes);
        std::memcpy(out.bytes, e.buffer, e.size);
    }
    // Fetched anew in each cycle, as JACK may move its buffers. They are passed on uncleared, so
    // the processor has to write every frame.
    auto* left = static_cast<float*>(jack_port_get_buffer(h.left, frames));
    auto* right = static_cast<float*>(jack_port_get_buffer(h.right, frames));
    if (self->processor_)
        self->processor_->process(std::span<const JackMidiEvent>(self->midi_.data(), kept), left, right, frames);
    // A nonzero result would make JACK drop the client from its process graph.
    return 0;
}

int JackClient::sampleRateCallback(uint32_t rate, void* arg) {
    auto* self = static_cast<JackClient*>(arg);
    if (self->processor_) self->processor_->sampleRateChanged(rate);
    return 0;
}

int JackClient::bufferSizeCallback(uint32_t frames, void* arg) {
    auto* self = static_cast<JackClient*>(arg);
    if (self->processor_) self->processor_->bufferSizeChanged(frames);
    return 0;
}

void JackClient::noteServerGone(const char* reason) {
    // JACK's thread, as the server goes: note it and leave the rest to the control thread.
    if (reason) std::snprintf(shutdownReason_, sizeof shutdownReason_, "%s", reason);
    serverGone_.store(true, std::memory_order_release);
}

}  // namespace veltrane
