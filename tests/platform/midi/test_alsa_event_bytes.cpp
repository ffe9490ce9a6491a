// Sequencer events as MIDI bytes: each channel message on its channel with
// its data, pitch bend from the sequencer's signed value, and the other kinds
// of event passed over. Made with ALSA's own event macros; no sequencer needed.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/midi/alsa_event_bytes.h"

namespace veltrane {
namespace {

// Runs each event through midiBytesOf and compares size and bytes. The channel goes into the low
// half of the status byte: a note on for channel 3 gives 0x93. Velocity 0 stays a note on, 0x90,
// and is not turned into a note off.
TEST(AlsaEventBytes, ChannelMessagesBecomeTheirBytes) {
    struct Case {
        const char* what;
        std::function<void(snd_seq_event_t&)> make;
        uint8_t size;
        uint8_t bytes[3];
    };
    // The bend runs from -8192 to 8191; adding 8192 gives 14 bits, sent as the low seven and then
    // the high seven. So 0 becomes 0x2000, bytes 0x00 0x40, and 8191 becomes 0x3FFF, bytes 0x7F
    // 0x7F.
    const Case cases[] = {
        {"note on", [](snd_seq_event_t& e) { snd_seq_ev_set_noteon(&e, 3, 60, 100); }, 3, {0x93, 60, 100}},
        {"note off", [](snd_seq_event_t& e) { snd_seq_ev_set_noteoff(&e, 15, 127, 64); }, 3, {0x8F, 127, 64}},
        {"note on at velocity 0", [](snd_seq_event_t& e) { snd_seq_ev_set_noteon(&e, 0, 61, 0); }, 3, {0x90, 61, 0}},
        {"key pressure", [](snd_seq_event_t& e) { snd_seq_ev_set_keypress(&e, 1, 62, 33); }, 3, {0xA1, 62, 33}},
        {"controller", [](snd_seq_event_t& e) { snd_seq_ev_set_controller(&e, 2, 64, 127); }, 3, {0xB2, 64, 127}},
        {"program change", [](snd_seq_event_t& e) { snd_seq_ev_set_pgmchange(&e, 4, 17); }, 2, {0xC4, 17, 0}},
        {"channel pressure", [](snd_seq_event_t& e) { snd_seq_ev_set_chanpress(&e, 5, 90); }, 2, {0xD5, 90, 0}},
        {"bend centre", [](snd_seq_event_t& e) { snd_seq_ev_set_pitchbend(&e, 0, 0); }, 3, {0xE0, 0x00, 0x40}},
        {"bend lowest", [](snd_seq_event_t& e) { snd_seq_ev_set_pitchbend(&e, 6, -8192); }, 3, {0xE6, 0x00, 0x00}},
        {"bend highest", [](snd_seq_event_t& e) { snd_seq_ev_set_pitchbend(&e, 6, 8191); }, 3, {0xE6, 0x7F, 0x7F}},
    };
    for (const Case& c : cases) {
        snd_seq_event_t e;
        // The event starts as uninitialised stack memory and the macros fill in just some of its
        // fields.
        snd_seq_ev_clear(&e);
        c.make(e);
        const TimedMidiMessage m = midiBytesOf(e);
        EXPECT_EQ(m.size, c.size) << c.what;
        // Stops at the case's size, so the third byte listed for two-byte messages is filler and
        // not compared.
        for (int i = 0; i < c.size; ++i) EXPECT_EQ(m.bytes[i], c.bytes[i]) << c.what << " byte " << i;
    }
}

TEST(AlsaEventBytes, OtherEventsArePassedOver) {
    for (const snd_seq_event_type_t type : {SND_SEQ_EVENT_CLOCK, SND_SEQ_EVENT_SYSEX, SND_SEQ_EVENT_PORT_SUBSCRIBED,
                                            SND_SEQ_EVENT_START, SND_SEQ_EVENT_SENSING}) {
        snd_seq_event_t e;
        snd_seq_ev_clear(&e);
        e.type = type;
        // Size 0 is how midiBytesOf says that an event has no channel message.
        EXPECT_EQ(midiBytesOf(e).size, 0) << int(type);
    }
}

}  // namespace
}  // namespace veltrane
