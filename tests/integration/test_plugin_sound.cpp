// Notes, programs, chunks and the controller map through the built Veltrane.so,
// on a small library the tests write into a temporary installation folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "hosting/hosted_plugin.h"
#include "install_fixture.h"
#include "support/signal_measure.h"
#include "support/tolerances.h"

namespace veltrane::testing {
namespace {

constexpr VstInt32 kBlock = 512;
constexpr float kSilence = 1.0e-5f;  // peak, -100 dB
constexpr double kSounding = 0.05;   // RMS of a note at the fixture's level (about 0.25)

uint32_t frames(double seconds) { return static_cast<uint32_t>(seconds * kFixtureRate); }

class Sound : public ::testing::Test {
public:
    void SetUp() override {
        install.writeLibrary();
        plugin = load();
        ASSERT_NE(plugin, nullptr);
        settle();
    }

    std::unique_ptr<HostedPlugin> load() {
        std::string error;
        auto p = HostedPlugin::load(VELTRANE_PLUGIN_PATH, {}, &error);
        EXPECT_NE(p, nullptr) << error;
        if (!p) return p;
        p->start(static_cast<float>(kFixtureRate), kBlock);
        p->resume();
        return p;
    }

    // Renders `count` frames in host blocks; each event goes with the block its
    // frame falls in, its deltaFrames counted from that block's start. Answers
    // the left channel (the fixture's zones play both sides alike).
    struct Timed {
        uint32_t frame;
        VstMidiEvent event;
    };
    std::vector<float> render(uint32_t count, const std::vector<Timed>& events = {}, VstInt32 blockFrames = kBlock) {
        std::vector<float> out;
        std::vector<float> left(static_cast<std::size_t>(blockFrames)), right(left.size());
        float* outs[] = {left.data(), right.data()};
        const auto block = static_cast<uint32_t>(blockFrames);
        for (uint32_t start = 0; start < count; start += block) {
            const VstInt32 n = static_cast<VstInt32>(std::min<uint32_t>(block, count - start));
            std::vector<VstMidiEvent> due;
            for (const Timed& t : events)
                if (t.frame >= start && t.frame < start + static_cast<uint32_t>(n)) {
                    due.push_back(t.event);
                    due.back().deltaFrames = static_cast<VstInt32>(t.frame - start);
                }
            if (!due.empty()) plugin->processEvents(due);
            plugin->processReplacing(outs, n);
            out.insert(out.end(), left.begin(), left.begin() + n);
        }
        return out;
    }
    // The blocks of a requested reload: one silent, one that loads.
    void settle() { render(3 * kBlock); }

    static Timed at(uint32_t frame, uint8_t status, uint8_t d1, uint8_t d2) {
        return {frame, HostedPlugin::midiEvent(status, d1, d2)};
    }
    static std::span<const float> part(const std::vector<float>& s, uint32_t from, uint32_t to) {
        return std::span<const float>(s).subspan(from, to - from);
    }
    // The frequency of a note held for 0.3 s, measured after its first 50 ms.
    double pitchOf(uint8_t note) {
        const auto s = render(frames(0.3), {at(0, 0x90, note, 100)});
        render(frames(0.15), {at(0, 0x80, note, 0)});
        return test::zeroCrossingFrequency(part(s, frames(0.05), frames(0.3)), kFixtureRate);
    }

    InstallFixture install;
    std::unique_ptr<HostedPlugin> plugin;
};

TEST_F(Sound, ANoteSoundsAtItsPitchInEveryZone) {
    struct Case {
        uint8_t note;
        double frequency;  // 441 Hz at note 60, the sample's own pitch
    };
    const Case cases[] = {
        {60, kSetAFrequency},                              // middle zone
        {72, 2.0 * kSetAFrequency},                        // an octave up, upper zone
        {48, 0.5 * kSetAFrequency},                        // an octave down, lower zone
        {67, kSetAFrequency * std::pow(2.0, 7.0 / 12.0)},  // a fifth up
    };
    for (const Case& c : cases)
        EXPECT_NEAR(pitchOf(c.note), c.frequency, c.frequency * test::kHeldTonePitchTolerance) << int(c.note);
}

TEST_F(Sound, SilentBeforeTheNoteOnsFrameAndAfterTheRelease) {
    // Envelopes start once per slice: in blocks of 1024 frames the slices begin
    // at 0, 440 and 880, so a note-on at 900 that were taken to start with its
    // block would sound from frame 440 on. A 6 ms attack starts from silence.
    // The release runs from the clock of the note-off's block, so the note-off
    // goes at a block's start.
    constexpr VstInt32 kBlockFrames = 1024;
    constexpr uint32_t kOn = 900;
    constexpr uint32_t kOff = 9 * kBlockFrames;
    struct Case {
        float release;
        double seconds;
    };
    for (const Case c : {Case{0.0f, 0.05}, Case{0.5f, 0.507}}) {
        plugin->setParameter(kAttack, 0.05f);
        plugin->setParameter(kRelease, c.release);
        const uint32_t end = kOff + frames(c.seconds);
        const auto s = render(end + frames(0.2), {at(kOn, 0x90, 60, 100), at(kOff, 0x80, 60, 0)}, kBlockFrames);

        EXPECT_LT(test::peak(part(s, 0, kOn)), kSilence) << "nothing before the note-on's deltaFrames";
        EXPECT_GT(test::rms(part(s, frames(0.05), kOff)), kSounding);
        EXPECT_NEAR(test::zeroCrossingFrequency(part(s, frames(0.05), kOff), kFixtureRate), kSetAFrequency,
                    kSetAFrequency * test::kHeldTonePitchTolerance);
        EXPECT_GT(test::peak(part(s, end - frames(0.02), end - frames(0.01))), 1.0e-3f)
            << "Release " << c.release << " still sounds just before " << c.seconds << " s";
        // The slice in which the release ends (at most 440 frames) glides to
        // silence, and the DC blocker's tail dies within a few milliseconds.
        EXPECT_LT(test::peak(part(s, end + frames(0.02), static_cast<uint32_t>(s.size()))), kSilence)
            << "Release " << c.release << " has ended the note after " << c.seconds << " s";
    }
}

TEST_F(Sound, AProgramChangeSelectsTheProgramAndItsSet) {
    struct Case {
        const char* how;
        std::function<void(Sound&)> select;
    };
    const Case cases[] = {
        {"host", [](Sound& t) { t.plugin->setProgram(1); }},
        {"MIDI program change", [](Sound& t) { t.render(kBlock, {at(0, 0xC0, 1, 0)}); }},
    };
    for (const Case& c : cases) {
        plugin->setProgram(0);
        settle();
        ASSERT_NEAR(pitchOf(60), kSetAFrequency, kSetAFrequency * test::kHeldTonePitchTolerance) << c.how;
        c.select(*this);
        EXPECT_EQ(plugin->program(), 1) << c.how;
        EXPECT_EQ(plugin->programName(), "Sine B") << c.how;
        EXPECT_FLOAT_EQ(plugin->getParameter(kMultisample), 1.0f / 120.0f)
            << c.how << ": set 1 of 0..120, as a host sees it";
        settle();
        EXPECT_NEAR(pitchOf(60), kSetBFrequency, kSetBFrequency * test::kHeldTonePitchTolerance)
            << c.how << ": set 1 is playing";
    }
}

TEST_F(Sound, BankSelectAndProgramChangeNumberTheProgram) {
    render(kBlock, {at(0, 0xB0, 0, 20), at(1, 0xC0, 70, 0)});
    EXPECT_EQ(plugin->program(), 4 * 64 + 6);
    render(kBlock, {at(0, 0xC5, 1, 0)});
    EXPECT_EQ(plugin->program(), 4 * 64 + 1) << "a program change alone keeps the group, on any channel";
}

TEST_F(Sound, ChunksRoundTrip) {
    struct Case {
        bool preset;
        std::size_t bytes;
    };
    for (const Case c : {Case{false, 208896}, Case{true, 204}}) {
        plugin->setProgram(1);
        const std::vector<char> saved = plugin->getChunk(c.preset);
        ASSERT_EQ(saved.size(), c.bytes);
        ProgramRecord current{};
        std::memcpy(&current, saved.data() + (c.preset ? 0 : sizeof(ProgramRecord)), sizeof current);
        EXPECT_STREQ(current.name, "Sine B");

        plugin->setParameter(kCutoff, 0.25f);
        plugin->setParameter(kMultisample, 0.0f);
        plugin->setProgramName("Changed");
        EXPECT_NE(plugin->getChunk(c.preset), saved);

        EXPECT_EQ(plugin->setChunk(saved, c.preset), static_cast<VstIntPtr>(c.bytes));
        EXPECT_EQ(plugin->getChunk(c.preset), saved);
        EXPECT_EQ(plugin->program(), 1) << "the current program stays current";
        EXPECT_EQ(plugin->programName(), "Sine B");
        EXPECT_EQ(plugin->getParameter(kCutoff), 1.0f) << "and is applied";
        settle();
        EXPECT_NEAR(pitchOf(60), kSetBFrequency, kSetBFrequency * test::kHeldTonePitchTolerance) << "with its set";
    }
}

TEST_F(Sound, TheControllerMapIsWrittenAtCloseAndReadByTheNextInstance) {
    // 25 entries (100 bytes): controller 7 drives Cutoff, no other one anything.
    std::vector<int32_t> map(25, -1);
    map[7] = kCutoff;
    plugin.reset();
    install.writeControllerMap(map);

    for (int instance = 0; instance < 2; ++instance) {
        plugin = load();
        ASSERT_NE(plugin, nullptr);
        render(kBlock, {at(0, 0xB0, 7, 64), at(1, 0xB0, 8, 100)});
        EXPECT_EQ(plugin->getParameter(kCutoff), 64.0f / 127.0f) << "instance " << instance;
        EXPECT_EQ(plugin->getParameter(8), 0.0f) << "controller 8 is not mapped";
        EXPECT_EQ(plugin->close(), 1);
        plugin.reset();

        std::vector<int32_t> expected(45, -1);
        expected[7] = kCutoff;
        EXPECT_EQ(install.readControllerMap(), expected) << "all 45 entries written at close";
    }
}

}  // namespace
}  // namespace veltrane::testing
