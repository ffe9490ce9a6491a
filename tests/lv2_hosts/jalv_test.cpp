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

namespace veltrane::testing {
namespace {

constexpr unsigned kRate = 44100;
constexpr unsigned kPeriod = 256;
constexpr jack_nframes_t kNoteFrame = 101;  // inside its period
constexpr const char* kJalvName = "veltrane-jalv";
constexpr float kOnsetLevel = 1.0e-6f;
constexpr double kPitchTolerance = 0.01;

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

// Records its input from its first period on, into memory allocated before.
struct Recorder {
    jack_port_t* port = nullptr;
    jack_client_t* client = nullptr;
    std::vector<float> samples = std::vector<float>(kRate * 6);
    std::atomic<std::size_t> recorded{0};
    std::atomic<jack_nframes_t> firstFrame{0};
    std::atomic<bool> started{false};

    static int process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<Recorder*>(arg);
        const auto* in = static_cast<const float*>(jack_port_get_buffer(self->port, frames));
        if (!self->started.exchange(true)) self->firstFrame.store(jack_last_frame_time(self->client));
        const std::size_t at = self->recorded.load();
        const std::size_t n = std::min<std::size_t>(frames, self->samples.size() - at);
        std::copy(in, in + n, self->samples.begin() + static_cast<std::ptrdiff_t>(at));
        self->recorded.store(at + n);
        return 0;
    }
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

    // Program 0's set loads in the first blocks; the note goes once it has.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    sender.armed.store(true);
    ASSERT_TRUE(waitFor([&] { return sender.sentAt.load() != 0; }, 5));
    const jack_nframes_t sentAt = sender.sentAt.load();
    ASSERT_TRUE(waitFor([&] { return recorder.recorded.load() >= (sentAt - recorder.firstFrame.load()) + kRate; }, 10));
    jack_deactivate(sender.client);
    jack_deactivate(recorder.client);
    EXPECT_TRUE(jalv.running()) << fileText(log);

    const std::size_t noteAt = sentAt + kNoteFrame - recorder.firstFrame.load();
    std::size_t onset = 0;
    while (onset < recorder.recorded.load() && std::fabs(recorder.samples[onset]) < kOnsetLevel) ++onset;
    // The two clients' frame times may stand a period apart; within its period
    // the note sounds from its own frame.
    EXPECT_LE(std::max(onset, noteAt) - std::min(onset, noteAt), kPeriod) << "onset " << onset << ", note " << noteAt;
    EXPECT_EQ(onset % kPeriod, noteAt % kPeriod) << "the first sounding frame within its period";
    const std::span<const float> tone(recorder.samples.data() + noteAt + kRate / 20, kRate / 2);
    EXPECT_NEAR(test::zeroCrossingFrequency(tone, kRate), kSetAFrequency, kSetAFrequency * kPitchTolerance);

    jack_client_close(sender.client);
    jack_client_close(recorder.client);
    jalv.stop();
}

}  // namespace
}  // namespace veltrane::testing
