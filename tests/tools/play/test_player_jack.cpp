// veltrane-play end to end on a JACK dummy server of the test's own: notes
// sent by one client of the test come back through another at their pitch and
// on their frame, the session survives a SIGTERM and a new start, and a server
// that goes away and comes back at another rate is followed.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "integration/install_fixture.h"
#include "jack_probes.h"
#include "platform/os/settings_store.h"
#include "player_process.h"
#include "support/jack/dummy_server.h"
#include "support/requirements.h"
#include "support/signal_measure.h"
#include "support/tolerances.h"
#include "tools/play/session.h"

namespace veltrane::testing {
namespace {

constexpr unsigned kPeriod = 256;
// The silence between notes is the denormal guard's 1e-20 at most; a voice's
// first frame is about 1e-3 (tests/integration/note_onset_test.cpp).
constexpr float kOnsetLevel = 1.0e-6f;
// Sender, player and capture are three clients in a chain, so JACK runs them in
// that order within each cycle: what the player writes in a cycle is what the
// capture reads in the same cycle. Measured: 0 frames between a note's frame and
// its onset in the capture (a loop through one client would add one period).
constexpr int32_t kChainLatencyFrames = 0;

std::size_t onsetFrom(std::span<const float> s, std::size_t from) {
    for (std::size_t f = from; f < s.size(); ++f)
        if (std::fabs(s[f]) >= kOnsetLevel) return f;
    return s.size();
}

class PlayerOnJack : public ::testing::Test {
protected:
    void SetUp() override {
        VELTRANE_REQUIRE(JackDummyServer::installed(), "jackd is not installed (Debian package jackd2)");
        server = JackDummyServer::start(static_cast<unsigned>(kFixtureRate), kPeriod);
        ASSERT_NE(server, nullptr) << JackDummyServer::why();
        install.writeLibrary();
    }

    // The player headless and unconnected, once it says it plays.
    std::unique_ptr<PlayerProcess> startPlayer(std::vector<std::string> args = {}, int playingLines = 1) {
        args.insert(args.begin(), {"--no-editor", "--no-connect"});
        auto player = std::make_unique<PlayerProcess>(args);
        EXPECT_TRUE(player->started());
        EXPECT_TRUE(player->waitForOutput(kPlayingLine, kPlayerStartLimit, playingLines)) << player->output();
        return player;
    }

    // The test's two clients, wired to the player's ports, recording.
    void attachProbes(double seconds = 6.0) {
        sender = MidiSender::open("test-sender");
        ASSERT_NE(sender, nullptr);
        capture = AudioCapture::open("test-capture", seconds);
        ASSERT_NE(capture, nullptr);
        ASSERT_TRUE(waitForPort(sender->client(), "veltrane:midi_in"));
        ASSERT_TRUE(connectPorts(sender->client(), sender->portName(), "veltrane:midi_in"));
        ASSERT_TRUE(connectPorts(capture->client(), "veltrane:out_l", capture->leftPort()));
        ASSERT_TRUE(connectPorts(capture->client(), "veltrane:out_r", capture->rightPort()));
        capture->start();
        while (!capture->hasStarted()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    void detachProbes() {
        sender.reset();
        capture.reset();
    }

    uint32_t frames(double seconds) const { return static_cast<uint32_t>(std::lround(seconds * rate)); }

    // A note held `seconds` from `frame` (JACK frame time).
    void playNote(uint32_t frame, uint8_t note, double seconds) {
        sender->schedule(frame, 0x90, note, 100);
        sender->schedule(frame + frames(seconds), 0x80, note, 0);
    }

    // Waits until the capture holds the frame `frame` (JACK frame time).
    void recordUntil(uint32_t frame) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (capture->recorded() < frame - capture->firstFrame() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_GE(capture->recorded(), frame - capture->firstFrame()) << "the dummy server's clock stalled";
    }

    // A few periods from now: far enough that the sender has it in time.
    uint32_t soon() const { return sender->frameTime() + 8 * kPeriod; }

    // The pitch of a note of 0.3 s played now, after its first 50 ms.
    double pitchOf(uint8_t note) {
        const uint32_t on = soon();
        playNote(on, note, 0.3);
        recordUntil(on + frames(0.35));
        if (HasFatalFailure()) return 0.0;
        const std::size_t at = on - capture->firstFrame();
        return test::zeroCrossingFrequency(capture->left().subspan(at + frames(0.05), frames(0.25)), rate);
    }

    double rate = kFixtureRate;
    InstallFixture install;
    std::unique_ptr<JackDummyServer> server;
    std::unique_ptr<MidiSender> sender;
    std::unique_ptr<AudioCapture> capture;
};

TEST_F(PlayerOnJack, NotesComeBackAtTheirPitchOnTheirFrame) {
    auto player = startPlayer();
    ASSERT_NO_FATAL_FAILURE(attachProbes());
    // The set of program 0 is loaded a few blocks after the start; a first
    // note shows the player sounds before the notes that are measured.
    ASSERT_GT(pitchOf(60), 0.0) << player->output();

    struct Case {
        uint8_t note;
        uint32_t offset;  // frame inside its period
        double frequency;
    };
    const Case cases[] = {
        {60, 37, kSetAFrequency},                             // the sample's own pitch
        {72, 200, 2.0 * kSetAFrequency},                      // an octave up, upper zone
        {67, 0, kSetAFrequency * std::pow(2.0, 7.0 / 12.0)},  // a fifth up, on a period's first frame
        {48, 255, 0.5 * kSetAFrequency},                      // an octave down, on a period's last frame
    };
    const uint32_t base = (soon() / kPeriod + 1) * kPeriod;
    std::vector<uint32_t> sent;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Half a second apart: each note and its release are over before the next.
        const uint32_t frame = base + static_cast<uint32_t>(i) * 60 * kPeriod + cases[i].offset;
        playNote(frame, cases[i].note, 0.2);
        sent.push_back(frame);
    }
    ASSERT_NO_FATAL_FAILURE(recordUntil(sent.back() + frames(0.3)));
    EXPECT_EQ(sender->late(), 0) << "the sender missed a frame: the measure would not hold";
    EXPECT_EQ(capture->gaps(), 0) << "the capture missed a cycle";

    const std::span<const float> left = capture->left(), right = capture->right();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::size_t expected = sent[i] - capture->firstFrame() + kChainLatencyFrames;
        // Silent for two periods before the note, sounding from its frame on.
        const std::size_t onset = onsetFrom(left, expected - 2 * kPeriod);
        EXPECT_EQ(onset, expected) << "note " << int(cases[i].note) << " at offset " << cases[i].offset;
        EXPECT_EQ(onsetFrom(right, expected - 2 * kPeriod), expected);
        const double pitch = test::zeroCrossingFrequency(left.subspan(expected + frames(0.05), frames(0.12)), rate);
        EXPECT_NEAR(pitch, cases[i].frequency, cases[i].frequency * test::kHeldTonePitchTolerance)
            << int(cases[i].note);
    }

    player->signal(SIGTERM);
    EXPECT_EQ(player->waitForExit(), 0) << player->output();
}

TEST_F(PlayerOnJack, ConnectsItsOutputsToThePlaybackPortsUnlessToldNot) {
    struct Case {
        std::vector<std::string> args;
        bool connected;
    };
    for (const Case& c : {Case{{}, true}, Case{{"--no-connect"}, false}}) {
        std::vector<std::string> args = {"--no-editor"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto player = std::make_unique<PlayerProcess>(args);
        ASSERT_TRUE(player->waitForOutput(kPlayingLine, kPlayerStartLimit)) << player->output();
        auto probe = MidiSender::open("test-probe");
        ASSERT_NE(probe, nullptr);
        for (const auto& [out, playback] :
             {std::pair{"veltrane:out_l", "system:playback_1"}, std::pair{"veltrane:out_r", "system:playback_2"}}) {
            jack_port_t* port = jack_port_by_name(probe->client(), out);
            ASSERT_NE(port, nullptr);
            EXPECT_EQ(jack_port_connected_to(port, playback) != 0, c.connected) << out;
        }
        probe.reset();
        player->signal(SIGTERM);
        EXPECT_EQ(player->waitForExit(), 0) << player->output();
    }
}

TEST_F(PlayerOnJack, FollowsABlockSizeChange) {
    auto player = startPlayer();
    ASSERT_NO_FATAL_FAILURE(attachProbes());
    ASSERT_GT(pitchOf(60), 0.0) << player->output();
    ASSERT_EQ(jack_set_buffer_size(sender->client(), 128), 0);
    ASSERT_TRUE(player->waitForOutput("JACK now runs 128 frames a block", std::chrono::seconds(10)))
        << player->output();

    const uint32_t frame = (soon() / 128 + 1) * 128 + 100;
    playNote(frame, 60, 0.2);
    ASSERT_NO_FATAL_FAILURE(recordUntil(frame + frames(0.3)));
    const std::size_t expected = frame - capture->firstFrame() + kChainLatencyFrames;
    EXPECT_EQ(onsetFrom(capture->left(), expected - 256), expected);
    EXPECT_NEAR(test::zeroCrossingFrequency(capture->left().subspan(expected + frames(0.05), frames(0.12)), rate),
                kSetAFrequency, kSetAFrequency * test::kHeldTonePitchTolerance);
    detachProbes();
    player->signal(SIGTERM);
    EXPECT_EQ(player->waitForExit(), 0) << player->output();
}

// Every program plays set A (441 Hz) but program 7, which plays set B
// (551.25 Hz); the soundpack's program 7 plays set A. So program 7 sounds at
// 551.25 Hz only when both the bank and the program came back.
std::vector<ProgramRecord> bankWithProgram7OnSetB() {
    std::vector<ProgramRecord> records;
    for (int i = 0; i < kProgramCount; ++i)
        records.push_back(neutralProgram(i == 7 ? 1 : 0, i == 7 ? "Kept Across" : "Plain " + std::to_string(i)));
    return records;
}

TEST_F(PlayerOnJack, TheBankAndProgramSurviveSigtermAndANewStart) {
    install.writeRecords("custom.bnk", bankWithProgram7OnSetB());
    const std::string bankFile = install.folder / "custom.bnk";
    {
        auto first = startPlayer({"--bank", bankFile, "--program", "7"});
        first->signal(SIGTERM);
        EXPECT_EQ(first->waitForExit(), 0) << first->output();
        EXPECT_NE(first->output().find("saved bank and program 7"), std::string::npos) << first->output();
    }
    const std::string saved = settingsFolder() + "/" + kSessionBankFile;
    EXPECT_EQ(readFile(saved), readFile(bankFile)) << "the saved bank is the bank in use, byte for byte";

    auto second = startPlayer();
    ASSERT_NO_FATAL_FAILURE(attachProbes());
    pitchOf(60);  // the restored program's set loads while this plays
    EXPECT_NEAR(pitchOf(60), kSetBFrequency, kSetBFrequency * test::kHeldTonePitchTolerance) << second->output();
    detachProbes();
    second->signal(SIGINT);
    EXPECT_EQ(second->waitForExit(), 0) << second->output();
    EXPECT_NE(second->output().find("saved bank and program 7"), std::string::npos) << second->output();
}

TEST_F(PlayerOnJack, TheFolderOptionPlaysAnotherInstallationFolder) {
    // A copy of the fixture's folder whose soundpack puts program 0 on set B.
    ScratchFolder other;
    std::filesystem::copy(install.folder.path(), other.path(), std::filesystem::copy_options::recursive);
    std::vector<ProgramRecord> programs(kFixtureProgramCount, neutralProgram(1, "On B"));
    std::string bytes(programs.size() * sizeof(ProgramRecord), '\0');
    std::memcpy(bytes.data(), programs.data(), bytes.size());
    writeFile(other / "VeltraneSoundpack0.bnk", bytes);

    auto player = startPlayer({"--folder", other.path()});
    ASSERT_NO_FATAL_FAILURE(attachProbes());
    pitchOf(60);
    EXPECT_NEAR(pitchOf(60), kSetBFrequency, kSetBFrequency * test::kHeldTonePitchTolerance) << player->output();
    detachProbes();
    player->signal(SIGTERM);
    EXPECT_EQ(player->waitForExit(), 0);
    EXPECT_EQ(readSetting(kInstallPathSetting), install.folder.path()) << "the setting is left as it was";
}

TEST_F(PlayerOnJack, ADamagedSessionIsReportedAndLeftAside) {
    writeFile(settingsFolder() + "/" + kSessionBankFile, std::string(1000, 'x'));
    writeFile(settingsFolder() + "/" + kSessionProgramFile, "7\n");
    auto player = startPlayer();
    EXPECT_NE(player->output().find("not the 208896 of a bank"), std::string::npos) << player->output();
    ASSERT_NO_FATAL_FAILURE(attachProbes());
    pitchOf(60);
    EXPECT_NEAR(pitchOf(60), kSetAFrequency, kSetAFrequency * test::kHeldTonePitchTolerance)
        << "program 0 of the soundpack";
    detachProbes();
    player->signal(SIGTERM);
    EXPECT_EQ(player->waitForExit(), 0);
}

TEST_F(PlayerOnJack, FollowsTheServerThroughARestartAtAnotherRate) {
    auto player = startPlayer();
    ASSERT_NO_FATAL_FAILURE(attachProbes(2.0));
    pitchOf(60);
    EXPECT_NEAR(pitchOf(60), kSetAFrequency, kSetAFrequency * test::kHeldTonePitchTolerance);
    detachProbes();

    const std::string name = server->name();
    // Only that the server goes matters here: with a client attached, jackd's own
    // exit status on a loaded machine is not always 0.
    server->stop();
    EXPECT_TRUE(player->waitForOutput("waiting for the JACK server to come back", std::chrono::seconds(10)))
        << player->output();
    auto again = JackDummyServer::start(48000, kPeriod, name);
    ASSERT_NE(again, nullptr) << JackDummyServer::why();
    rate = 48000.0;
    EXPECT_TRUE(player->waitForOutput(kPlayingLine, kPlayerStartLimit, 2)) << player->output();
    EXPECT_NE(player->output().find("JACK now runs at 48000 Hz"), std::string::npos) << player->output();

    // An instrument left at 44100 Hz would play the note at 441 x 48000 / 44100 = 480 Hz.
    ASSERT_NO_FATAL_FAILURE(attachProbes(2.0));
    pitchOf(60);
    EXPECT_NEAR(pitchOf(60), kSetAFrequency, kSetAFrequency * test::kHeldTonePitchTolerance) << player->output();
    detachProbes();
    player->signal(SIGTERM);
    EXPECT_EQ(player->waitForExit(), 0) << player->output();
}

}  // namespace
}  // namespace veltrane::testing
