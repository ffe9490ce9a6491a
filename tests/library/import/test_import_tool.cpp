// veltrane-import as a user runs it: an SFZ instrument with WAV samples and,
// when Debian's FluidR3 GM is installed, SoundFont presets, imported into an
// installation folder and played through the built plug-in.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "hosting/hosted_plugin.h"
#include "integration/install_fixture.h"
#include "library/import/sf2_reader.h"
#include "library/sample_set_loader.h"
#include "support/requirements.h"
#include "support/signal_measure.h"

extern char** environ;

namespace veltrane::testing {
namespace {

namespace fs = std::filesystem;

constexpr VstInt32 kBlock = 512;
constexpr const char* kFluid = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

struct ToolRun {
    int status = -1;
    std::string err;
};

// Runs veltrane-import with `args`; its exit status and what it wrote on stderr.
ToolRun importTool(const std::vector<std::string>& args, const std::string& scratch) {
    const std::string tool = VELTRANE_BIN_DIR "/veltrane-import";
    const std::string errPath = scratch + "/stderr.txt";
    std::vector<char*> argv = {const_cast<char*>(tool.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    ToolRun run;
    if (posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream in(errPath);
    run.err.assign(std::istreambuf_iterator<char>(in), {});
    return run;
}

std::map<std::string, std::string> contents(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            out[fs::relative(entry.path(), root).string()].assign(std::istreambuf_iterator<char>(in), {});
        }
    return out;
}

// A sine of `seconds` at `level`, written by libsndfile; `loop` frames, when
// given, go into the file's own loop.
void writeWav(const std::string& path, double frequency, double level, int rate, int channels, int format,
              double seconds, std::pair<int, int> loop = {-1, -1}) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<float> data(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            data[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                static_cast<float>(level * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
    if (loop.first >= 0) {
        SF_INSTRUMENT instrument{};
        instrument.loop_count = 1;
        instrument.loops[0].mode = SF_LOOP_FORWARD;
        instrument.loops[0].start = static_cast<unsigned>(loop.first);
        instrument.loops[0].end = static_cast<unsigned>(loop.second);
        sf_command(f, SFC_SET_INSTRUMENT, &instrument, sizeof instrument);
    }
    sf_writef_float(f, data.data(), static_cast<sf_count_t>(frames));
    sf_close(f);
}

class ImportTool : public ::testing::Test {
protected:
    void SetUp() override { install.writeLibrary(); }

    // The root key of the installed zone that plays `key` at `velocity` in set `set`.
    int zoneRoot(int set, int key, int velocity) const {
        SampleLibrary library;
        library.readCatalogue(install.folder.path());
        std::ifstream in(library.setPaths().path(set), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        SampleSetReader reader(text);
        ZoneEntry entry;
        while (reader.next(entry))
            if (entry.lowKey <= key + 12 && key + 12 <= entry.highKey && entry.lowVelocity <= velocity &&
                velocity <= entry.highVelocity)
                return static_cast<int>(std::lround(60 - entry.keyOffset));
        return -1;
    }

    std::unique_ptr<HostedPlugin> load(int program) {
        std::string error;
        auto p = HostedPlugin::load(VELTRANE_PLUGIN_PATH, {}, &error);
        EXPECT_NE(p, nullptr) << error;
        if (!p) return p;
        p->start(44100.0f, kBlock);
        p->dispatch(effSetProgram, 0, program, nullptr);
        p->resume();
        render(*p, 3 * kBlock);
        return p;
    }

    // The left and right channels of `seconds` of a note, then its release.
    static std::pair<std::vector<float>, std::vector<float>> note(HostedPlugin& p, int key, int velocity,
                                                                  double seconds) {
        std::vector<float> l, r;
        p.processEvents({HostedPlugin::midiEvent(0x90, static_cast<uint8_t>(key), static_cast<uint8_t>(velocity))});
        render(p, static_cast<uint32_t>(seconds * 44100), &l, &r);
        p.processEvents({HostedPlugin::midiEvent(0x80, static_cast<uint8_t>(key), 0)});
        render(p, 44100);
        return {l, r};
    }

    static void render(HostedPlugin& p, uint32_t count, std::vector<float>* l = nullptr,
                       std::vector<float>* r = nullptr) {
        std::vector<float> left(kBlock), right(kBlock);
        float* outs[] = {left.data(), right.data()};
        for (uint32_t done = 0; done < count; done += kBlock) {
            p.processReplacing(outs, kBlock);
            if (l) l->insert(l->end(), left.begin(), left.end());
            if (r) r->insert(r->end(), right.begin(), right.end());
        }
    }

    static std::span<const float> part(const std::vector<float>& s, double from, double to) {
        return std::span<const float>(s).subspan(static_cast<std::size_t>(from * 44100),
                                                 static_cast<std::size_t>((to - from) * 44100));
    }

    InstallFixture install;
    ScratchFolder scratch;
};

TEST_F(ImportTool, AnSfzInstrumentPlaysAtPitchWithItsLoopsAndLevels) {
    // Soft: 16-bit at 44.1 kHz with a loop of its own; hard: 24-bit stereo at
    // 48 kHz, three times as loud, looped by opcodes. Both shorter than the notes.
    fs::create_directories(scratch / "samples");
    // Loops of whole cycles (88 at 44.1 kHz; 147 at 48 kHz, 14,700 frames once converted).
    writeWav(scratch / "samples/soft.wav", 441.0, 0.2, 44100, 1, SF_FORMAT_PCM_16, 0.5, {4400, 4400 + 8800});
    writeWav(scratch / "samples/hard.wav", 441.0, 0.6, 48000, 2, SF_FORMAT_PCM_24, 0.5);
    std::ofstream(scratch / "piano.sfz") << "<control> default_path=samples/\n"
                                            "<group> pitch_keycenter=60 lokey=0 hikey=127\n"
                                            "<region> sample=soft.wav lovel=1 hivel=63\n"
                                            "<region> sample=hard.wav lovel=64 hivel=127 loop_mode=loop_continuous "
                                            "loop_start=4800 loop_end=20799 ampeg_release=1\n";
    const auto before = contents(install.folder.path());
    const ToolRun run =
        importTool({scratch / "piano.sfz", "--set", "1", "--folder", install.folder.path()}, scratch.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("opcode ampeg_release (not played) (1 time)"), std::string::npos) << run.err;

    // Set 0 and the soundpack are as they were; only the catalogue changed.
    const auto after = contents(install.folder.path());
    for (const auto& [name, bytes] : before)
        if (name != "sf.txt") {
            EXPECT_EQ(after.at(name), bytes) << name;
        }
    const std::string catalogue = after.at("sf.txt");
    EXPECT_NE(catalogue.find("<SineA>"), std::string::npos);
    EXPECT_EQ(catalogue.find("<SineB>"), std::string::npos);
    EXPECT_NE(catalogue.find("\\piano>"), std::string::npos);

    auto plugin = load(1);  // "Sine B", which plays set 1
    ASSERT_NE(plugin, nullptr);
    const auto [softL, softR] = note(*plugin, 60, 40, 2.0);
    const auto [hardL, hardR] = note(*plugin, 60, 110, 2.0);
    const auto [highL, highR] = note(*plugin, 72, 40, 1.0);
    // Held four times as long as the samples: the loops keep sounding.
    for (const auto* s : {&softL, &hardL})
        EXPECT_GT(test::rms(part(*s, 1.5, 2.0)), 0.3 * test::rms(part(*s, 0.1, 0.4)));
    EXPECT_NEAR(test::zeroCrossingFrequency(part(softL, 0.1, 1.9), 44100), 441.0, 441.0 * 0.002);
    EXPECT_NEAR(test::zeroCrossingFrequency(part(hardL, 0.1, 1.9), 44100), 441.0, 441.0 * 0.002);
    EXPECT_NEAR(test::zeroCrossingFrequency(part(highL, 0.1, 0.9), 44100), 882.0, 882.0 * 0.002);
    // The hard layer is 9.5 dB louder in its files, and so it is here (the
    // program does not scale by velocity); each of its channels is a zone of its own.
    const double rise = 20 * std::log10(test::rms(part(hardL, 0.1, 1.9)) / test::rms(part(softL, 0.1, 1.9)));
    EXPECT_NEAR(rise, 20 * std::log10(3.0), 1.0);
    EXPECT_NEAR(test::rms(part(hardR, 0.1, 1.9)), test::rms(part(hardL, 0.1, 1.9)),
                0.05 * test::rms(part(hardL, 0.1, 1.9)));
}

TEST_F(ImportTool, BadInputSaysWhereInOneLineAndWritesNothing) {
    fs::create_directories(scratch / "s");
    writeWav(scratch / "s/ok.wav", 441.0, 0.5, 44100, 1, SF_FORMAT_PCM_16, 0.2);
    std::ofstream(scratch / "s/noise.wav") << "RIFF not really a wave file";
    std::string many;
    for (int i = 0; i < 10000; ++i) many += "<region> sample=ok.wav key=60\n";
    std::vector<uint8_t> truncated(100, 0);
    struct Row {
        const char* name;
        std::string file;  // in the scratch folder
        std::string text;
        const char* expected;  // part of the one line
    };
    const std::vector<Row> rows = {
        {"missing sample", "a.sfz", "<region> sample=s/gone.wav\n", "a.sfz:1: sample"},
        {"unreadable audio", "b.sfz", "\n<region> sample=s/noise.wav\n", "noise.wav: not audio"},
        {"loop outside its sample", "c.sfz",
         "<region> sample=s/ok.wav loop_mode=loop_continuous loop_start=10 "
         "loop_end=900000\n",
         "c.sfz:1: loop"},
        {"offset beyond the sample", "d.sfz", "<region> sample=s/ok.wav offset=99999\n", "d.sfz:1: sample points"},
        {"include cycle", "e.sfz", "#include \"e.sfz\"\n", "e.sfz:1: #include"},
        {"10,000 regions", "f.sfz", many, "f.sfz:4097: more than 4096 regions"},
        {"truncated SoundFont", "g.sf2", std::string("RIFF\xff\xff\x00\x00sfbkLIST", 16), "g.sf2: RIFF header"},
        {"neither format", "h.txt", "<region>", "h.txt: neither"},
    };
    const auto before = contents(install.folder.path());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::ofstream(scratch / row.file, std::ios::binary) << row.text;
        const ToolRun run =
            importTool({scratch / row.file, "--set", "0", "--folder", install.folder.path()}, scratch.path());
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(row.expected), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(contents(install.folder.path()), before);
    }
}

TEST_F(ImportTool, AFailedWriteLeavesTheOldSetWhole) {
    fs::create_directories(scratch / "s");
    writeWav(scratch / "s/ok.wav", 441.0, 0.5, 44100, 1, SF_FORMAT_PCM_16, 0.2);
    std::ofstream(scratch / "one.sfz") << "<region> sample=s/ok.wav\n";
    // A file where the imported sets' folder goes: no sample can be written.
    std::ofstream(install.folder / "imports") << "in the way";
    const auto before = contents(install.folder.path());
    const ToolRun run =
        importTool({scratch / "one.sfz", "--set", "0", "--folder", install.folder.path()}, scratch.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot write the sample"), std::string::npos) << run.err;
    EXPECT_EQ(contents(install.folder.path()), before);  // set 0 still the old one
}

TEST_F(ImportTool, AReimportRemovesTheOldFilesUnlessAnotherSetUsesThem) {
    writeWav(scratch / "a.wav", 441.0, 0.5, 44100, 1, SF_FORMAT_PCM_16, 0.2);
    writeWav(scratch / "b.wav", 551.25, 0.5, 44100, 1, SF_FORMAT_PCM_16, 0.2);
    std::ofstream(scratch / "a.sfz") << "<region> sample=a.wav\n";
    std::ofstream(scratch / "b.sfz") << "<region> sample=b.wav\n";
    const auto imports = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(install.folder / "imports")) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::string folder = install.folder.path();
    ASSERT_EQ(importTool({scratch / "a.sfz", "--set", "0", "--folder", folder}, scratch.path()).status, 0);
    ASSERT_EQ(importTool({scratch / "a.sfz", "--set", "1", "--folder", folder}, scratch.path()).status, 0);
    const std::vector<std::string> shared = imports();
    ASSERT_EQ(shared.size(), 1u);  // the same set twice: one folder
    ASSERT_EQ(importTool({scratch / "b.sfz", "--set", "1", "--folder", folder}, scratch.path()).status, 0);
    EXPECT_EQ(imports().size(), 2u);  // set 0 still plays the first
    ASSERT_EQ(importTool({scratch / "b.sfz", "--set", "0", "--folder", folder}, scratch.path()).status, 0);
    const std::vector<std::string> now = imports();
    ASSERT_EQ(now.size(), 1u);  // nothing names the first any more
    EXPECT_NE(now[0], shared[0]);
}

// veltrane-render --sound plays one imported instrument from a library of its
// own: the installed sets (441 Hz sines) are not what sounds.
TEST_F(ImportTool, RenderPlaysAnInstrumentWithoutInstallingIt) {
    writeWav(scratch / "tone.wav", 330.0, 0.5, 44100, 1, SF_FORMAT_PCM_16, 1.0, {0, 44100 - 44100 % 300});
    std::ofstream(scratch / "tone.sfz") << "<region> sample=tone.wav pitch_keycenter=60\n";
    // One note 60 of a second at 120 beats a minute: MThd, then one track.
    const std::string midi = std::string("MThd\0\0\0\6\0\0\0\1\0\x60", 14) +
                             std::string("MTrk\0\0\0\x0d\0\x90\x3c\x64\x81\x40\x80\x3c\0\0\xff\x2f\0", 21);
    std::ofstream(scratch / "note.mid", std::ios::binary) << midi;
    const auto before = contents(install.folder.path());

    const std::string tool = VELTRANE_BIN_DIR "/veltrane-render";
    const std::string out = scratch / "out.wav";
    std::vector<std::string> args = {tool, scratch / "note.mid", "--sound", scratch / "tone.sfz", "-o", out, "-q"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    SF_INFO info{};
    SNDFILE* f = sf_open(out.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    std::vector<float> frames(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(f, frames.data(), info.frames);
    sf_close(f);
    std::vector<float> left;
    for (std::size_t i = 0; i < frames.size(); i += static_cast<std::size_t>(info.channels)) left.push_back(frames[i]);
    ASSERT_GT(left.size(), 44100u);
    EXPECT_NEAR(test::zeroCrossingFrequency(part(left, 0.1, 0.9), 44100), 330.0, 330.0 * 0.002);
    EXPECT_EQ(contents(install.folder.path()), before);
}

// The pitch the source plays `key` at with the sample of root `root` (the one
// the imported zone plays, which thinning may have made a neighbour's): its
// left or only sample at `velocity`, measured from seconds `from` to `to` and
// moved by the transposition and tuning.
double sourcePitch(int program, int root, int key, int velocity, double from, double to) {
    std::ifstream in(kFluid, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    import::SoundFont font;
    std::string error;
    if (!import::readSoundFont(bytes, font, error)) return 0.0;
    for (std::size_t p = 0; p < font.presets.size(); ++p) {
        if (font.presets[p].bank != 0 || font.presets[p].program != program) continue;
        std::vector<import::SourceRegion> regions;
        import::SkipReport skipped;
        if (!import::presetRegions(font, p, regions, skipped, error)) return 0.0;
        for (const import::SourceRegion& r : regions) {
            if (r.rootKey != root || velocity < r.lowVelocity || velocity > r.highVelocity) continue;
            const double rate = font.samples[static_cast<std::size_t>(r.sample)].rate;
            const std::vector<float> frames = import::soundFontFrames(font, r.start, r.end);
            const double shift = std::pow(2.0, (key - r.rootKey + r.tuneCents / 100.0) / 12.0);
            // The span the note plays, in the sample's own frames.
            const auto first = static_cast<std::size_t>(from * 44100 * shift * rate / 44100);
            const auto count = std::min(frames.size() - first, static_cast<std::size_t>((to - from) * rate * shift));
            const double nominal = 440.0 * std::pow(2.0, (r.rootKey - 69) / 12.0);
            return shift * test::autocorrelationFrequency(std::span<const float>(frames).subspan(first, count), rate,
                                                          nominal / 1.5, nominal * 1.5);
        }
    }
    return 0.0;
}

// Debian's fluid-soundfont-gm: a piano and the strings, at pitch, looped,
// and with the harder velocity layers louder.
TEST_F(ImportTool, FluidR3PresetsPlayAtPitchWithLoopsAndLevels) {
    VELTRANE_REQUIRE(fs::exists(kFluid), std::string(kFluid) + " is missing (Debian package fluid-soundfont-gm)");
    const ToolRun piano =
        importTool({kFluid, "--set", "0", "--preset", "0:0", "--folder", install.folder.path()}, scratch.path());
    ASSERT_EQ(piano.status, 0) << piano.err;
    // Its nine velocity layers share their samples: joined, all its key ranges fit.
    EXPECT_NE(piano.err.find("velocity layers that play the same samples"), std::string::npos) << piano.err;
    EXPECT_EQ(piano.err.find("now play the neighbouring samples"), std::string::npos) << piano.err;
    ASSERT_EQ(
        importTool({kFluid, "--set", "1", "--preset", "Strings", "--folder", install.folder.path()}, scratch.path())
            .status,
        0);
    struct Row {
        const char* name;
        int program;
        int preset;             // bank 0
        double sustainSeconds;  // held this long, it still sounds
    };
    for (const Row row : {Row{"piano", 0, 0, 3.0}, Row{"strings", 1, 48, 3.0}}) {
        SCOPED_TRACE(row.name);
        auto plugin = load(row.program);
        ASSERT_NE(plugin, nullptr);
        for (const int key : {48, 60, 69}) {
            const auto [l, r] = note(*plugin, key, 100, row.sustainSeconds);
            // Recorded instruments are not tuned to the equal-tempered note: the
            // reference is the source sample itself, measured over the same span.
            const double expected = sourcePitch(row.preset, zoneRoot(row.program, key, 100), key, 100, 0.3, 1.3);
            const double measured =
                test::autocorrelationFrequency(part(l, 0.3, 1.3), 44100, expected / 1.5, expected * 1.5);
            EXPECT_NEAR(1200 * std::log2(measured / expected), 0.0, 5.0) << "key " << key << ": " << measured << " Hz";
            EXPECT_GT(test::rms(part(l, row.sustainSeconds - 0.5, row.sustainSeconds)), 1e-3) << "key " << key;
        }
        // These layers play the same samples at one level, so the importer joins
        // them (the set keeps its key ranges) and the program's velocity
        // response makes harder notes louder.
        plugin->setParameter(kVelo, 1.0f);
        double last = 0.0;
        for (const int velocity : {30, 80, 127}) {
            const auto [l, r] = note(*plugin, 60, velocity, 0.6);
            const double level = test::rms(part(l, 0.05, 0.55)) + test::rms(part(r, 0.05, 0.55));
            EXPECT_GT(level, 1.4 * last) << "velocity " << velocity;
            last = level;
        }
    }
}

}  // namespace
}  // namespace veltrane::testing
