// The player's ALSA sequencer input: a note from a sequencer client of the
// test reaches the instrument, one period late at most a period or so, and
// sounds at its pitch. Needs the kernel's sequencer (/dev/snd/seq).
#include <gtest/gtest.h>
#include <alsa/asoundlib.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

#include "integration/install_fixture.h"
#include "jack_probes.h"
#include "player_process.h"
#include "support/jack/dummy_server.h"
#include "support/requirements.h"
#include "support/signal_measure.h"
#include "support/tolerances.h"

namespace veltrane::testing {
namespace {

constexpr unsigned kPeriod = 256;

TEST(PlayerAlsaInput, ASequencerNoteSoundsAtItsPitchWithinAPeriodOrTwo) {
    // The sequencer is the kernel's, not a package: a machine (or container) without it skips even in CI.
    if (access("/dev/snd/seq", R_OK | W_OK) != 0)
        GTEST_SKIP() << "no ALSA sequencer in this kernel (/dev/snd/seq; modprobe snd-seq)";
    VELTRANE_REQUIRE(JackDummyServer::installed(), "jackd is not installed (Debian package jackd2)");
    auto server = JackDummyServer::start(static_cast<unsigned>(kFixtureRate), kPeriod);
    ASSERT_NE(server, nullptr) << JackDummyServer::why();
    InstallFixture install;
    install.writeLibrary();

    PlayerProcess player({"--no-editor", "--no-connect", "--midi", "alsa"});
    ASSERT_TRUE(player.waitForOutput(kPlayingLine, kPlayerStartLimit)) << player.output();
    const std::string output = player.output();
    const std::string said = "ALSA sequencer port ";
    const auto at = output.find(said);
    int client = -1, port = -1;
    ASSERT_NE(at, std::string::npos) << output;
    ASSERT_EQ(std::sscanf(output.c_str() + at + said.size(), "%d:%d", &client, &port), 2) << output;

    snd_seq_t* seq = nullptr;
    ASSERT_GE(snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, 0), 0);
    const int source = snd_seq_create_simple_port(seq, "out", SND_SEQ_PORT_CAP_READ, SND_SEQ_PORT_TYPE_APPLICATION);
    ASSERT_GE(source, 0);
    const auto send = [&](bool on) {
        snd_seq_event_t e;
        snd_seq_ev_clear(&e);
        snd_seq_ev_set_source(&e, source);
        snd_seq_ev_set_dest(&e, client, port);
        snd_seq_ev_set_direct(&e);
        if (on)
            snd_seq_ev_set_noteon(&e, 0, 60, 100);
        else
            snd_seq_ev_set_noteoff(&e, 0, 60, 0);
        return snd_seq_event_output_direct(seq, &e) >= 0;
    };

    auto capture = AudioCapture::open("test-capture", 3.0);
    ASSERT_NE(capture, nullptr);
    ASSERT_TRUE(connectPorts(capture->client(), "veltrane:out_l", capture->leftPort()));
    capture->start();
    while (!capture->hasStarted()) std::this_thread::sleep_for(std::chrono::milliseconds(5));

    // The first note waits for the program's set; the second is measured.
    double pitch = 0.0;
    std::size_t onset = 0, sentAt = 0;
    for (int round = 0; round < 2; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sentAt = jack_frame_time(capture->client()) - capture->firstFrame();
        ASSERT_TRUE(send(true));
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        ASSERT_TRUE(send(false));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto left = capture->left();
        onset = sentAt;
        while (onset < left.size() && std::fabs(left[onset]) < 1.0e-6f) ++onset;
        ASSERT_LT(onset + 11025, left.size()) << player.output();
        pitch = test::zeroCrossingFrequency(left.subspan(onset + 2205, 8820), kFixtureRate);
    }
    snd_seq_close(seq);
    EXPECT_NEAR(pitch, kSetAFrequency, kSetAFrequency * test::kHeldTonePitchTolerance);
    // Stamped into the block after the one it arrived in.
    EXPECT_LE(onset - sentAt, 3 * kPeriod);

    player.signal(SIGTERM);
    EXPECT_EQ(player.waitForExit(), 0) << player.output();
}

}  // namespace
}  // namespace veltrane::testing
