// The instrument in Ardour 7, which loads the built plug-in itself: a session
// with a MIDI track on it, exported to a WAV file, starts every note on the
// frame of its MIDI time at the backend's block size and plays the pitches
// veltrane-render gives; parameters set and automated through Ardour are what
// the plug-in holds, what the session stores and what a reload restores.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ardour_host.h"
#include "engine/param_index.h"
#include "integration/install_fixture.h"
#include "support/requirements.h"
#include "support/signal_measure.h"
#include "support/tolerances.h"
#include "test_render_support.h"

namespace veltrane::testing {
namespace {

constexpr int kRate = 44100;
// 480 ticks a quarter at 120 bpm, Ardour's default tempo too: 960 ticks a
// second, so a multiple of 16 ticks falls on a whole frame (16 ticks are 735).
constexpr uint32_t kTicksPerQuarter = 480;
constexpr uint32_t kNoteTicks = 240;
uint32_t frameOf(uint32_t tick) { return tick * kRate / 960; }

// Silence is the denormal guard's 1e-20; a voice's first frame is about 1e-3.
constexpr float kOnsetLevel = 1.0e-6f;

struct Note {
    uint32_t tick;
    uint8_t key;
};

// Over a second apart, each inside a block at 64 and at 1024 frames: frames
// 1470, 51450, 101430 and 152880.
const std::vector<Note> kNotes = {{32, 60}, {1120, 67}, {2208, 72}, {3328, 64}};
constexpr uint32_t kFrames = 4 * kRate;

std::size_t onsetFrame(std::span<const float> s, std::size_t from) {
    for (std::size_t f = from; f < s.size(); ++f)
        if (std::fabs(s[f]) >= kOnsetLevel) return f;
    return s.size();
}

// The tone of a note over 0.2 s, leaving out its first 10 ms.
double pitchAt(const std::vector<float>& s, uint32_t onset) {
    const std::size_t from = onset + kRate / 100;
    if (from + kRate / 5 > s.size()) return 0.0;
    return test::zeroCrossingFrequency(std::span(s).subspan(from, kRate / 5), kRate);
}

// The largest difference of two signals over the frames both have.
float largestDifference(std::span<const float> a, std::span<const float> b) {
    float largest = 0.0f;
    for (std::size_t f = 0; f < std::min(a.size(), b.size()); ++f) largest = std::max(largest, std::fabs(a[f] - b[f]));
    return largest;
}

struct Played {
    std::vector<std::size_t> onsets;
    std::vector<double> pitches;
};

// Each note's onset, searched from 0.8 s after the one before (past its release).
Played measure(const std::vector<float>& s, const std::vector<Note>& notes) {
    Played p;
    std::size_t from = 0;
    for (const Note& n : notes) {
        p.onsets.push_back(onsetFrame(s, from));
        p.pitches.push_back(pitchAt(s, frameOf(n.tick)));
        from = frameOf(n.tick) + kRate * 8 / 10;
    }
    return p;
}

ArdourCase vst2Case(const std::string& id, uint32_t frames, const std::string& midi, int block = 1024) {
    ArdourCase c;
    c.block = block;
    c.rate = kRate;
    c.frames = frames;
    c.pluginType = "LXVST";
    c.pluginId = id;
    c.midiFile = midi;
    return c;
}

class ArdourSession : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = ArdourHost::missing();
        VELTRANE_REQUIRE(missing.empty(), missing);
        install.writeLibrary();  // program 0: Attack 0, the shortest release, set 0
        host = std::make_unique<ArdourHost>();
    }

    std::string vst2Id() {
        const auto id = host->scanVst(VELTRANE_PLUGIN_PATH);
        EXPECT_TRUE(id.has_value()) << host->why();
        return id.value_or("");
    }

    std::string writeMidi(const std::vector<Note>& notes) {
        test::SmfWriter w(0, kTicksPerQuarter);
        w.track().tempo(0, 500000);
        uint32_t now = 0;
        for (const Note& n : notes) {
            w.event(n.tick - now, {0x90, n.key, 100}).event(kNoteTicks, {0x80, n.key, 0});
            now = n.tick + kNoteTicks;
        }
        w.endOfTrack(kTicksPerQuarter);
        const std::string path = files.file("veltrane-notes.mid");
        EXPECT_TRUE(test::writeBytes(path, w.bytes()));
        return path;
    }

    // The left channel of an export, which must cover the whole session.
    std::vector<float> exported(const ArdourRun& run) {
        test::WavData wav;
        EXPECT_TRUE(test::readWav(run.wavFile, wav)) << "no export in " << run.output;
        EXPECT_EQ(wav.sampleRate, kRate);
        EXPECT_EQ(wav.frames(), kFrames);
        return wav.samples.empty() ? std::vector<float>{} : wav.samples[0];
    }

    // veltrane-render's left channel; `params` are NAME=VALUE as it takes them.
    std::vector<float> rendered(const std::string& midi, int block, const std::vector<std::string>& params = {}) {
        const std::string out = files.file("render.wav");
        std::vector<std::string> argv = {VELTRANE_BIN_DIR "/veltrane-render",
                                         midi,
                                         "--out",
                                         out,
                                         "--format",
                                         "float",
                                         "--block",
                                         std::to_string(block),
                                         "--rate",
                                         std::to_string(kRate),
                                         "--quiet"};
        for (const std::string& p : params) argv.insert(argv.end(), {"--param", p});
        const test::ProgramRun run = test::runProgram(argv);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        test::WavData wav;
        EXPECT_TRUE(test::readWav(out, wav));
        return wav.samples.empty() ? std::vector<float>{} : wav.samples[0];
    }

    InstallFixture install;
    std::unique_ptr<ArdourHost> host;
    test::ScratchFolder files;
};

void expectOnMidiFrames(const Played& p, const std::vector<Note>& notes) {
    for (std::size_t i = 0; i < notes.size(); ++i)
        EXPECT_EQ(p.onsets[i], frameOf(notes[i].tick)) << "note " << i << " at tick " << notes[i].tick;
}

TEST_F(ArdourSession, Vst2NotesStartOnTheirMidiFramesWithTheRenderersPitchesAtEachBlockSize) {
    const std::string id = vst2Id();
    ASSERT_FALSE(id.empty());
    const std::string midi = writeMidi(kNotes);
    for (int block : {1024, 64}) {
        SCOPED_TRACE("block " + std::to_string(block));
        const ArdourRun run = host->run(vst2Case(id, kFrames, midi, block));
        ASSERT_TRUE(run.finished) << run.output;
        EXPECT_EQ(run.blockSize, block);
        EXPECT_EQ(run.notes, static_cast<int>(kNotes.size())) << "Ardour read the MIDI file's notes";
        const std::vector<float> out = exported(run), heard = rendered(midi, block);
        const Played ardour = measure(out, kNotes);
        const Played render = measure(heard, kNotes);
        expectOnMidiFrames(ardour, kNotes);
        for (std::size_t i = 0; i < kNotes.size(); ++i) {
            EXPECT_GT(render.pitches[i], 400.0) << "note " << i;
            EXPECT_NEAR(ardour.pitches[i], render.pitches[i], test::kHostPitchToleranceHz) << "note " << i;
        }
        // The track and the master bus pass the plug-in's float samples at unity.
        EXPECT_LE(largestDifference(out, heard), test::kHostSampleTolerance)
            << "the export against the renderer, sample for sample";
    }
}

// What a host value of each parameter leaves in the plug-in: the number the
// program record keeps, and the value the host reads back. The five
// whole-number parameters keep the nearest number to their share of the highest
// (PatchSlct 63, GroupSlct 15, Multisample 120, EffType 132, EffShape 13) and
// read as that number over the highest; the buttons 45..52 are not stored and
// read 0; every other value stays as it is.
struct Setting {
    int index;
    float host;
    float recorded;  // in the program record, for 0..44
    float held;
};

std::vector<Setting> everyParameter() {
    std::vector<Setting> rows;
    for (int i = 0; i < kParamCount; ++i) {
        const float value = 0.1f + 0.015f * static_cast<float>(i);
        rows.push_back({i, value, value, i >= kIncPatchBtn ? 0.0f : value});
    }
    const Setting choices[] = {
        {kPatchSelect, 0.3f, 19.0f, 19.0f / 63},                                             // 18.9
        {kGroupSelect, 0.45f, 7.0f, 7.0f / 15},                                              // 6.75
        {kMultisample, 5.3f / 120, 5.0f, 5.0f / 120}, {kEffType, 0.3f, 40.0f, 40.0f / 132},  // 39.6
        {kEffShape, 0.6f, 8.0f, 8.0f / 13},                                                  // 7.8
    };
    for (const Setting& c : choices) rows[static_cast<std::size_t>(c.index)] = c;
    return rows;
}

// The session keeps the plug-in's state twice: the plug-in's bank chunk, whose
// current program holds what the plug-in stored, and one Controllable per
// parameter, where Ardour 7 writes the value it last sent, not the one the
// plug-in reads back (the plug-in tells the host of no change it did not make
// itself). Loading sends those values again, which the plug-in rounds as before.
TEST_F(ArdourSession, EveryParameterSetThroughArdourIsHeldStoredInTheSessionAndRestored) {
    const std::string id = vst2Id();
    ASSERT_FALSE(id.empty());
    ArdourCase c = vst2Case(id, kRate, "");
    c.exportAudio = false;
    const std::vector<Setting> rows = everyParameter();
    for (const Setting& s : rows) c.params.emplace_back(s.index, s.host);
    const ArdourRun run = host->run(c);
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_TRUE(run.refused.empty()) << "Ardour refused " << run.refused.size() << " values";

    const std::map<int, StoredControl> controls = storedControls(run.sessionFile);
    ASSERT_EQ(controls.size(), static_cast<std::size_t>(kParamCount)) << run.sessionFile;
    EXPECT_EQ(controls.at(kMultisample).name, "Multisample");
    const StoredChunk chunk = storedChunk(run.sessionFile);
    ASSERT_EQ(chunk.bytes.size(), 1024u * 204) << "a bank chunk of 1024 program records";
    ASSERT_EQ(chunk.program, 0);
    auto recorded = [&](int index) {
        float v = -1.0f;
        std::memcpy(&v, chunk.bytes.data() + 24 + 4 * index, sizeof v);
        return v;
    };
    for (const Setting& s : rows) {
        SCOPED_TRACE("parameter " + std::to_string(s.index) + " set to " + std::to_string(s.host));
        ASSERT_TRUE(run.held.contains(s.index) && run.restored.contains(s.index));
        EXPECT_FLOAT_EQ(run.held.at(s.index), s.held) << "read back";
        if (s.index < kProgramParamCount) {
            EXPECT_EQ(recorded(s.index), s.recorded) << "in the session's chunk";
        }
        EXPECT_FLOAT_EQ(controls.at(s.index).value, s.host) << "Ardour's Controllable";
        EXPECT_FLOAT_EQ(run.restored.at(s.index), s.held) << "after loading the session";
    }
}

// With EffMix 1, EffDepth 0 and EffBase 0, "78. Distortion" (77) turns each
// voice into a sign wave and "11. Reverb" (10) lets nothing through. Each note
// of the export is the renderer's note played with its lane values held fixed.
TEST_F(ArdourSession, AutomationLanesChangeTheEffectAndTheVolumeDuringTheExport) {
    const std::string id = vst2Id();
    ASSERT_FALSE(id.empty());
    const std::vector<Note> notes = {{96, 60}, {1056, 60}, {2016, 60}};  // 0.1 s, 1.1 s, 2.1 s
    const uint32_t firstSwitch = kRate * 8 / 10, secondSwitch = kRate * 18 / 10;
    const float distortion = 77.0f / 132, reverb = 10.0f / 132;
    const std::string midi = writeMidi(notes);
    ArdourCase c = vst2Case(id, kFrames, midi);
    c.params = {{kEffMix, 1.0f}, {kEffDepth, 0.0f}, {kEffBase, 0.0f}};
    c.lanes = {
        {kEffType, {{0, distortion}, {firstSwitch, reverb}, {secondSwitch, distortion}}},
        {kVol, {{0, 0.5f}, {secondSwitch, 0.25f}}},
    };
    const ArdourRun run = host->run(c);
    ASSERT_TRUE(run.finished) << run.output;
    const std::vector<float> out = exported(run);
    ASSERT_EQ(out.size(), kFrames);

    auto render = [&](float effType, float vol) {
        return rendered(midi, c.block,
                        {"EffMix=1", "EffDepth=0", "EffBase=0", "EffType=" + std::to_string(effType),
                         "Vol=" + std::to_string(vol)});
    };
    const std::vector<float> heard[] = {render(distortion, 0.5f), render(reverb, 0.5f), render(distortion, 0.25f)};
    for (std::size_t i = 0; i < notes.size(); ++i) {
        SCOPED_TRACE("note " + std::to_string(i));
        const std::size_t from = frameOf(notes[i].tick), length = kRate / 4;
        ASSERT_GE(heard[i].size(), from + length);
        EXPECT_LE(largestDifference(std::span(out).subspan(from, length), std::span(heard[i]).subspan(from, length)),
                  test::kHostSampleTolerance)
            << "the export against the renderer with the lanes' values";
    }
    // The lanes' values sound apart: the distortion's sign wave, the closed
    // reverb's silence, half the level at Vol 0.25.
    const auto window = [](const std::vector<float>& s, const Note& n) {
        return std::span(s).subspan(frameOf(n.tick), kRate / 4);
    };
    EXPECT_GT(test::peak(window(out, notes[0])), 0.01f);
    EXPECT_LT(test::peak(window(out, notes[1])), kOnsetLevel);
    EXPECT_NEAR(test::peak(window(out, notes[2])) / test::peak(window(out, notes[0])), 0.5, 1e-3);
}

#ifdef VELTRANE_LV2_BUNDLE
// The plug-in's URI in a bundle's manifest: the subject of "a lv2:Plugin".
std::string lv2PluginUri(const std::string& manifest) {
    const std::string text = readFile(manifest);
    const std::size_t kind = text.find("a lv2:Plugin");
    const std::size_t close = text.rfind('>', kind);
    const std::size_t open = text.rfind('<', close);
    if (kind == std::string::npos || close == std::string::npos || open == std::string::npos) return {};
    return text.substr(open + 1, close - open - 1);
}
#endif

// The same notes through the LV2 front end, added by its URI, start where and
// sound as those of the VST 2 plug-in, exported from a session of its own.
TEST_F(ArdourSession, Lv2NotesStartAndSoundAsTheVst2Exports) {
#ifndef VELTRANE_LV2_BUNDLE
    GTEST_SKIP() << "this build makes no LV2 bundle";
#else
    const std::string uri = lv2PluginUri(VELTRANE_LV2_BUNDLE "/manifest.ttl");
    ASSERT_FALSE(uri.empty()) << "no plug-in in " VELTRANE_LV2_BUNDLE "/manifest.ttl";
    host->addLv2Bundle(VELTRANE_LV2_BUNDLE);
    const std::string id = vst2Id();
    ASSERT_FALSE(id.empty());
    const std::string midi = writeMidi(kNotes);
    const ArdourRun vst2 = host->run(vst2Case(id, kFrames, midi));
    ASSERT_TRUE(vst2.finished) << vst2.output;
    ArdourCase c = vst2Case(uri, kFrames, midi);
    c.pluginType = "LV2";
    const ArdourRun lv2 = host->run(c);
    ASSERT_TRUE(lv2.finished) << lv2.output;
    EXPECT_NE(readFile(lv2.sessionFile).find("type=\"lv2\" unique-id=\"" + uri + "\""), std::string::npos)
        << "the track plays the LV2 plug-in";
    EXPECT_EQ(lv2.notes, static_cast<int>(kNotes.size()));

    const std::vector<float> fromVst2 = exported(vst2), fromLv2 = exported(lv2);
    const Played a = measure(fromVst2, kNotes);
    const Played b = measure(fromLv2, kNotes);
    expectOnMidiFrames(b, kNotes);
    EXPECT_EQ(b.onsets, a.onsets);
    for (std::size_t i = 0; i < kNotes.size(); ++i) {
        EXPECT_GT(a.pitches[i], 400.0) << "note " << i;
        EXPECT_NEAR(b.pitches[i], a.pitches[i], test::kHostPitchToleranceHz) << "note " << i;
    }
    // Both front ends drive the same instrument core.
    EXPECT_LE(largestDifference(fromVst2, fromLv2), test::kHostSampleTolerance)
        << "the LV2 export against the VST 2 one, sample for sample";
#endif
}

}  // namespace
}  // namespace veltrane::testing
