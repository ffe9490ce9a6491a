#include "platform/midi/alsa_sequencer_input.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <unistd.h>

#include <vector>

namespace veltrane {

struct AlsaSequencerInput::Handles {
    snd_seq_t* seq = nullptr;
};

namespace {

// The three bytes of a channel event; size 0 for every other kind.
TimedMidiMessage toMidi(const snd_seq_event_t& e) {
    TimedMidiMessage m;
    const auto channel = static_cast<uint8_t>(e.data.note.channel & 0x0F);
    auto set = [&](uint8_t status, int a, int b, uint8_t size) {
        m.bytes[0] = static_cast<uint8_t>(status | channel);
        m.bytes[1] = static_cast<uint8_t>(a & 0x7F);
        m.bytes[2] = static_cast<uint8_t>(b & 0x7F);
        m.size = size;
    };
    switch (e.type) {
        case SND_SEQ_EVENT_NOTEON: set(0x90, e.data.note.note, e.data.note.velocity, 3); break;
        case SND_SEQ_EVENT_NOTEOFF: set(0x80, e.data.note.note, e.data.note.velocity, 3); break;
        case SND_SEQ_EVENT_KEYPRESS: set(0xA0, e.data.note.note, e.data.note.velocity, 3); break;
        case SND_SEQ_EVENT_CONTROLLER:
            m.bytes[0] = static_cast<uint8_t>(0xB0 | (e.data.control.channel & 0x0F));
            m.bytes[1] = static_cast<uint8_t>(e.data.control.param & 0x7F);
            m.bytes[2] = static_cast<uint8_t>(e.data.control.value & 0x7F);
            m.size = 3;
            break;
        case SND_SEQ_EVENT_PGMCHANGE:
            m.bytes[0] = static_cast<uint8_t>(0xC0 | (e.data.control.channel & 0x0F));
            m.bytes[1] = static_cast<uint8_t>(e.data.control.value & 0x7F);
            m.size = 2;
            break;
        case SND_SEQ_EVENT_CHANPRESS:
            m.bytes[0] = static_cast<uint8_t>(0xD0 | (e.data.control.channel & 0x0F));
            m.bytes[1] = static_cast<uint8_t>(e.data.control.value & 0x7F);
            m.size = 2;
            break;
        case SND_SEQ_EVENT_PITCHBEND: {
            const int value = e.data.control.value + 8192;  // -8192..8191 as 0..16383
            m.bytes[0] = static_cast<uint8_t>(0xE0 | (e.data.control.channel & 0x0F));
            m.bytes[1] = static_cast<uint8_t>(value & 0x7F);
            m.bytes[2] = static_cast<uint8_t>((value >> 7) & 0x7F);
            m.size = 3;
            break;
        }
        default: break;
    }
    return m;
}

}  // namespace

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
    self->alsa_->seq = seq;
    snd_seq_set_client_name(seq, clientName.c_str());
    self->client_ = snd_seq_client_id(seq);
    self->port_ = snd_seq_create_simple_port(seq, "midi_in", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                             SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SYNTHESIZER |
                                                 SND_SEQ_PORT_TYPE_APPLICATION);
    if (self->port_ < 0) {
        error = std::string("cannot make the ALSA sequencer port: ") + snd_strerror(self->port_);
        return nullptr;
    }
    if (pipe(self->wakeFd_) != 0) {
        error = "cannot make a pipe for the ALSA reader";
        return nullptr;
    }
    self->reader_ = std::thread([raw = self.get()] { raw->readEvents(); });
    return self;
}

AlsaSequencerInput::~AlsaSequencerInput() {
    if (reader_.joinable()) {
        const char stop = 1;
        [[maybe_unused]] const auto n = write(wakeFd_[1], &stop, 1);
        reader_.join();
    }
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
        while (snd_seq_event_input(seq, &event) >= 0 && event) {
            TimedMidiMessage m = toMidi(*event);
            if (m.size == 0) continue;
            m.micros = clock_();
            if (!ring_.push(m)) dropped_.fetch_add(1, std::memory_order_relaxed);
        }
    }
}

}  // namespace veltrane
