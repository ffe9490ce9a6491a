// veltrane-render end to end: MIDI files written here, rendered by the built
// program through a small sine instrument (every note starts at full amplitude
// on its frame and stops on the frame of its note-off), read back and measured.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/signal_measure.h"
#include "support/tolerances.h"
#include "test_render_support.h"
#include "support/requirements.h"

namespace veltrane {
namespace {

using test::ProgramRun;
using test::SmfWriter;
using test::WavData;

// VELTRANE_BIN_DIR has to be a string literal, because it is joined to the path by placing the two
// side by side.
const std::string kRenderer = VELTRANE_BIN_DIR "/veltrane-render";
const std::string kSineSynth = VELTRANE_BIN_DIR "/../test-plugins/test-sine-synth.so";

// The sine instrument's gain for program "Half" is 0.5, times velocity / 127.
constexpr float kVelocity = 127.0f;
// The peak a full-velocity note must reach on the program loaded at start, since 127 / 127 leaves
// the gain at 0.5.
constexpr float kHalf = 0.5f;
// Float files carry the samples exactly; silence is exactly zero.

// 480 ticks per quarter at the default 120 bpm: 960 ticks a second.
constexpr uint32_t kTicksPerSecond = 960;

// The range is half-open and unchecked: `to` must not exceed the size, and a `to` below `from`
// would wrap to a huge unsigned length. Adjoining ranges can share a boundary, as the frame at
// `to` belongs to the next one.
float bandPeak(const std::vector<float>& s, size_t from, size_t to) {
    return test::peak(std::span<const float>(s.data() + from, to - from));
}

// The first frame at or after `from` whose magnitude reaches `level`; the size when none does.
size_t onsetFrame(const std::vector<float>& s, size_t from, float level) {
    for (size_t f = from; f < s.size(); ++f)
        if (std::fabs(s[f]) >= level) return f;
    // The size is not a valid index, so a caller has to compare the result with the frame count
    // before reading that sample.
    return s.size();
}

// Googletest builds a new fixture for each test, so files never carry over from one test to the
// next. The usual path is midi() to write the input, render() or renderSine() to run the program,
// then measurements on the samples read back.
class RenderTest : public ::testing::Test {
protected:
    // Writes whatever bytes it gets, so the error tests also use it for a text file and a broken
    // plug-in. A failed write marks the test as failed but still returns the path.
    std::string midi(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = folder_.file(name);
        EXPECT_TRUE(test::writeBytes(path, bytes));
        return path;
    }

    // The arguments are taken by value because the program's path is put in front of them; the
    // caller's list stays as it was.
    ProgramRun render(std::vector<std::string> args, bool terminal = false) {
        args.insert(args.begin(), kRenderer);
        return test::runProgram(args, terminal);
    }

    // Renders with the sine instrument into a float WAV and reads it back.
    void renderSine(const std::string& midiPath, std::vector<std::string> extra, WavData& wav) {
        // The name is fixed, so a test that renders several cases overwrites the previous result
        // and must measure each one before the next call.
        const std::string out = folder_.file("out.wav");
        std::vector<std::string> args = {midiPath, "--plugin", kSineSynth, "--out", out, "--format", "float"};
        args.insert(args.end(), extra.begin(), extra.end());
        const ProgramRun run = render(args);
        // A failed ASSERT returns from this helper only, which is why it is void and hands the
        // samples back through `wav`. Callers must check HasFatalFailure() before they use `wav`.
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ASSERT_TRUE(test::readWav(out, wav));
        ASSERT_EQ(wav.channels, 2);
    }

    // Notes one after another, each `length` ticks, at the given start ticks.
    static std::vector<uint8_t> notesAt(const std::vector<uint32_t>& starts, uint32_t length, uint32_t endTick) {
        SmfWriter w(0, 480);
        w.track();
        uint32_t now = 0;
        for (size_t i = 0; i < starts.size(); ++i) {
            // Each note gets the next key up from 60, so a note-off can only end its own note.
            const auto key = static_cast<uint8_t>(60 + i);
            // Events carry the ticks since the previous event, not absolute times. The starts must
            // ascend and may not fall before the previous note's end, or the unsigned difference
            // wraps to an enormous delay.
            w.event(starts[i] - now, {0x90, key, 127});
            w.event(length, {0x80, key, 0});
            now = starts[i] + length;
        }
        // The end of the track sets the piece's length beyond the last note. For a start of 0, a
        // length of 240 and an end tick of 480, the deltas are 0, 240 and 240: a quarter second of
        // sound, then as much silence. `endTick` may not lie before the last note-off.
        return w.endOfTrack(endTick - now).bytes();
    }

    test::ScratchFolder folder_;
};

// At 960 ticks a second and 44100 frames a second, the events at ticks 480, 960, 1200 and 1680
// fall on frames 22050, 44100, 55125 and 77175, and the end at tick 1920 on frame 88200. The
// ranges below are cut at exactly these frames.
TEST_F(RenderTest, TwoNotesSoundWhereTheyAreAndNowhereElse) {
    // A4 from 0.5 s to 1 s, E5 from 1.25 s to 1.75 s, the track ends at 2 s.
    const auto bytes = SmfWriter(0, 480)
                           .track()
                           .event(480, {0x90, 69, 127})
                           .event(480, {0x80, 69, 0})
                           .event(240, {0x90, 76, 127})
                           .event(480, {0x80, 76, 0})
                           .endOfTrack(240)
                           .bytes();
    const std::string path = midi("two.mid", bytes);
    const std::string out = folder_.file("two.wav");
    const ProgramRun run = render({path, "--plugin", kSineSynth, "--out", out, "--format", "float", "--rate", "44100"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "") << "no progress bar when stderr is not a terminal";
    // The program's own report on standard output must state the piece's length as well.
    EXPECT_NE(run.out.find("2.000 s"), std::string::npos) << run.out;

    WavData wav;
    ASSERT_TRUE(test::readWav(out, wav));
    EXPECT_EQ(wav.sampleRate, 44100);
    ASSERT_EQ(wav.frames(), 88200u) << "the piece's 2 s; the tail adds only silence, which is not written";
    const std::vector<float>& left = wav.samples[0];
    // With both channels shown to be equal, measuring the left one is enough from here on.
    EXPECT_EQ(wav.samples[1], left);

    const float level = kHalf * kVelocity / 127.0f;
    // Comparing with exactly zero makes the range edges strict: a note that starts one frame early
    // or stops one frame late puts a non-zero sample into a silent range.
    EXPECT_EQ(bandPeak(left, 0, 22050), 0.0f) << "silence before the first note";
    EXPECT_EQ(onsetFrame(left, 0, 1e-6f), 22050u);
    EXPECT_NEAR(bandPeak(left, 22050, 44100), level, test::kRenderedLevelTolerance);
    EXPECT_EQ(bandPeak(left, 44100, 55125), 0.0f) << "silence between the notes";
    EXPECT_NEAR(bandPeak(left, 55125, 77175), level, test::kRenderedLevelTolerance);
    EXPECT_EQ(bandPeak(left, 77175, 88200), 0.0f) << "silence after the second note";

    // Only the sounding half second goes into the pitch measurement, because silence inside the
    // span would lower the rate of zero crossings.
    const std::span<const float> first(left.data() + 22050, 22050);
    const std::span<const float> second(left.data() + 55125, 22050);
    EXPECT_NEAR(test::zeroCrossingFrequency(first, 44100), 440.0, test::kRenderedPitchToleranceHz);
    // Key 76 lies seven semitones above key 69, and 440 * 2^(7/12) is 659.255 Hz.
    EXPECT_NEAR(test::zeroCrossingFrequency(second, 44100), 659.255, test::kRenderedPitchToleranceHz);
}

TEST_F(RenderTest, DeltaFramesPutEachNoteOnItsFrame) {
    // Starts that fall inside blocks, on their edges and after a tempo change.
    // Three notes at 120 bpm, then the tempo halves at tick 1920 (2 s).
    SmfWriter w(1, 480);
    // In a format 1 file the tempo change in this first track also governs the notes in the
    // second. 1000000 microseconds per quarter is 60 bpm, so from tick 1920 on a second has 480
    // ticks instead of 960.
    w.track().tempo(1920, 1000000).endOfTrack();
    const std::vector<uint32_t> ticks = {1, 479, 1001, 2400, 2917};
    w.track();
    uint32_t now = 0;
    for (size_t i = 0; i < ticks.size(); ++i) {
        const auto key = static_cast<uint8_t>(60 + i);
        w.event(ticks[i] - now, {0x90, key, 127}).event(100, {0x80, key, 0});
        // Each note lasts 100 ticks and ends before the next begins, which keeps the deltas
        // positive and leaves silence for the onset search to cross.
        now = ticks[i] + 100;
    }
    w.endOfTrack(480);
    const std::string path = midi("onsets.mid", w.bytes());

    // Works out the tempo map independently of the renderer. Tick 479 comes before the change and
    // gives 479 / 960 s; tick 2400 gives 2 + 480 / 480 = 3 s. Both formulas yield 2 s at tick
    // 1920, so the boundary can belong to either.
    auto seconds = [](uint32_t tick) {
        return tick <= 1920 ? tick / double(kTicksPerSecond) : 2.0 + (tick - 1920) / 480.0;
    };
    struct Case {
        const char* block;
        const char* rate;
    };
    // The block size must not move a note. Tick 2400 at 3 s is frame 132300 at 44100 Hz, which is
    // an edge for blocks of 100 but lies inside a block of 512; at 22050 Hz it is frame 66150, the
    // edge after 150 blocks of 441.
    const Case cases[] = {{"512", "44100"}, {"100", "44100"}, {"1", "44100"}, {"4096", "48000"}, {"441", "22050"}};
    for (const Case& c : cases) {
        WavData wav;
        renderSine(path, {"--block", c.block, "--rate", c.rate}, wav);
        if (HasFatalFailure()) return;
        const double rate = std::stod(c.rate);
        size_t from = 0;
        for (uint32_t tick : ticks) {
            // Frames are rounded to the nearest, not cut off: tick 1 at 44100 Hz is 45.94 frames
            // in and must sound on frame 46.
            const auto expected = static_cast<size_t>(std::nearbyint(seconds(tick) * rate));
            // The threshold can be as high as 0.1 without delaying the result, because the note's
            // very first sample is already near 0.5.
            const size_t onset = onsetFrame(wav.samples[0], from, 0.1f);
            EXPECT_EQ(onset, expected) << "tick " << tick << ", block " << c.block << ", rate " << c.rate;
            // Stops the test when no onset was found, since the next line would otherwise read
            // past the end.
            ASSERT_LT(onset, wav.frames());
            EXPECT_NEAR(wav.samples[0][onset], kHalf, test::kRenderedLevelTolerance) << "a cosine starts at its peak";
            // The next search starts on the frame of this note's end; starting any earlier would
            // find the same note again.
            from = static_cast<size_t>(std::nearbyint(seconds(tick + 100) * rate));
        }
    }
}

TEST_F(RenderTest, ControllersProgramChangesAndPitchBendReachThePlugin) {
    // One held A4 for 4 s: volume (controller 7) to 64 at 1 s, program
    // "Quarter" at 2 s, pitch bend fully up (two semitones) at 3 s.
    const auto bytes = SmfWriter(0, 480)
                           .track()
                           .event(0, {0x90, 69, 127})
                           .event(960, {0xB0, 7, 64})
                           .event(960, {0xC0, 1})
                           .event(960, {0xE0, 0x7F, 0x7F})
                           .event(960, {0x80, 69, 0})
                           .endOfTrack()
                           .bytes();
    WavData wav;
    renderSine(midi("events.mid", bytes), {}, wav);
    if (HasFatalFailure()) return;
    const std::vector<float>& s = wav.samples[0];
    // No rate is passed, so this also pins the default: 4 s at 44100 Hz are 176400 frames.
    ASSERT_EQ(wav.frames(), 176400u);
    const float volume = 64.0f / 127.0f;
    EXPECT_NEAR(bandPeak(s, 0, 44100), kHalf, test::kRenderedLevelTolerance);
    EXPECT_NEAR(bandPeak(s, 44100, 88200), kHalf * volume, test::kRenderedLevelTolerance);
    // The volume set a second earlier must survive the program change: 0.25 * 64 / 127 is about
    // 0.126, while a reset volume would give 0.25.
    EXPECT_NEAR(bandPeak(s, 88200, 132300), 0.25f * volume, test::kRenderedLevelTolerance);
    const std::span<const float> before(s.data() + 88200, 44100);
    // The two data bytes hold seven bits each, low part first: 127 + 127 * 128 = 16383, which is
    // 8191 above the centre of 8192. The expected pitch is therefore about 493.88 Hz.
    const std::span<const float> bent(s.data() + 132300, 44100);
    EXPECT_NEAR(test::zeroCrossingFrequency(before, 44100), 440.0, test::kRenderedPitchToleranceHz);
    // 16383 is a hair short of the full 8192 steps up.
    EXPECT_NEAR(test::zeroCrossingFrequency(bent, 44100), 440.0 * std::pow(2.0, 2.0 * 8191.0 / 8192.0 / 12.0),
                test::kRenderedPitchToleranceHz);
}

TEST_F(RenderTest, ProgramChunksAndParametersSetThePluginBeforeTheFirstNote) {
    const std::string path = midi("one.mid", notesAt({0}, 480, 480));
    // The sine instrument's chunks: a tag, then Level and Release per program.
    auto chunk = [&](const char* name, const char* tag, std::vector<float> values) {
        // The values follow the four tag bytes as raw floats in the machine's own byte order, so a
        // bank of two programs takes 20 bytes and a patch 12.
        std::vector<uint8_t> bytes(4 + values.size() * sizeof(float));
        std::memcpy(bytes.data(), tag, 4);
        std::memcpy(bytes.data() + 4, values.data(), values.size() * sizeof(float));
        const std::string file = folder_.file(name);
        EXPECT_TRUE(test::writeBytes(file, bytes));
        return file;
    };
    // Level and Release alternate, program 0 first: program 0 has level 0.2, program 1 has 0.3,
    // and both have no release.
    const std::string bank = chunk("levels.bank", "SSB1", {0.2f, 0.0f, 0.3f, 0.0f});
    const std::string patch = chunk("level.patch", "SSP1", {0.4f, 0.0f});

    struct Case {
        std::vector<std::string> args;
        float level;
    };
    // Every source sets a different level, so the measured peak tells which one was applied last.
    // A bank leaves program 0 selected unless --program picks another, a patch replaces the values
    // of the selected program, and a parameter overrides them all.
    const Case cases[] = {
        {{}, 0.5f},
        {{"--program", "1"}, 0.25f},
        {{"--param", "Level=0.125"}, 0.125f},
        {{"--param", " level =0.125"}, 0.125f},  // case and blanks aside, the one match
        {{"--bank", bank}, 0.2f},
        {{"--bank", bank, "--program", "1"}, 0.3f},
        {{"--patch", patch}, 0.4f},
        {{"--program", "1", "--patch", patch}, 0.4f},
        {{"--bank", bank, "--param", "Level=0.1", "--param", "Level=0.05"}, 0.05f},  // parameters come last, in order
    };
    for (const Case& c : cases) {
        WavData wav;
        renderSine(path, c.args, wav);
        if (HasFatalFailure()) return;
        std::string label;
        for (const auto& a : c.args) label += a + " ";
        // The note has full velocity, so the peak of the whole file is the Level itself.
        EXPECT_NEAR(bandPeak(wav.samples[0], 0, wav.frames()), c.level, test::kRenderedLevelTolerance) << label;
    }
}

TEST_F(RenderTest, TailRunsUntilSilenceOrItsLimit) {
    // The note ends with the piece at 1 s; with Release 0.5 it fades over 0.5 s more.
    const std::string path = midi("tail.mid", notesAt({0}, 960, 960));
    struct Case {
        std::vector<std::string> args;
        size_t shortest;
        size_t longest;
    };
    // The piece is 44100 frames long and a release of 0.5 s adds at most 22050. The first case
    // allows 50 frames less, because the end of the fade may already count as silence. With --tail
    // 0.2 the limit cuts the fade at exactly 8820 frames.
    const Case cases[] = {
        {{"--param", "Release=0.5"}, 44100 + 22000, 44100 + 22050},  // up to the fade's last audible frame
        {{"--param", "Release=0.5", "--tail", "0.2"}, 44100 + 8820, 44100 + 8820},
        {{"--param", "Release=0.5", "--tail", "0"}, 44100, 44100},
        {{}, 44100, 44100},  // no release: silent at once, nothing added
    };
    for (const Case& c : cases) {
        WavData wav;
        renderSine(path, c.args, wav);
        if (HasFatalFailure()) return;
        std::string label;
        for (const auto& a : c.args) label += a + " ";
        EXPECT_GE(wav.frames(), c.shortest) << label;
        EXPECT_LE(wav.frames(), c.longest) << label;
        EXPECT_GT(std::fabs(wav.samples[0][c.shortest - 1]), 0.0f) << label << ": the file ends in sound";
    }
}

TEST_F(RenderTest, TheExtensionChoosesTheContainerAndFormatTheSamples) {
    const std::string path = midi("one.mid", notesAt({0}, 240, 480));
    struct Case {
        const char* name;
        const char* format;
        const char* magic;
        int formatTag;  // WAV only
        int bits;
    };
    // The first four bytes of the output identify the container. Upper-case extensions must work
    // like lower-case ones, and Ogg output must accept --format values without failing. A format
    // tag of 0 marks the files that are not WAV, for which the check ends there.
    const Case cases[] = {
        {"out16.wav", "16", "RIFF", 1, 16}, {"out24.wav", "24", "RIFF", 1, 24}, {"outf.WAV", "float", "RIFF", 3, 32},
        {"out.flac", "16", "fLaC", 0, 0},   {"out24.FLAC", "24", "fLaC", 0, 0}, {"out.ogg", "24", "OggS", 0, 0},
        {"out.oga", "float", "OggS", 0, 0},
    };
    for (const Case& c : cases) {
        const std::string out = folder_.file(c.name);
        const ProgramRun run = render({path, "--plugin", kSineSynth, "-o", out, "--format", c.format});
        ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
        const std::vector<uint8_t> bytes = test::readBytes(out);
        // Guards the next line, which takes four bytes from the front.
        ASSERT_GE(bytes.size(), 4u) << c.name;
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), c.magic) << c.name;
        if (c.formatTag == 0) continue;
        WavData wav;
        ASSERT_TRUE(test::readWav(out, wav)) << c.name;
        EXPECT_EQ(wav.formatTag, c.formatTag) << c.name;
        EXPECT_EQ(wav.bitsPerSample, c.bits) << c.name;
        EXPECT_EQ(wav.frames(), 22050u) << c.name;
        // The note lasts 240 ticks, which is 11025 frames. The tolerance leaves room for rounding
        // to 16 bits, where one step is about 0.00003.
        EXPECT_NEAR(bandPeak(wav.samples[0], 0, 11025), kHalf, 1e-3f) << c.name;
    }
}

TEST_F(RenderTest, ErrorsGiveOneLineAndANonZeroExit) {
    const std::string good = midi("good.mid", notesAt({0}, 240, 480));
    const std::string text = midi("text.mid", {'h', 'e', 'l', 'l', 'o', '\n'});
    auto cut = notesAt({0}, 240, 480);
    // The track chunk's header still states the full length, so it now promises three bytes more
    // than the file holds.
    cut.resize(cut.size() - 3);
    const std::string truncated = midi("cut.mid", cut);
    // Only the four identifying bytes of an ELF file, with nothing behind them, so the loader has
    // to reject it.
    const std::string notPlugin = midi("not-a-plugin.so", {0x7F, 'E', 'L', 'F'});
    const std::string out = folder_.file("old.wav");
    const std::string folder = folder_.path().string();
    const std::vector<std::string> sine = {"--plugin", kSineSynth};

    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* message;
        int exitCode;
    };
    // Exit code 2 is for options the command line parser does not know or whose value it refuses;
    // the other failures, missing input or output among them, give 1. `message` is a part of the
    // error text that tells one cause from another.
    const std::vector<Case> cases = {
        {"missing MIDI file", {folder + "/none.mid", "-o", out}, "cannot read", 1},
        {"MIDI file is a folder", {folder, "-o", out}, "it is a folder", 1},
        {"not a MIDI file", {text, "-o", out}, "not a Standard MIDI File", 1},
        {"truncated MIDI file", {truncated, "-o", out}, "claims", 1},
        {"no MIDI file", {"-o", out}, "no MIDI file given", 1},
        {"no output", {good}, "no output file given", 1},
        {"plug-in missing", {good, "-o", out, "--plugin", folder + "/none.so"}, "cannot load", 1},
        {"not a plug-in", {good, "-o", out, "--plugin", notPlugin}, "cannot load", 1},
        {"unknown parameter", {good, "-o", out, "--param", "Cutoff=0.5"}, "no parameter named \"Cutoff\"", 1},
        {"parameter without value", {good, "-o", out, "--param", "Level"}, "expected NAME=VALUE", 1},
        {"parameter not a number", {good, "-o", out, "--param", "Level=loud"}, "not a number", 1},
        {"program out of range", {good, "-o", out, "--program", "2"}, "program 2 does not exist", 1},
        {"bank missing", {good, "-o", out, "--bank", folder + "/none.bnk"}, "cannot read", 1},
        {"output folder missing", {good, "-o", folder + "/none/out.wav"}, "cannot write", 1},
        {"output is a folder", {good, "-o", folder + "/sub.wav"}, "it is a folder", 1},
        {"unknown extension", {good, "-o", folder + "/out.mp3"}, "from its extension", 1},
        {"FLAC as float", {good, "-o", folder + "/out.flac", "--format", "float"}, "FLAC holds 16- or 24-bit", 1},
        {"unknown option", {good, "-o", out, "--loud"}, "--loud", 2},
        {"bad format", {good, "-o", out, "--format", "8"}, "--format", 2},
        {"block of 0", {good, "-o", out, "--block", "0"}, "--block", 2},
    };
    // The target of the case where the output is a folder. It has to exist before the listing
    // below is taken, or it would look like something a run left behind.
    std::filesystem::create_directory(folder + "/sub.wav");
    // Most cases name this existing file as their output, so a run that truncates it before
    // finding its error shows up in the comparison after each case.
    ASSERT_TRUE(test::writeBytes(out, {'o', 'l', 'd'}));
    const std::vector<std::string> before = folder_.entries();

    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // Cases about the plug-in bring their own --plugin; the rest get the sine instrument, so
        // that the error they provoke is the one under test.
        if (std::find(args.begin(), args.end(), "--plugin") == args.end())
            args.insert(args.end(), sine.begin(), sine.end());
        const ProgramRun run = render(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ": " << run.err;
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // test for the prefix.
        EXPECT_EQ(run.err.rfind("veltrane-render: ", 0), 0u) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name << ": " << run.err;
        // Nothing written, nothing left behind, the old file whole.
        EXPECT_EQ(folder_.entries(), before) << c.name;
        EXPECT_EQ(test::readBytes(out), (std::vector<uint8_t>{'o', 'l', 'd'})) << c.name;
    }
}

TEST_F(RenderTest, RefusesBanksAndPatchesOfTheWrongSize) {
    // Our instrument's chunks: a bank of 1,024 records of 204 bytes, a patch of one.
    constexpr size_t kPatch = 204;
    // 1024 * 204 is 208896 bytes.
    constexpr size_t kBank = 1024 * kPatch;
    const std::string good = midi("good.mid", notesAt({0}, 240, 480));
    const std::string out = folder_.file("old.wav");
    const auto file = [&](const char* name, size_t size, uint8_t fill) {
        const std::string path = folder_.file(name);
        EXPECT_TRUE(test::writeBytes(path, std::vector<uint8_t>(size, fill)));
        return path;
    };
    struct Case {
        const char* name;
        const char* option;
        std::string path;
        size_t size;
        size_t accepted;
    };
    // file() writes each file while this list is being built, so all of them are in place before
    // the folder's listing is taken below.
    const std::vector<Case> cases = {
        {"bank one byte short", "--bank", file("short.bnk", kBank - 1, 0), kBank - 1, kBank},
        {"bank one byte long", "--bank", file("long.bnk", kBank + 1, 0), kBank + 1, kBank},
        {"text file as bank", "--bank", file("notes.txt", 60, 'a'), 60, kBank},
        {"patch one byte short", "--patch", file("short.fxp", kPatch - 1, 0), kPatch - 1, kPatch},
        {"patch one byte long", "--patch", file("long.fxp", kPatch + 1, 0), kPatch + 1, kPatch},
        {"bank as patch", "--patch", file("whole.bnk", kBank, 0), kBank, kPatch},
    };
    ASSERT_TRUE(test::writeBytes(out, {'o', 'l', 'd'}));
    const std::vector<std::string> before = folder_.entries();

    for (const Case& c : cases) {
        // No --plugin is given, so the default instrument loads; the sizes tested here are those
        // of its chunks.
        const ProgramRun run = render({good, "-o", out, c.option, c.path});
        EXPECT_EQ(run.exitCode, 1) << c.name << ": " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name << ": " << run.err;
        // The message must name the file, the size it has and the size that would be accepted, for
        // example 203 bytes against 204 for the short patch.
        for (const std::string& part :
             {c.path, std::to_string(c.size) + " bytes", std::to_string(c.accepted) + " bytes"})
            EXPECT_NE(run.err.find(part), std::string::npos) << c.name << ": no \"" << part << "\" in " << run.err;
        EXPECT_EQ(folder_.entries(), before) << c.name;
        EXPECT_EQ(test::readBytes(out), (std::vector<uint8_t>{'o', 'l', 'd'})) << c.name;
    }

    // The sizes it takes still render.
    const std::string bank = file("whole.bnk", kBank, 0);
    const std::string patch = file("one.fxp", kPatch, 0);
    // Accepting the right sizes shows that the refusals above come from the size alone, as these
    // files are filled with zeros just like most of the refused ones.
    const ProgramRun run = render({good, "-o", out, "--bank", bank, "--patch", patch, "--quiet"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

// One note held for `seconds`, so a render lasts long enough to be caught.
std::vector<uint8_t> heldNote(uint32_t seconds) {
    SmfWriter w(0, 480);
    w.track();
    w.event(0, {0x90, 60, 127});
    // 30 seconds become a delta of 28800 ticks. The track ends together with the note, so the
    // piece is exactly as long as asked.
    w.event(seconds * kTicksPerSecond, {0x80, 60, 0});
    return w.endOfTrack(0).bytes();
}

// Whether the process holds a descriptor on a file in `folder`: its output is open.
bool writesInto(pid_t pid, const std::string& folder) {
    std::error_code ec;
    // Linux lists a process's open descriptors here as symbolic links. If the process is already
    // gone, the error code is set and the loop does not run, which gives false.
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
        // A descriptor closed since the listing sets the error code and is skipped. The slash
        // after the folder keeps a neighbour whose name merely begins the same way from matching.
        if (!ec && target.rfind(folder + "/", 0) == 0) return true;
    }
    return false;
}

// A render killed outright (no handler runs) while it writes into an existing
// file: the old file whole, and nothing else in the folder.
TEST_F(RenderTest, AKilledRenderLeavesTheOldFileAndNothingElse) {
    const std::string piece = midi("long.mid", heldNote(1200));
    // The output gets a folder apart from the MIDI file. Otherwise the open input could pass for
    // the output in writesInto(), and the listing would hold more than the old file.
    test::ScratchFolder outFolder;
    const std::string out = outFolder.file("old.ogg");
    ASSERT_TRUE(test::writeBytes(out, {'o', 'l', 'd'}));
    const std::vector<std::string> args = {kRenderer, piece, "--plugin", kSineSynth, "-o", out, "--quiet"};
    std::vector<char*> argv;
    // The pointers refer to the strings in `args`, which must stay unchanged until the child has
    // been spawned. posix_spawn wants non-const pointers but does not write through them.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    // Spawned directly because the test needs the process id while the render is still running.
    ASSERT_EQ(::posix_spawn(&child, kRenderer.c_str(), nullptr, nullptr, argv.data(), environ), 0);

    bool writing = false;
    // Polls for at least ten seconds, one millisecond apart, and then gives up, so a renderer that
    // never opens its output cannot hang the test.
    for (int i = 0; i < 10000 && !writing; ++i) {
        writing = writesInto(child, outFolder.path().string());
        if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // well into the piece
    ::kill(child, SIGKILL);
    int status = 0;
    // The child is killed and reaped before any result is judged, so that a failing assertion does
    // not leave a long render running.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(writing) << "the renderer never opened its output";
    // A child that had already finished would report a normal exit here, and the test would have
    // proved nothing about an interrupted write.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the render ended before it was killed";
    // The output was open in this folder when the kill came, so a partial file with a name of its
    // own would appear as a second entry.
    EXPECT_EQ(outFolder.entries(), std::vector<std::string>{"old.ogg"});
    EXPECT_EQ(test::readBytes(out), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

// A real full disk: a 64 KiB tmpfs mounted in a mount namespace of the render's
// own (unshare, so no root is needed), too small for half a minute of Vorbis.
TEST_F(RenderTest, AFullDiskIsNamedAsTheCause) {
    VELTRANE_REQUIRE(::access("/usr/bin/unshare", X_OK) == 0,
                     "/usr/bin/unshare is missing (Debian package util-linux)");
    const std::string piece = midi("half-minute.mid", heldNote(30));
    const std::string full = folder_.file("full");
    std::filesystem::create_directory(full);
    // The arguments are the mount point, the renderer, the MIDI file and the plug-in; the extra
    // "sh" in the call fills $0. Exit code 99 marks a failed mount, apart from the renderer's 1
    // and 2. The status is saved because ls would replace it, and ls must run inside, since the
    // mount disappears with the namespace.
    const std::string script =
        "mount -t tmpfs -o size=64k veltrane-full \"$1\" || exit 99; \"$2\" \"$3\" --plugin \"$4\" "
        "-o \"$1/song.ogg\" --quiet; status=$?; ls -A \"$1\"; exit $status";
    const ProgramRun run =
        test::runProgram({"/usr/bin/unshare", "-rm", "sh", "-c", script, "sh", full, kRenderer, piece, kSineSynth});
    // There are two ways to get no namespace: unshare itself fails and reports under its own name,
    // or it works and the mount is refused.
    const bool namespaced = run.exitCode != 99 && run.err.find("unshare:") == std::string::npos;
    VELTRANE_REQUIRE(namespaced, "no user and mount namespace here: " + run.err);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("cannot write " + full + "/song.ogg: no space left on the device"), std::string::npos)
        << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // With --quiet the renderer prints nothing to standard output, so all that could appear is the
    // listing. Empty means the partial song was removed, hidden files included.
    EXPECT_EQ(run.out, "") << "left on the full disk";
}

TEST_F(RenderTest, HelpDocumentsEveryOption) {
    const ProgramRun run = render({"--help"});
    ASSERT_EQ(run.exitCode, 0);
    // The list is kept by hand, so a new option goes unchecked until it is added here.
    for (const char* option : {"--out", "--plugin", "--rate", "--block", "--format", "--program", "--bank", "--patch",
                               "--param", "--tail", "--info", "--quiet", "--help"}) {
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    }
}

TEST_F(RenderTest, InfoPrintsDescriptorParametersAndPrograms) {
    // Neither a MIDI file nor an output is needed with --info. Parameters are still applied first,
    // which is why the changed Level is expected in the listing as 0.125000.
    const ProgramRun run = render({"--info", "--plugin", kSineSynth, "--param", "Level=0.125"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* text :
         {"'vtSn'", "IsSynth", "\"Level\"", "\"Release\"", "\"0.125000\"", "\"Half\"", "\"Quarter\""})
        EXPECT_NE(run.out.find(text), std::string::npos) << text << " in\n" << run.out;
}

TEST_F(RenderTest, LoadsOurInstrumentByDefault) {
    const ProgramRun run = render({"--info"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // With no --plugin given, both the identifier and the path of the loaded file must be those of
    // the default instrument.
    EXPECT_NE(run.out.find("'qfVT'"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("/Veltrane/Veltrane.so"), std::string::npos) << run.out;
}

TEST_F(RenderTest, ProgressBarOnlyOnATerminal) {
    const std::string path = midi("one.mid", notesAt({0}, 240, 480));
    // The second argument asks for a run with a terminal, the counterpart of the two-note test,
    // which expects an empty standard error without one.
    const ProgramRun run = render({path, "--plugin", kSineSynth, "-o", folder_.file("p.wav")}, true);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("rendering ["), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("100%"), std::string::npos) << run.err;
    // --quiet has to win over the terminal and silence standard output as well.
    const ProgramRun quiet = render({path, "--plugin", kSineSynth, "-o", folder_.file("q.wav"), "--quiet"}, true);
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out, "");
}

TEST_F(RenderTest, PlaysAnotherVendorsInstrument) {
    // Kars, a plucked-string synth of Debian's dpf-plugins-vst, with one output.
    const std::string kars = "/usr/lib/vst/Kars-vst.so";
    VELTRANE_REQUIRE(std::filesystem::exists(kars), kars << " is not installed (Debian package dpf-plugins-vst)");
    const std::string path = midi("pluck.mid", notesAt({480}, 240, 960));
    const std::string out = folder_.file("kars.wav");
    // renderSine() cannot serve here: it always loads the sine instrument and insists on two
    // channels.
    const ProgramRun run = render({path, "--plugin", kars, "-o", out, "--format", "float"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    WavData wav;
    ASSERT_TRUE(test::readWav(out, wav));
    ASSERT_EQ(wav.channels, 1);
    // The piece is 960 ticks or 44100 frames long; a string still ringing at its end may add a
    // tail, so only the lower bound is fixed.
    ASSERT_GE(wav.frames(), 44100u);
    EXPECT_EQ(bandPeak(wav.samples[0], 0, 22050), 0.0f);
    // The note starts at tick 480, which is frame 22050. The window covers the next tenth of a
    // second, and the low threshold asks only for audible sound, not for a particular level.
    EXPECT_GT(bandPeak(wav.samples[0], 22050, 22050 + 4410), 0.01f);
}

}  // namespace
}  // namespace veltrane
