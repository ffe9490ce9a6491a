/*
 * Tests HostedPlugin from both sides: with an effect built into the test itself, and with shared
 * libraries loaded by path. The in-process effect writes what it receives into one global record,
 * which the fixture resets before each test, so a test can compare what it asked of the harness
 * with what reached the plug-in. The path tests check the error text of failed loads, then put a
 * table of installed Debian plug-ins through identity, parameter and audio checks. Those tests go
 * through a requirement macro when the plug-in's file is absent.
 */
#include "hosting/hosted_plugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/vst2/audio_effect_x.h"
#include "support/requirements.h"

namespace veltrane {
namespace {

// ---- An in-process plug-in, to see exactly what the harness hands over ----

struct Seen {
    std::vector<VstMidiEvent> events;
    VstInt32 inputsNonNull = 0;
    // Starts at -1 because the expected input is silence: a 0.0 here can only come from a block
    // that was really processed.
    float firstInput = -1.0f;
    VstInt32 frames = -1;
    bool destroyed = false;
    // Tells three cases apart: -1 if the entry never ran, 0 if the host answered zero, otherwise
    // the version it gave.
    VstIntPtr versionDuringEntry = -1;
};
Seen gSeen;

class TinyEffect : public AudioEffectX {
public:
    explicit TinyEffect(audioMasterCallback host) : AudioEffectX(host, 1, 2) { setNumInputs(2); }
    ~TinyEffect() override { gSeen.destroyed = true; }
    VstInt32 processEvents(VstEvents* events) override {
        // Counts by numEvents, not by the declared size of the array, since a block may carry more
        // events than VstEvents has slots for. The events are copied, so the record stays valid
        // after the harness's block is gone. The cast expects MIDI events, the one kind these
        // tests send.
        for (VstInt32 i = 0; i < events->numEvents; ++i)
            gSeen.events.push_back(*reinterpret_cast<VstMidiEvent*>(events->events[i]));
        return 1;
    }
    void processReplacing(float** inputs, float** outputs, VstInt32 frames) override {
        gSeen.frames = frames;
        // Each comparison adds 0 or 1, so two usable channels give 2.
        gSeen.inputsNonNull = (inputs[0] != nullptr) + (inputs[1] != nullptr);
        gSeen.firstInput = inputs[0][0];
        // 0.25 is exact in a float and differs from the 1.0 the test puts in its buffers, so a
        // plain equality shows that a sample was written.
        for (VstInt32 i = 0; i < frames; ++i) outputs[0][i] = outputs[1][i] = 0.25f;
    }
};

AEffect* VSTCALLBACK tinyEntry(audioMasterCallback host) {
    // As the SDK's entry does: ask the version with no descriptor yet.
    gSeen.versionDuringEntry = host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f);
    // The version test with answer 0 depends on this early return: the harness gets a null
    // descriptor and has to report it.
    if (gSeen.versionDuringEntry == 0) return nullptr;
    // Nothing here deletes the effect. The harness has to close it, which the last in-process test
    // sees through the destructor's flag.
    return (new TinyEffect(host))->getAeffect();
}

class HostedInProcess : public ::testing::Test {
protected:
    void SetUp() override { gSeen = Seen{}; }
};

TEST_F(HostedInProcess, AnswersTheVersionAskedBeforeADescriptorExists) {
    auto plugin = HostedPlugin::fromEntry(tinyEntry);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(gSeen.versionDuringEntry, 2400);
}

TEST_F(HostedInProcess, AVersionOfZeroGetsNoDescriptor) {
    HostOptions options;
    // Makes the host callback answer 0 to the version question, so that tinyEntry gives up.
    options.versionAnswer = 0;
    std::string error;
    auto plugin = HostedPlugin::fromEntry(tinyEntry, options, &error);
    EXPECT_EQ(plugin, nullptr);
    EXPECT_EQ(gSeen.versionDuringEntry, 0);
    EXPECT_NE(error.find("no descriptor"), std::string::npos) << error;
}

TEST_F(HostedInProcess, RecordsAutomationAndMidiRequests) {
    auto plugin = HostedPlugin::fromEntry(tinyEntry);
    ASSERT_NE(plugin, nullptr);
    // The descriptor's object field leads back to the C++ effect. The cast holds only because
    // tinyEntry made a TinyEffect.
    auto* effect = static_cast<TinyEffect*>(plugin->effect()->object);
    effect->setParameterAutomated(1, 0.625f);
    effect->wantEvents(1);
    plugin->resume();  // the base asks for MIDI only for instruments: nothing new
    const auto automate = plugin->automateCalls();
    ASSERT_EQ(automate.size(), 1u);
    EXPECT_EQ(automate[0].index, 1);
    // 0.625 is 5/8, exact in binary, so it comes through the float callback unchanged and needs no
    // tolerance.
    EXPECT_EQ(automate[0].value, 0.625f);
    EXPECT_EQ(plugin->wantMidiCalls(), (std::vector<VstIntPtr>{1}));
    // The one version call is tinyEntry's own, made before the descriptor existed, so calls from
    // that early stage are counted too.
    EXPECT_EQ(plugin->callbackCount(audioMasterVersion), 1);
    plugin->clearRecords();
    EXPECT_TRUE(plugin->automateCalls().empty());
}

TEST_F(HostedInProcess, HandsOverEveryEventOfABlock) {
    auto plugin = HostedPlugin::fromEntry(tinyEntry);
    ASSERT_NE(plugin, nullptr);
    // Three events: one more than VstEvents declares slots for.
    plugin->processEvents({HostedPlugin::midiEvent(0x90, 60, 100, 0), HostedPlugin::midiEvent(0x90, 64, 90, 17),
                           HostedPlugin::midiEvent(0x80, 60, 0, 511)});
    ASSERT_EQ(gSeen.events.size(), 3u);
    EXPECT_EQ(gSeen.events[1].type, kVstMidiType);
    EXPECT_EQ(gSeen.events[1].byteSize, static_cast<VstInt32>(sizeof(VstMidiEvent)));
    EXPECT_EQ(gSeen.events[1].deltaFrames, 17);
    // midiData holds plain chars. Where char is signed, 0x90 reads back as -112, and the cast
    // makes it 144 again; the data bytes stay below 128 and need none.
    EXPECT_EQ(static_cast<uint8_t>(gSeen.events[1].midiData[0]), 0x90);
    EXPECT_EQ(gSeen.events[1].midiData[1], 64);
    EXPECT_EQ(gSeen.events[1].midiData[2], 90);
    // The third event is the one beyond the two declared slots, so its offset shows that the
    // harness made room for it.
    EXPECT_EQ(gSeen.events[2].deltaFrames, 511);
}

TEST_F(HostedInProcess, ProcessGivesSilentInputsForEveryInputChannel) {
    auto plugin = HostedPlugin::fromEntry(tinyEntry);
    ASSERT_NE(plugin, nullptr);
    std::vector<float> left(64, 1.0f), right(64, 1.0f);
    float* outs[] = {left.data(), right.data()};
    // This overload takes no inputs, so the two channels the effect sees come from the harness.
    plugin->processReplacing(outs, 64);
    EXPECT_EQ(gSeen.frames, 64);
    EXPECT_EQ(gSeen.inputsNonNull, 2);
    EXPECT_EQ(gSeen.firstInput, 0.0f);
    // The last frame is checked because it changes from 1.0 only if the whole block of 64 was
    // filled.
    EXPECT_EQ(left[63], 0.25f);
}

TEST_F(HostedInProcess, DestroyingTheHostClosesThePlugIn) {
    {
        auto plugin = HostedPlugin::fromEntry(tinyEntry);
        ASSERT_NE(plugin, nullptr);
    }
    EXPECT_TRUE(gSeen.destroyed);
    // The flag is still true from the first instance, so this second half judges close() by its
    // results, not by the destructor.
    auto plugin = HostedPlugin::fromEntry(tinyEntry);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->close(), 1);
    EXPECT_EQ(plugin->effect(), nullptr);
    EXPECT_EQ(plugin->dispatch(effGetVendorVersion), 0) << "no call reaches a closed instance";
}

// ---- Loading by path ----------------------------------------------------

TEST(HostedLoad, FailuresSayWhy) {
    struct Case {
        std::string path;
        std::string inError;
    };
    // The first path cannot be opened at all. The second is a real library that the loader finds
    // by name, so that load gets further and fails at the search for an entry function.
    const Case cases[] = {
        {"/nonexistent/Nothing.so", "cannot load /nonexistent/Nothing.so"},
        {"libm.so.6", "exports neither VSTPluginMain nor main"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(HostedPlugin::load(c.path, {}, &error), nullptr) << c.path;
        EXPECT_NE(error.find(c.inError), std::string::npos) << error;
    }
}

// ---- Plug-ins we did not write: Debian's dpf-plugins-vst -----------------

constexpr const char* kDpfFolder = "/usr/lib/vst";

struct DpfCase {
    const char* file;
    const char* name;
    const char* vendor;
    VstInt32 params;
    VstInt32 inputs;
    VstInt32 outputs;
    bool synth;
    const char* firstParamName;
};

const DpfCase kDpfCases[] = {
    {"3BandEQ-vst.so", "3 Band EQ", "DISTRHO", 6, 2, 2, false, "Low"},
    {"MVerb-vst.so", "MVerb", "Martin Eastwood, falkTX", 9, 2, 2, false, "Damping"},
    {"Kars-vst.so", "Kars", "falkTX", 3, 0, 1, true, "Sustain"},
    {"Nekobi-vst.so", "Nekobi", "Sean Bolton, falkTX", 8, 0, 1, true, "Waveform"},
};

// Returns null quietly when the file is absent, so the caller's requirement check deals with it. A
// file that exists but fails to load is also recorded as a test failure, with EXPECT because
// ASSERT cannot be used in a function that returns a value.
std::unique_ptr<HostedPlugin> loadDpf(const DpfCase& c) {
    const std::string path = std::string(kDpfFolder) + "/" + c.file;
    if (!std::filesystem::exists(path)) return nullptr;
    std::string error;
    auto plugin = HostedPlugin::load(path, {}, &error);
    EXPECT_NE(plugin, nullptr) << error;
    if (plugin) plugin->start(44100.0f, 512);
    return plugin;
}

double rms(const std::vector<float>& v) {
    double sum = 0.0;
    for (float x : v) sum += static_cast<double>(x) * x;
    // An empty buffer gives 0 instead of 0/0. A sine of amplitude 0.5 gives about 0.354, far above
    // the 0.01 asked for below.
    return v.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(v.size()));
}

bool allFinite(const std::vector<float>& v) {
    for (float x : v)
        if (!std::isfinite(x)) return false;
    return true;
}

class DpfPlugins : public ::testing::TestWithParam<DpfCase> {};

TEST_P(DpfPlugins, ReportIdentityAndParameters) {
    const DpfCase& c = GetParam();
    auto plugin = loadDpf(c);
    VELTRANE_REQUIRE(plugin, c.file << " is not installed (Debian package dpf-plugins-vst)");
    const AEffect* e = plugin->effect();
    EXPECT_EQ(e->magic, kEffectMagic);
    EXPECT_EQ(plugin->effectName(), c.name);
    EXPECT_EQ(plugin->vendorString(), c.vendor);
    EXPECT_EQ(e->numParams, c.params);
    EXPECT_EQ(e->numInputs, c.inputs);
    EXPECT_EQ(e->numOutputs, c.outputs);
    EXPECT_EQ((e->flags & effFlagsIsSynth) != 0, c.synth);
    EXPECT_EQ(plugin->parameterName(0), c.firstParamName);
    for (VstInt32 i = 0; i < e->numParams; ++i) EXPECT_FALSE(plugin->parameterName(i).empty()) << "param " << i;
}

TEST_P(DpfPlugins, ProcessABlock) {
    const DpfCase& c = GetParam();
    auto plugin = loadDpf(c);
    VELTRANE_REQUIRE(plugin, c.file << " is not installed (Debian package dpf-plugins-vst)");
    plugin->resume();
    constexpr VstInt32 kFrames = 512;
    std::vector<std::vector<float>> in(2, std::vector<float>(kFrames)), out(2, std::vector<float>(kFrames, 9.0f));
    // The same buffer is played for each block, and 440 Hz makes about 5.1 cycles in 512 frames,
    // so the phase jumps where blocks meet. The checks look only at finiteness and level, which
    // the jump does not upset.
    for (VstInt32 i = 0; i < kFrames; ++i) in[0][i] = in[1][i] = 0.5f * std::sin(2.0 * M_PI * 440.0 * i / 44100.0);
    float* ins[] = {in[0].data(), in[1].data()};
    float* outs[] = {out[0].data(), out[1].data()};

    double loudest = 0.0;
    for (int block = 0; block < 20; ++block) {
        // The note starts once and gets no note-off, so it is held through all 20 blocks, about
        // 0.23 seconds.
        if (c.synth && block == 0) plugin->processEvents({HostedPlugin::midiEvent(0x90, 57, 110, 0)});
        plugin->processReplacing(ins, outs, kFrames);
        // Comes before the level check because std::max would drop a NaN and keep the old value.
        // Only channel 0 is read, as the instruments in the table have a single output.
        ASSERT_TRUE(allFinite(out[0])) << "block " << block;
        loudest = std::max(loudest, rms(out[0]));
    }
    // An instrument sounds its note; an effect passes its input through.
    EXPECT_GT(loudest, 0.01) << c.file;
    EXPECT_GT(plugin->callbackCount(audioMasterVersion), 0);
}

INSTANTIATE_TEST_SUITE_P(Debian, DpfPlugins, ::testing::ValuesIn(kDpfCases),
                         [](const ::testing::TestParamInfo<DpfCase>& info) {
                             std::string name = info.param.file;
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "3BandEQ-vst.so" becomes "3BandEQ".
                             return name.substr(0, name.find('-'));
                         });

TEST(DpfPluginsLoad, TwoInstancesOfOneLibraryAtOnce) {
    auto a = loadDpf(kDpfCases[0]);
    VELTRANE_REQUIRE(a, "3BandEQ-vst.so is not installed (Debian package dpf-plugins-vst)");
    auto b = loadDpf(kDpfCases[0]);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a->effect(), b->effect());
    // Closes the first instance while the second is alive, so the name read next shows that the
    // library code is still loaded.
    a.reset();
    EXPECT_EQ(b->effectName(), "3 Band EQ") << "closing one leaves the other working";
}

}  // namespace
}  // namespace veltrane
