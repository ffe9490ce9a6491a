/*
 * Implements two JACK clients, one playing out a list of timed MIDI messages and one recording two
 * audio channels. In both, open() builds all that the process callback uses before it activates
 * the client, and from then on the test thread and the JACK thread share state through atomics.
 * Positions come from JACK's 32-bit frame times, so what one client sent can be compared with what
 * the other recorded.
 */
#include "jack_probes.h"

#include <jack/midiport.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace veltrane::testing {

namespace {

// JACK's shared-memory registry is one for every server of the user: while
// many test servers start and stop at once, an open can fail for a moment.
jack_client_t* openClient(const std::string& name) {
    // Fifty tries with 100 ms between them, about five seconds of waiting before giving up.
    // JackNoStartServer keeps a failed open from launching a server of its own.
    for (int attempt = 0; attempt < 50; ++attempt) {
        jack_status_t status{};
        if (jack_client_t* client = jack_client_open(name.c_str(), JackNoStartServer, &status)) return client;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return nullptr;
}

}  // namespace

bool connectPorts(jack_client_t* client, const std::string& from, const std::string& to) {
    return jack_connect(client, from.c_str(), to.c_str()) == 0;
}

bool waitForPort(jack_client_t* client, const std::string& name, int milliseconds) {
    // Counts the sleeps, not the clock, so the real wait can run somewhat longer. A limit of 0
    // returns false without looking.
    for (int waited = 0; waited < milliseconds; waited += 10) {
        if (jack_port_by_name(client, name.c_str())) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::unique_ptr<MidiSender> MidiSender::open(const std::string& name) {
    auto self = std::unique_ptr<MidiSender>(new MidiSender());
    self->client_ = openClient(name);
    if (!self->client_) return nullptr;
    self->port_ = jack_port_register(self->client_, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (!self->port_) return nullptr;
    // The callback gets the raw address, which stays the same when the unique_ptr is handed to the
    // caller. It reads client_ and port_, so both are set before activation.
    jack_set_process_callback(self->client_, &MidiSender::process, self.get());
    if (jack_activate(self->client_) != 0) return nullptr;
    return self;
}

MidiSender::~MidiSender() {
    if (client_) jack_client_close(client_);
}

// Call from one thread only: the count is loaded and stored in separate steps, so two callers
// could take the same slot.
void MidiSender::schedule(uint32_t frame, uint8_t status, uint8_t data1, uint8_t data2) {
    const int n = scheduled_.load();
    // Slots are not reused, so a sender takes 256 messages in its lifetime; further ones are
    // dropped without a sign.
    if (n >= static_cast<int>(messages_.size())) return;
    messages_[static_cast<std::size_t>(n)] = {frame, {status, data1, data2}};
    // The release store comes after the message is written and pairs with the acquire load in
    // process(), which therefore sees whole messages.
    scheduled_.store(n + 1, std::memory_order_release);
}

int MidiSender::process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<MidiSender*>(arg);
    void* buffer = jack_port_get_buffer(self->port_, frames);
    // JACK wants an output MIDI buffer cleared in each cycle, even when nothing is sent; otherwise
    // old events could remain.
    jack_midi_clear_buffer(buffer);
    const uint32_t start = jack_last_frame_time(self->client_);
    const int scheduled = self->scheduled_.load(std::memory_order_acquire);
    int sent = self->sent_.load();
    while (sent < scheduled) {
        const Message& m = self->messages_[static_cast<std::size_t>(sent)];
        const auto offset = static_cast<int32_t>(m.frame - start);  // frame times wrap; the difference does not
        // With start 1000 and 256 frames, a message for 1300 has offset 300 and waits; the next
        // cycle starts at 1256 and sends it at 44. Stopping here relies on the messages being in
        // frame order.
        if (offset >= static_cast<int32_t>(frames)) break;
        if (offset < 0) self->late_.fetch_add(1);
        const jack_nframes_t at = offset < 0 ? 0 : static_cast<jack_nframes_t>(offset);
        jack_midi_event_write(buffer, at, m.bytes, 3);
        ++sent;
    }
    self->sent_.store(sent);
    return 0;
}

std::unique_ptr<AudioCapture> AudioCapture::open(const std::string& name, double seconds) {
    auto self = std::unique_ptr<AudioCapture>(new AudioCapture());
    self->client_ = openClient(name);
    if (!self->client_) return nullptr;
    // Half a second at 48000 Hz makes 24000 frames. The zero fill is also what missed cycles leave
    // in the recording.
    const auto frames = static_cast<std::size_t>(seconds * jack_get_sample_rate(self->client_));
    self->left_data_.assign(frames, 0.0f);
    self->right_data_.assign(frames, 0.0f);
    self->left_ = jack_port_register(self->client_, "in_l", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    self->right_ = jack_port_register(self->client_, "in_r", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    if (!self->left_ || !self->right_) return nullptr;
    jack_set_process_callback(self->client_, &AudioCapture::process, self.get());
    if (jack_activate(self->client_) != 0) return nullptr;
    return self;
}

AudioCapture::~AudioCapture() {
    if (client_) jack_client_close(client_);
}

int AudioCapture::process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<AudioCapture*>(arg);
    if (!self->recording_.load()) return 0;
    // Each cycle at its frame time, so a cycle the capture missed leaves a gap
    // instead of moving everything after it.
    const uint32_t start = jack_last_frame_time(self->client_);
    const std::size_t done = self->recorded_.load();
    // Stored before recorded_ first rises, so once hasStarted() is true firstFrame() is valid.
    if (done == 0) self->firstFrame_.store(start);
    // The subtraction is done in 32 bits, so it survives a wrap of the frame time. With a first
    // frame of 1000, a cycle starting at 2024 is written at index 1024.
    const std::size_t at = start - self->firstFrame_.load();
    if (at != done) self->gaps_.fetch_add(1);
    if (at >= self->left_data_.size()) return 0;
    // Clips the last cycle to the room left: at index 768 of 1000, only 232 of 256 frames are
    // copied.
    const std::size_t n = std::min<std::size_t>(frames, self->left_data_.size() - at);
    const auto* l = static_cast<const float*>(jack_port_get_buffer(self->left_, frames));
    const auto* r = static_cast<const float*>(jack_port_get_buffer(self->right_, frames));
    std::memcpy(self->left_data_.data() + at, l, n * sizeof(float));
    std::memcpy(self->right_data_.data() + at, r, n * sizeof(float));
    // Raised only after both copies, so the spans from left() and right() cover finished samples.
    self->recorded_.store(at + n);
    return 0;
}

}  // namespace veltrane::testing
