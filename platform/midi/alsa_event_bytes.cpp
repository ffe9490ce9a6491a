/*
 * Turns one ALSA sequencer event into raw MIDI bytes: a status byte with the channel in its low
 * four bits, then one or two data bytes of seven bits. The event type picks which union member is
 * read, note or control, and an unlisted type leaves the message at its default size 0.
 */
#include "platform/midi/alsa_event_bytes.h"

namespace veltrane {

TimedMidiMessage midiBytesOf(const snd_seq_event_t& e) {
    TimedMidiMessage m;
    const auto channel = static_cast<uint8_t>(e.data.note.channel & 0x0F);
    // Serves the three note-shaped events only; the control events take their channel from another
    // union member, so they fill the bytes themselves.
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
            // The low seven bits go first: centre 0 became 8192 and gives 0x00 0x40, -8192 gives
            // 0x00 0x00 and 8191 gives 0x7F 0x7F.
            m.bytes[1] = static_cast<uint8_t>(value & 0x7F);
            m.bytes[2] = static_cast<uint8_t>((value >> 7) & 0x7F);
            m.size = 3;
            break;
        }
        default: break;
    }
    return m;
}

}  // namespace veltrane
