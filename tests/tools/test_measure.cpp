// The sound measures on signals whose figures are known, and veltrane-measure
// end to end on a small installation folder of sine sets.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "engine/param_index.h"
#include "integration/install_fixture.h"
#include "library/program_record.h"
#include "platform/os/process_launch.h"
#include "support/requirements.h"
#include "test_measure_soundfont.h"
#include "test_render_support.h"
#include "tools/measure/fluid_reference.h"
#include "tools/measure/kinds.h"
#include "tools/measure/level.h"
#include "tools/measure/loudness.h"
#include "tools/measure/sources.h"
#include "tools/measure/spectrum.h"
#include "tools/render/midi_file.h"
#include "support/tolerances.h"

namespace veltrane::measure {
namespace {

constexpr double kRateHz = 44100.0;

std::vector<float> sine(double hz, double amplitude, double seconds, double phase = 0.0) {
    std::vector<float> s(static_cast<std::size_t>(seconds * kRateHz));
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<float>(amplitude *
                                  std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRateHz + phase));
    return s;
}

void add(std::vector<float>& to, const std::vector<float>& what) {
    for (std::size_t i = 0; i < to.size() && i < what.size(); ++i) to[i] += what[i];
}

TEST(MeasureLoudness, SineAtMinus20DbfsReadsAsBs1770Says) {
    // A 1 kHz sine's K-weighted power equals its plain power within 0.01 dB, so
    // one channel at -20 dBFS (peak) reads -20 - 3.01 - 0.691 + 0.691 = -23.0 LUFS
    // and two such channels 3 dB more.
    const std::vector<float> tone = sine(1000.0, 0.1, 5.0);
    const auto mono = integratedLoudness(tone, kRateHz);
    const auto stereo = integratedLoudness(tone, tone, kRateHz);
    ASSERT_TRUE(mono && stereo);
    EXPECT_NEAR(*mono, -23.01, test::kMeasuredLoudnessToleranceLu);
    EXPECT_NEAR(*stereo, -20.0, test::kMeasuredLoudnessToleranceLu);

    const std::vector<float> silence(tone.size(), 0.0f);
    EXPECT_FALSE(integratedLoudness(silence, silence, kRateHz));
    EXPECT_FALSE(integratedLoudness(tone, std::vector<float>(10, 0.0f), kRateHz)) << "channels of unequal length";
}

TEST(MeasureLevel, DecayingToneFalls40DbWhenItsSlopeSays) {
    // Half a second steady, then 10 dB a second down: 40 dB below at 4.5 s.
    std::vector<float> tone = sine(440.0, 0.5, 8.0);
    for (std::size_t i = 0; i < tone.size(); ++i) {
        const double t = static_cast<double>(i) / kRateHz;
        if (t > 0.5) tone[i] *= static_cast<float>(std::pow(10.0, -10.0 * (t - 0.5) / 20.0));
    }
    const auto fall = fallTime(tone, kRateHz, 40.0, 0.05);
    ASSERT_TRUE(fall);
    EXPECT_NEAR(*fall, 4.5, 0.03);

    EXPECT_FALSE(fallTime(sine(440.0, 0.5, 3.0), kRateHz, 40.0, 0.05)) << "a steady tone never falls";
    EXPECT_FALSE(fallTime(std::vector<float>(44100, 0.0f), kRateHz, 40.0, 0.05)) << "silence has no peak";
}

TEST(MeasureLevel, HeldToneThatThrobsShowsItsDepth) {
    // A slow tremolo between amplitudes 1 and 1/sqrt2: 3 dB from top to bottom.
    std::vector<float> tone = sine(440.0, 0.5, 4.0);
    const double low = 1.0 / std::numbers::sqrt2;
    for (std::size_t i = 0; i < tone.size(); ++i) {
        const double t = static_cast<double>(i) / kRateHz;
        tone[i] *= static_cast<float>(low + (1.0 - low) * (0.5 + 0.5 * std::cos(2.0 * std::numbers::pi * 0.5 * t)));
    }
    EXPECT_NEAR(levelRange(tone, kRateHz, 0.0, 4.0, 0.1), 3.0, 0.1);
    EXPECT_NEAR(levelRange(sine(440.0, 0.5, 4.0), kRateHz, 0.5, 3.5, 0.1), 0.0, 0.01);
}

TEST(MeasureLevel, StepBetweenTwoKnownTones) {
    // Half the amplitude is 6.02 dB, whatever the pitch.
    const double a = peakWindowDb(sine(440.0, 0.5, 0.5), kRateHz, 0.05);
    const double b = peakWindowDb(sine(466.16, 0.25, 0.5), kRateHz, 0.05);
    EXPECT_NEAR(a - b, 20.0 * std::log10(2.0), test::kMeasuredLevelToleranceDb);
    EXPECT_NEAR(a, 20.0 * std::log10(0.5 / std::numbers::sqrt2), test::kMeasuredLevelToleranceDb);

    const std::vector<double> levels = {-12.0, -12.5, -19.0, -18.0, -18.0};
    const StepStats stats = stepStats(levels);
    EXPECT_DOUBLE_EQ(stats.worst, 6.5);
    EXPECT_EQ(stats.worstIndex, 1);
    EXPECT_DOUBLE_EQ(stats.median, 0.75);  // of 0.5, 6.5, 1.0, 0.0
}

TEST(MeasurePitch, KnownTonesWithinACent) {
    struct Case {
        const char* what;
        int note;
        double cents;        // from the note
        double fundamental;  // amplitude of the fundamental; harmonics 2..6 at 0.5 / h
        double subOctave;    // a layer an octave below, as an organ's 16 foot stop
    };
    const Case cases[] = {
        {"A0 sine", 21, 0.0, 1.0, 0.0},
        {"C4 sine 3 cents sharp", 60, 3.0, 1.0, 0.0},
        {"A4 sine 40 cents flat", 69, -40.0, 1.0, 0.0},
        {"C8 sine", 108, -4.0, 1.0, 0.0},
        {"C2 with a weak fundamental", 36, 2.5, 0.08, 0.0},
        {"F#4 over a sub-octave layer", 66, -1.5, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        const double hz = noteFrequency(c.note) * std::pow(2.0, c.cents / 1200.0);
        std::vector<float> tone = sine(hz, 0.3 * c.fundamental, 0.35);
        if (c.fundamental < 1.0)
            for (int h = 2; h <= 6; ++h) add(tone, sine(hz * h, 0.3 * 0.5 / h, 0.35, h));
        if (c.subOctave > 0.0) add(tone, sine(hz / 2, 0.3 * c.subOctave, 0.35));
        const auto found = tonePitch(tone, kRateHz, noteFrequency(c.note));
        ASSERT_TRUE(found) << c.what;
        EXPECT_NEAR(centsBetween(*found, noteFrequency(c.note)), c.cents, test::kMeasuredPitchToleranceCents) << c.what;
    }
    EXPECT_FALSE(tonePitch(sine(noteFrequency(66), 0.3, 0.35), kRateHz, noteFrequency(60)))
        << "no partial near the expected note";
    EXPECT_FALSE(tonePitch(std::vector<float>(20000, 0.0f), kRateHz, 440.0));
}

// A struck string's partials stand sharp of the harmonic series: read at the
// harmonic another render was read at, the pitch is that partial's, so two
// renders with different strongest partials are compared alike.
TEST(MeasurePitch, APartialGivesThePitchOfItsOwnHarmonic) {
    const double hz = noteFrequency(48);
    const double stretch[] = {1.0, 1.004, 1.009};  // partials 1..3, 7 and 16 cents sharp of h x f
    std::vector<float> tone = sine(hz, 0.3, 0.35);
    for (int h = 2; h <= 3; ++h) add(tone, sine(hz * h * stretch[h - 1], 0.2, 0.35, h));
    const std::vector<TonePartial> partials = tonePartials(tone, kRateHz, hz);
    ASSERT_EQ(pitchHarmonic(partials), std::optional<int>(1));
    EXPECT_NEAR(centsBetween(*tonePitch(tone, kRateHz, hz), hz), 0.0, test::kMeasuredPitchToleranceCents);
    for (int h = 2; h <= 3; ++h) {
        const std::optional<double> at = pitchAt(partials, h);
        ASSERT_TRUE(at) << h;
        EXPECT_NEAR(centsBetween(*at, hz), 1200.0 * std::log2(stretch[h - 1]), test::kMeasuredPitchToleranceCents) << h;
    }
    EXPECT_FALSE(pitchAt(partials, 5)) << "no fifth partial in the tone";
}

TEST(MeasureSpectrum, CentroidAndOctaveBandsOfKnownTones) {
    // One tone at 3 kHz and one 20 dB lower at 6 kHz: the 4 and 8 kHz bands.
    std::vector<float> mix = sine(3000.0, 0.5, 2.0);
    add(mix, sine(6000.0, 0.05, 2.0));
    const std::vector<double> power = averagePowerSpectrum(mix, 8192);
    const double centres[] = {2000.0, 4000.0, 8000.0};
    const std::vector<double> bands = octaveBandsDb(power, kRateHz, centres);
    EXPECT_NEAR(bands[1] - bands[2], 20.0, 0.1);
    EXPECT_LT(bands[0], bands[2] - 40.0) << "nothing in the 2 kHz band";

    // Magnitude-weighted: (3000 * 1 + 6000 * 0.1) / 1.1.
    EXPECT_NEAR(spectralCentroid(mix, kRateHz), 3600.0 / 1.1, 20.0);
}

TEST(MeasureKinds, NamesOfTwoWordsGoToTheFirstRow) {
    struct Case {
        const char* name;
        Kind kind;
    };
    const Case cases[] = {
        {"GrandPiano", Kind::Piano},    {"PianoPad", Kind::Pad},         {"PianoStrings", Kind::Piano},
        {"TineStrings", Kind::Strings}, {"StageTines", Kind::Piano},     {"PizzicatoStrings", Kind::Plucked},
        {"SteelDrums", Kind::Decaying}, {"StudioKit", Kind::Unpitched},  {"HornSection", Kind::Brass},
        {"ChurchOrgan", Kind::Held},    {"FingeredBass", Kind::Plucked}, {"Marimba", Kind::Decaying},
        {"yamaha grand", Kind::Piano},
    };
    for (const Case& c : cases) EXPECT_EQ(kindOfSet(c.name), c.kind) << c.name;
    EXPECT_EQ(kindOfProgram("Flange Strings", "PianoStrings"), Kind::Strings) << "the program's own name first";
    EXPECT_EQ(kindOfProgram("Amp Full", "FullDrawbars"), Kind::Held) << "else its set's";
    EXPECT_TRUE(isSustained(Kind::Brass));
    EXPECT_FALSE(isSustained(Kind::Piano));
    EXPECT_FALSE(isPitched(Kind::Unpitched));
}

TEST(MeasureSources, ReadsSetsByNameAndNumberAndRefusesTheRest) {
    SetSources sources;
    std::string error;
    ASSERT_TRUE(parseSetSources("# imported from FluidR3\nGrandPiano = 0:0\n  7 = 128:0   # drums\n\nWarm Pad=0:89",
                                sources, error))
        << error;
    ASSERT_NE(sources.find(3, "GrandPiano"), nullptr);
    EXPECT_EQ(sources.find(3, "GrandPiano")->program, 0);
    ASSERT_NE(sources.find(7, "Anything"), nullptr);
    EXPECT_EQ(sources.find(7, "Anything")->bank, 128);
    ASSERT_NE(sources.find(99, "Warm Pad"), nullptr);
    EXPECT_EQ(sources.find(99, "Warm Pad")->program, 89);
    EXPECT_EQ(sources.find(8, "Organ"), nullptr);

    for (const char* bad :
         {"GrandPiano 0:0", "GrandPiano = 0", "= 0:0", "Piano = 0:128", "Piano = x:1", "Piano = 0:1x"}) {
        SetSources out;
        EXPECT_FALSE(parseSetSources(std::string("Fine = 0:1\n") + bad, out, error)) << bad;
        EXPECT_EQ(error.rfind("line 2:", 0), 0u) << error;
    }
}

TEST(MeasureFluidReference, PhraseFileReadsBackAsWritten) {
    const std::vector<Note> notes = {{60, 100, 0.5, 0.5}, {64, 90, 1.25, 2.0}};
    const std::vector<TimedMessage> phrase = presetPhrase({1, 5}, notes);
    const std::vector<uint8_t> bytes = standardMidiFile(phrase);
    MidiFile file;
    std::string error;
    ASSERT_TRUE(parseMidiFile(bytes, file, error)) << error;
    ASSERT_EQ(file.events.size(), 7u);  // bank MSB and LSB, program, two notes on and off
    EXPECT_EQ(file.events[1].bytes[1], 32);
    EXPECT_EQ(file.events[1].bytes[2], 1);
    EXPECT_EQ(file.events[2].bytes[0], 0xC0);
    EXPECT_EQ(file.events[2].bytes[1], 5);
    const double expected[] = {0.0, 0.0, 0.0, 0.5, 1.0, 1.25, 3.25};
    for (std::size_t i = 0; i < file.events.size(); ++i) EXPECT_NEAR(file.events[i].seconds, expected[i], 1e-9) << i;
}

// The fixture's sine samples in three sets, named to say piano, strings and
// nothing, and tuned by their set tune: 441 Hz at key 72, moved 9 semitones
// down, plays A4 3 cents sharp (GrandSine), 8 cents sharp (StringSine) or in
// tune (SineC).
// GrandSine has a hard layer from velocity 64 at half the gain. Program 0
// plays GrandSine with full velocity scaling, program 1 StringSine with none,
// the rest SineC, in tune.
class MeasureTool : public ::testing::Test {
protected:
    void SetUp() override {
        fixture.writeLibrary();
        writeSet("GrandSine", 3.0, {{0, 63, 1.0}, {64, 127, 0.5}});
        writeSet("StringSine", 8.0, {{0, 127, 1.0}});
        writeSet("SineC", 0.0, {{0, 127, 1.0}});
        std::ofstream(fixture.folder / "sf.txt") << "test catalogue\n<GrandSine>\n<StringSine>\n<SineC>\n";
        std::vector<ProgramRecord> programs = {neutralProgram(0, "Sine A"), neutralProgram(1, "Sine B")};
        programs[0].params[kVelo] = 1.0f;
        while (programs.size() < testing::kFixtureProgramCount)
            programs.push_back(neutralProgram(2, "Spare " + std::to_string(programs.size())));
        fixture.writeRecords("VeltraneSoundpack0.bnk", programs);
    }

    struct Layer {
        int lowVelocity, highVelocity;
        double gain;
    };
    void writeSet(const std::string& name, double cents, const std::vector<Layer>& layers) {
        const double tune = 12.0 * std::log2(440.0 / testing::kSetAFrequency) - 9.0 + cents / 100.0;
        std::string text = "<" + name + "> tune <" + std::to_string(tune) + ">\n";
        const struct {
            const char* file;
            int low, high;
        } zones[] = {{"a_low", 0, 71}, {"a_mid", 72, 83}, {"a_high", 84, 127}};
        for (const Layer& layer : layers)
            for (const auto& z : zones) {
                text += "<1><" + std::string(z.file) + "><0><0><44100>";
                for (int i = 0; i < 12; ++i) text += "<0>";
                text += "<" + std::to_string(z.low) + "><" + std::to_string(z.high) + "><" +
                        std::to_string(layer.lowVelocity) + "><" + std::to_string(layer.highVelocity) + ">";
                const std::string gain = "<" + std::to_string(layer.gain) + ">";
                text += gain + gain + "<0.0><0.0><0><0><0>\n";
            }
        std::ofstream(fixture.folder / (name + ".SF.txt")) << text << "<<<end>\n";
    }

    test::ProgramRun measure(std::vector<std::string> args) {
        args.insert(args.begin(), {VELTRANE_BIN_DIR "/veltrane-measure", fixture.folder.path(), "--plugin",
                                   VELTRANE_PLUGIN_PATH, "-q"});
        return test::runProgram(args);
    }

    // The words of the line of table `table` whose first word is `first`.
    static std::vector<std::string> row(const std::string& out, const std::string& table, const std::string& first) {
        const std::size_t from = out.find("== " + table + ":");
        const std::size_t to = out.find("\n" + table + ": ", from);
        if (from == std::string::npos || to == std::string::npos) return {};
        std::size_t at = out.find("\n" + first + " ", from);
        if (at == std::string::npos || at > to) return {};
        const std::size_t end = out.find('\n', at + 1);
        return words(out.substr(at + 1, end - at - 1));
    }

    static std::vector<std::string> words(const std::string& text) {
        std::vector<std::string> out;
        std::size_t i = 0;
        while (i < text.size()) {
            const std::size_t start = text.find_first_not_of(' ', i);
            if (start == std::string::npos) break;
            const std::size_t end = text.find(' ', start);
            out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
            i = end == std::string::npos ? text.size() : end;
        }
        return out;
    }

    testing::InstallFixture fixture;
};

TEST_F(MeasureTool, PrintsThePitchLevelStepsDecayAndVelocityOfItsSets) {
    const test::ProgramRun run = measure({"--only", "decay", "velocity", "keys", "pitch"});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    // Pitch: set, reference, keys, worst cents, at, verdict.
    const struct {
        const char* set;
        double cents;
        const char* verdict;
    } tunings[] = {{"GrandSine", 3.0, "PASS"}, {"StringSine", 8.0, "FAIL"}, {"SineC", 0.0, "PASS"}};
    for (const auto& want : tunings) {
        const std::vector<std::string> pitch = row(run.out, "pitch", want.set);
        ASSERT_EQ(pitch.size(), 6u) << run.out;
        EXPECT_EQ(pitch[2], "88") << want.set;
        EXPECT_NEAR(std::stod(pitch[3]), want.cents, 0.3) << want.set;
        EXPECT_EQ(pitch[5], want.verdict) << want.set;
    }

    // Keys: equal sines in every zone, so no step at the zone edges and no seam;
    // a 50 ms window holds under two cycles of the lowest notes, whose level so
    // wavers a little.
    const std::vector<std::string> keys = row(run.out, "keys", "GrandSine");
    ASSERT_EQ(keys.size(), 9u) << run.out;
    EXPECT_EQ(keys[1], "88");
    EXPECT_LT(std::stod(keys[2]), 0.1);
    EXPECT_LT(std::stod(keys[3]), 1.0);
    EXPECT_LT(std::stod(keys[5]), 0.05);
    EXPECT_LT(std::stod(keys[6]), 0.02);
    EXPECT_EQ(keys.back(), "PASS");

    // Decay: the only piano set is GrandSine; its one-second sample, read at
    // 2^(-9/12) of its speed, ends with its 100 ms fade after 1.68 s.
    const std::vector<std::string> decay = row(run.out, "decay", "GrandSine");
    ASSERT_EQ(decay.size(), 3u) << run.out;
    EXPECT_NEAR(std::stod(decay[1]), 1.68, 0.05);
    EXPECT_EQ(decay[2], "FAIL");

    // Velocity: program 0 rises with velocity, 20 log10(127 / 30) dB less the
    // hard layer's 6 dB, and falls where it enters the hard layer (MIDI 64
    // reaches the zones as 63), by 6 dB less the step from 64 to 65.
    const std::vector<std::string> scaled = row(run.out, "velocity", "0");
    ASSERT_EQ(scaled.size(), 9u) << run.out;
    EXPECT_EQ(scaled[3], "GrandSine");
    EXPECT_NEAR(std::stod(scaled[5]), 20.0 * std::log10(127.0 / 30.0 / 2.0), 0.15);
    EXPECT_NEAR(std::stod(scaled[6]), 20.0 * std::log10(2.0 * 64.0 / 65.0), 0.15);
    EXPECT_EQ(scaled[7], "64->65");
    const std::vector<std::string> flat = row(run.out, "velocity", "1");
    ASSERT_EQ(flat.size(), 8u) << run.out;
    EXPECT_EQ(flat[4], "strings");
    EXPECT_NEAR(std::stod(flat[5]), 0.0, 0.05);
    EXPECT_EQ(row(run.out, "velocity", "2"), std::vector<std::string>()) << "SineC names no kind";

    EXPECT_NE(run.out.find("summary: decay FAIL; velocity FAIL; keys PASS; pitch FAIL;"), std::string::npos) << run.out;
}

TEST_F(MeasureTool, ComparesTheImportedSetsPitchWithFluidSynthPlayingItsSource) {
    VELTRANE_REQUIRE(!findProgram("fluidsynth").empty(), "fluidsynth is not installed (Debian package fluidsynth)");
    // The fixture's 441 Hz sine with its root at A4: FluidSynth plays every key
    // 3.93 cents sharp of its note, GrandSine 3 cents.
    std::vector<int16_t> sample(44100);
    for (std::size_t i = 0; i < sample.size(); ++i)
        sample[i] = static_cast<int16_t>(std::lround(
            16000.0 * std::sin(2.0 * std::numbers::pi * testing::kSetAFrequency * static_cast<double>(i) / kRateHz)));
    const std::vector<uint8_t> font = test::SoundFontBytes::onePreset(sample, 44100, 69);
    ASSERT_TRUE(test::writeBytes(fixture.folder / "sine.sf2", font));
    std::ofstream(fixture.folder / "sources.txt") << "GrandSine = 0:0\n";

    const test::ProgramRun run =
        measure({"--only", "pitch", "--sf2", fixture.folder / "sine.sf2", "--sources", fixture.folder / "sources.txt"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> imported = row(run.out, "pitch", "GrandSine");
    ASSERT_EQ(imported.size(), 7u) << run.out;
    EXPECT_EQ(imported[1] + " " + imported[2], "FluidSynth 0:0");
    EXPECT_GT(std::stoi(imported[3]), 40) << "most keys compared";
    EXPECT_NEAR(std::stod(imported[4]), 3.0 - 1200.0 * std::log2(testing::kSetAFrequency / 440.0), 0.3);
    EXPECT_EQ(imported[6], "PASS");
    const std::vector<std::string> synthesised = row(run.out, "pitch", "StringSine");
    ASSERT_EQ(synthesised.size(), 6u) << run.out;
    EXPECT_EQ(synthesised[1], "note");
}

TEST_F(MeasureTool, ListsTheProgramsAwayFromTheMedianLoudnessAndAMissingLibraryIsAnError) {
    const test::ProgramRun run = measure({"--only", "loudness"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(" 1 of 256 programs outside +-3 LU"), std::string::npos) << run.out;
    // Program 0 plays its phrase (velocities 80..100) in the half-gain layer and
    // scaled by velocity: 9 dB below the other programs, which are alike.
    const std::vector<std::string> quiet = row(run.out, "loudness", "0");
    ASSERT_EQ(quiet.size(), 7u) << run.out;
    EXPECT_NEAR(std::stod(quiet[5]), -9.0, 0.4);

    std::filesystem::remove(fixture.folder / "sf.txt");
    const test::ProgramRun bare = measure({"--only", "loudness"});
    EXPECT_EQ(bare.exitCode, 1);
    EXPECT_NE(bare.err.find("veltrane-measure: "), std::string::npos) << bare.err;
}

}  // namespace
}  // namespace veltrane::measure
