/*
 * Runs an ALSA sequencer client whose reader thread moves incoming events into a ring. open() sets
 * up the client, port and wake pipe before it starts the thread, which then loops in readEvents()
 * until the destructor writes to the pipe.
 */
#include "platform/midi/alsa_sequencer_input.h"

#include "platform/midi/alsa_event_bytes.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <unistd.h>

#include <vector>

namespace veltrane {

struct AlsaSequencerInput::Handles {
    snd_seq_t* seq = nullptr;
};

std::unique_ptr<AlsaSequencerInput> AlsaSequencerInput::open(const std::string& clientName,
                                                             std::function<uint64_t()> clock, std::string& error) {
    auto self = std::unique_ptr<AlsaSequencerInput>(new AlsaSequencerInput());
    self->alsa_ = std::make_unique<Handles>();
    self->clock_ = std::move(clock);
    snd_seq_t* seq = nullptr;
    const int rc = snd_seq_open(&seq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK);
    if (rc < 0) {
        error = std::string("cannot open the ALSA sequencer: ") + snd_strerror(rc) +
                " (is the snd-seq module loaded? /dev/snd/seq must exist)";
        return nullptr;
    }
    // Stored before the next steps can fail, so that the destructor closes the client on the early
    // returns below.
    self->alsa_->seq = seq;
    snd_seq_set_client_name(seq, clientName.c_str());
    self->client_ = snd_seq_client_id(seq);
    self->port_ = snd_seq_create_simple_port(
        seq, "midi_in", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SYNTHESIZER | SND_SEQ_PORT_TYPE_APPLICATION);
    if (self->port_ < 0) {
        error = std::string("cannot make the ALSA sequencer port: ") + snd_strerror(self->port_);
        return nullptr;
    }
    if (pipe(self->wakeFd_) != 0) {
        error = "cannot make a pipe for the ALSA reader";
        return nullptr;
    }
    // Started last, since the reader uses the handle, clock and pipe without a lock. The raw
    // pointer stays good when the unique_ptr moves to the caller.
    self->reader_ = std::thread([raw = self.get()] { raw->readEvents(); });
    return self;
}

AlsaSequencerInput::~AlsaSequencerInput() {
    if (reader_.joinable()) {
        const char stop = 1;
        [[maybe_unused]] const auto n = write(wakeFd_[1], &stop, 1);
        reader_.join();
    }
    // Closed only after the join, because the reader polls these descriptors; they are still -1 if
    // open() failed before the pipe.
    for (int fd : wakeFd_)
        if (fd >= 0) close(fd);
    if (alsa_ && alsa_->seq) snd_seq_close(alsa_->seq);
}

void AlsaSequencerInput::readEvents() {
    snd_seq_t* seq = alsa_->seq;
    const int count = snd_seq_poll_descriptors_count(seq, POLLIN);
    std::vector<pollfd> fds(static_cast<std::size_t>(count) + 1);
    snd_seq_poll_descriptors(seq, fds.data(), static_cast<unsigned>(count), POLLIN);
    fds.back() = {wakeFd_[0], POLLIN, 0};
    while (true) {
        if (poll(fds.data(), fds.size(), -1) < 0) continue;  // EINTR
        if (fds.back().revents) return;
        snd_seq_event_t* event = nullptr;
        // The client is non-blocking, so an empty queue gives a negative result, which ends the
        // drain and goes back to poll.
        while (snd_seq_event_input(seq, &event) >= 0 && event) {
            TimedMidiMessage m = midiBytesOf(*event);
            if (m.size == 0) continue;
            // The time is when the reader took the event, not one carried by the event.
            m.micros = clock_();
            if (!ring_.push(m)) dropped_.fetch_add(1, std::memory_order_relaxed);
        }
    }
}

}  // namespace veltrane
