// jalv, Debian's LV2 host for JACK, runs the plug-in on a dummy JACK server:
// a note sent from a JACK client of the test reaches it as an event on its
// frame, and another client records the sound it makes there.

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "child_process.h"
#include "formats/lv2/lv2_ports.h"
#include "lv2_path_fixture.h"
#include "support/jack/dummy_server.h"
#include "support/program_path.h"
#include "support/requirements.h"
#include "support/signal_measure.h"
#include "support/tolerances.h"

namespace veltrane::testing {
namespace {

constexpr unsigned kRate = 44100;
constexpr unsigned kPeriod = 256;
constexpr jack_nframes_t kNoteFrame = 101;  // inside its period
constexpr const char* kJalvName = "veltrane-jalv";
constexpr float kOnsetLevel = 1.0e-6f;

jack_client_t* openClient(const char* name) {
    jack_status_t status{};
    return jack_client_open(name, JackNoStartServer, &status);
}

// Sends one note-on once asked, at kNoteFrame of the period it falls in, and
// keeps the frame time of that period.
struct NoteSender {
    jack_port_t* port = nullptr;
    std::atomic<bool> armed{false};
    std::atomic<jack_nframes_t> sentAt{0};  // frame time of the note's period start; 0 until sent
    jack_client_t* client = nullptr;

    static int process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<NoteSender*>(arg);
        void* buffer = jack_port_get_buffer(self->port, frames);
        jack_midi_clear_buffer(buffer);
        if (self->armed.exchange(false)) {
            const jack_midi_data_t note[] = {0x90, 60, 100};
            jack_midi_event_write(buffer, kNoteFrame, note, sizeof note);
            self->sentAt.store(jack_last_frame_time(self->client));
        }
        return 0;
    }
};

// Records its input from its first period on, into memory allocated before,
// with the frame time of each period (a late server may skip some).
struct Recorder {
    jack_port_t* port = nullptr;
    jack_client_t* client = nullptr;
    std::vector<float> samples = std::vector<float>(kRate * 20);
    std::vector<jack_nframes_t> periodTimes = std::vector<jack_nframes_t>(kRate * 20 / kPeriod);
    std::atomic<std::size_t> recorded{0};

    static int process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<Recorder*>(arg);
        const auto* in = static_cast<const float*>(jack_port_get_buffer(self->port, frames));
        const std::size_t at = self->recorded.load();
        if (frames != kPeriod || at + frames > self->samples.size()) return 0;
        self->periodTimes[at / kPeriod] = jack_last_frame_time(self->client);
        std::copy(in, in + frames, self->samples.begin() + static_cast<std::ptrdiff_t>(at));
        self->recorded.store(at + frames);
        return 0;
    }
    // The frame time of a recorded frame.
    jack_nframes_t frameTime(std::size_t frame) const { return periodTimes[frame / kPeriod] + frame % kPeriod; }
};

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool waitFor(const std::function<bool()>& done, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(Jalv, PlaysANoteOnItsFrameOnADummyJackServer) {
    VELTRANE_REQUIRE(!findProgramOnPath("jalv").empty(), "jalv is not installed (Debian package jalv)");
    VELTRANE_REQUIRE(JackDummyServer::installed(), "jackd is not installed (Debian package jackd2)");
    Lv2PathFixture lv2;
    auto server = JackDummyServer::start(kRate, kPeriod);
    ASSERT_NE(server, nullptr) << JackDummyServer::why();

    const std::string log = lv2.install.folder / "jalv.log";
    RunningProgram jalv({"jalv", "-n", kJalvName, "-x", lv2::kPluginUri}, {lv2.environment()}, log);
    ASSERT_TRUE(jalv.started());

    NoteSender sender;
    Recorder recorder;
    sender.client = openClient("veltrane-test-sender");
    recorder.client = openClient("veltrane-test-recorder");
    ASSERT_TRUE(sender.client && recorder.client);
    sender.port = jack_port_register(sender.client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    recorder.port = jack_port_register(recorder.client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(sender.client, NoteSender::process, &sender);
    jack_set_process_callback(recorder.client, Recorder::process, &recorder);
    const std::string events = std::string(kJalvName) + ":events";
    const std::string left = std::string(kJalvName) + ":out_left";
    ASSERT_TRUE(waitFor([&] { return jack_port_by_name(sender.client, left.c_str()) != nullptr; }, 20))
        << "jalv's ports never appeared:\n"
        << fileText(log);
    ASSERT_EQ(jack_activate(sender.client), 0);
    ASSERT_EQ(jack_activate(recorder.client), 0);
    ASSERT_EQ(jack_connect(sender.client, jack_port_name(sender.port), events.c_str()), 0);
    ASSERT_EQ(jack_connect(recorder.client, left.c_str(), jack_port_name(recorder.port)), 0);

    // Program 0's set loads in jalv's first blocks, later on a busy machine: a
    // note sent before sounds not at all, so notes go until one sounds.
    const auto soundsAfter = [&](jack_nframes_t from) {
        const std::size_t n = recorder.recorded.load();
        for (std::size_t f = 0; f < n; ++f)
            if (recorder.frameTime(f) >= from && std::fabs(recorder.samples[f]) >= kOnsetLevel) return true;
        return false;
    };
    jack_nframes_t sentAt = 0;
    for (int attempt = 0; attempt < 30 && sentAt == 0; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sender.sentAt.store(0);
        sender.armed.store(true);
        ASSERT_TRUE(waitFor([&] { return sender.sentAt.load() != 0; }, 5));
        const jack_nframes_t sent = sender.sentAt.load();
        waitFor([&] { return soundsAfter(sent); }, 1);
        if (soundsAfter(sent)) sentAt = sent;
    }
    ASSERT_NE(sentAt, 0u) << "no note sounded:\n" << fileText(log);
    // The note's frame and a second after it recorded.
    ASSERT_TRUE(waitFor(
        [&] {
            const std::size_t n = recorder.recorded.load();
            return n > 0 && recorder.frameTime(n - 1) >= sentAt + kNoteFrame + kRate;
        },
        10));
    jack_deactivate(sender.client);
    jack_deactivate(recorder.client);
    EXPECT_TRUE(jalv.running()) << fileText(log);

    std::size_t onset = 0;
    while (onset < recorder.recorded.load() &&
           (recorder.frameTime(onset) < sentAt || std::fabs(recorder.samples[onset]) < kOnsetLevel))
        ++onset;
    ASSERT_LT(onset, recorder.recorded.load());
    EXPECT_EQ(recorder.frameTime(onset), sentAt + kNoteFrame) << "the first sounding frame against the note's";
    // A busy machine may drop a period here and there: the median period
    // over half a second is the tone's whatever one slipped cycle does.
    const std::span<const float> tone(recorder.samples.data() + onset + kRate / 20, kRate / 2);
    EXPECT_NEAR(test::medianPitch(tone, kRate), kSetAFrequency, kSetAFrequency * test::kHeldTonePitchTolerance);

    jack_client_close(sender.client);
    jack_client_close(recorder.client);
    jalv.stop();
}

}  // namespace
}  // namespace veltrane::testing
