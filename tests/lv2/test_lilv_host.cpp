// The LV2 plug-in in a host of our own built on lilv: the generated
// description as lilv reads it, notes on their frames, the set ports and
// program changes, the state against the VST 2 bank chunk, and the presets.

#include <gtest/gtest.h>

#include <lilv/lilv.h>
#include <lv2/midi/midi.h>
#include <lv2/ui/ui.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <string>
#include <vector>

#include "engine/param_index.h"
#include "hosting/hosted_plugin.h"
#include "integration/install_fixture.h"
#include "lilv_test_host.h"
#include "plugin/host_parameters.h"
#include "plugin/parameter_table.h"
#include "support/signal_measure.h"
#include "support/tolerances.h"

namespace veltrane::testing {
namespace {

constexpr float kOnsetLevel = 1.0e-6f;  // as the VST 2 onset test: silence is the denormal guard's 1e-20
constexpr uint32_t kBlock = 512;

std::string programUri(int program) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d", program + 1);
    return std::string(lv2::kPresetUriPrefix) + text;
}

// Empty when the two banks are equal; else where they first differ.
std::string firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return "program " + std::to_string(i / sizeof(ProgramRecord)) + ", byte " +
                   std::to_string(i % sizeof(ProgramRecord));
    return {};
}

class Lv2InLilv : public ::testing::Test {
protected:
    void SetUp() override {
        install.writeLibrary();
        ASSERT_NE(world.plugin(), nullptr) << "no plug-in in " << VELTRANE_LV2_BUNDLE;
    }

    // Plays note 60 at `frame` of a block and then a few more blocks: the left channel.
    static std::vector<float> playNote(LilvTestHost& host, uint32_t frame, int blocks = 20) {
        std::vector<float> out;
        for (int b = 0; b < blocks; ++b) {
            host.run(kBlock, b == 0 ? std::vector<TimedMidi>{{frame, {0x90, 60, 100}}} : std::vector<TimedMidi>{});
            out.insert(out.end(), host.left().begin(), host.left().end());
        }
        return out;
    }

    static double pitchOf(const std::vector<float>& s) {
        const std::size_t from = static_cast<std::size_t>(0.05 * kFixtureRate);
        return test::zeroCrossingFrequency(std::span<const float>(s).subspan(from), kFixtureRate);
    }

    static float valueTold(LilvTestHost& host, int index) {
        for (const lv2::Message& m : host.notificationsOf(lv2::MessageKind::kParameter))
            if (m.number == index) return m.value;
        return NAN;
    }

    InstallFixture install;
    BundleWorld world;
};

TEST_F(Lv2InLilv, TheDescriptionHasEveryParameterAsAPortWithItsNameAndRange) {
    const LilvPlugin* plugin = world.plugin();
    LilvWorld* w = world.world();
    ASSERT_EQ(lilv_plugin_get_num_ports(plugin), lv2::kPortCount);
    LilvNode* integer = lilv_new_uri(w, LV2_CORE__integer);
    LilvNode* enumeration = lilv_new_uri(w, LV2_CORE__enumeration);
    for (int index = 0; index < kParamCount; ++index) {
        SCOPED_TRACE(kParameterTable[static_cast<std::size_t>(index)].name);
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, static_cast<uint32_t>(index));
        LilvNode* name = lilv_port_get_name(plugin, port);
        EXPECT_STREQ(lilv_node_as_string(name), kParameterTable[static_cast<std::size_t>(index)].name);
        lilv_node_free(name);
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range(plugin, port, &def, &min, &max);
        ASSERT_TRUE(def && min && max);
        const int highest = highestChoice(index);
        EXPECT_EQ(lilv_node_as_float(min), 0.0f);
        EXPECT_EQ(lilv_node_as_float(max), highest > 0 ? static_cast<float>(highest) : 1.0f);
        EXPECT_EQ(lilv_port_has_property(plugin, port, integer), highest > 0);
        EXPECT_EQ(lilv_port_has_property(plugin, port, enumeration), highest > 0);
        LilvScalePoints* points = lilv_port_get_scale_points(plugin, port);
        EXPECT_EQ(points ? static_cast<int>(lilv_scale_points_size(points)) : 0, highest > 0 ? highest + 1 : 0);
        lilv_scale_points_free(points);
        lilv_node_free(def);
        lilv_node_free(min);
        lilv_node_free(max);
    }
    // The events port takes MIDI; the two audio outputs follow.
    LilvNode* midiEvent = lilv_new_uri(w, LV2_MIDI__MidiEvent);
    EXPECT_TRUE(lilv_port_supports_event(plugin, lilv_plugin_get_port_by_index(plugin, lv2::kEventsInPort), midiEvent));
    LilvNode* audio = lilv_new_uri(w, LV2_CORE__AudioPort);
    LilvNode* output = lilv_new_uri(w, LV2_CORE__OutputPort);
    for (uint32_t index : {lv2::kLeftOutPort, lv2::kRightOutPort}) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index);
        EXPECT_TRUE(lilv_port_is_a(plugin, port, audio) && lilv_port_is_a(plugin, port, output));
    }
    // The panel, an X11 UI of the same bundle.
    LilvUIs* uis = lilv_plugin_get_uis(plugin);
    ASSERT_EQ(lilv_uis_size(uis), 1u);
    const LilvUI* ui = lilv_uis_get(uis, lilv_uis_begin(uis));
    LilvNode* x11 = lilv_new_uri(w, LV2_UI__X11UI);
    EXPECT_TRUE(lilv_ui_is_a(ui, x11));
    EXPECT_STREQ(lilv_node_as_uri(lilv_ui_get_uri(ui)), lv2::kUiUri);
    for (LilvNode* n : {integer, enumeration, midiEvent, audio, output, x11}) lilv_node_free(n);
    lilv_uis_free(uis);
}

TEST_F(Lv2InLilv, EveryProgramIsAPreset) {
    const std::vector<std::string> presets = world.presetUris();
    EXPECT_EQ(presets.size(), static_cast<std::size_t>(kProgramCount));
    for (int program : {0, 63, 64, 1023})
        EXPECT_NE(std::find(presets.begin(), presets.end(), programUri(program)), presets.end()) << program;
}

// With the host's worker and with the instrument's own loader thread.
TEST_F(Lv2InLilv, ANoteSoundsFromItsFrameAtItsPitch) {
    for (const bool worker : {true, false}) {
        for (const uint32_t frame : {0u, 137u, kBlock - 1}) {
            SCOPED_TRACE(std::string(worker ? "worker" : "loader thread") + ", frame " + std::to_string(frame));
            LilvTestHost host(world, kFixtureRate, worker);
            ASSERT_TRUE(host.instantiated());
            host.settle();
            const std::vector<float> s = playNote(host, frame);
            std::size_t onset = 0;
            while (onset < s.size() && std::fabs(s[onset]) < kOnsetLevel) ++onset;
            EXPECT_EQ(onset, frame);
            EXPECT_NEAR(pitchOf(s), kSetAFrequency, kSetAFrequency * test::kHeldTonePitchTolerance);
        }
    }
}

TEST_F(Lv2InLilv, TheMultisamplePortLoadsItsSet) {
    for (const bool worker : {true, false}) {
        SCOPED_TRACE(worker ? "worker" : "loader thread");
        LilvTestHost host(world, kFixtureRate, worker);
        host.settle();
        host.control(kMultisample) = 1.0f;
        host.run(kBlock);
        EXPECT_EQ(valueTold(host, kMultisample), 1.0f) << "the panel hears of it";
        host.settle();
        EXPECT_NEAR(pitchOf(playNote(host, 0)), kSetBFrequency, kSetBFrequency * test::kHeldTonePitchTolerance);
    }
}

// The instrument's values change under ports the host left as they were: the
// panel hears of the program and of its values from the plug-in.
TEST_F(Lv2InLilv, AMidiProgramChangeSelectsAndThePanelHearsOfIt) {
    LilvTestHost host(world, kFixtureRate, true);
    host.settle();
    host.run(kBlock, {{10, {0xC0, 1}}});
    const auto programs = host.notificationsOf(lv2::MessageKind::kProgram);
    ASSERT_EQ(programs.size(), 1u);
    EXPECT_EQ(programs[0].number, 1);
    EXPECT_EQ(valueTold(host, kMultisample), 1.0f);
    host.settle();
    EXPECT_NEAR(pitchOf(playNote(host, 0)), kSetBFrequency, kSetBFrequency * test::kHeldTonePitchTolerance);
    // The panel's own selection goes the same way.
    host.run(kBlock, {}, {host.programMessage(0)});
    EXPECT_EQ(valueTold(host, kMultisample), 0.0f);
    host.settle();
    EXPECT_NEAR(pitchOf(playNote(host, 0)), kSetAFrequency, kSetAFrequency * test::kHeldTonePitchTolerance);
}

TEST_F(Lv2InLilv, TheStateIsTheVst2BankChunkAndRestoresIntoAFreshInstance) {
    for (const bool worker : {true, false}) {
        SCOPED_TRACE(worker ? "worker" : "no worker");
        LilvTestHost saved(world, kFixtureRate, worker);
        saved.settle();
        saved.run(kBlock, {}, {saved.programMessage(1)});
        saved.control(kAttack) = 0.25f;
        saved.run(kBlock);
        saved.run(kBlock, {}, {saved.renameMessage("Renamed in LV2")});
        saved.run(kBlock);
        const SavedState state = saved.save();
        ASSERT_EQ(state.count(lv2::kBankKey), 1u);
        ASSERT_EQ(state.count(lv2::kProgramKey), 1u);
        const std::vector<uint8_t>& bank = state.at(lv2::kBankKey).bytes;
        EXPECT_EQ(bank.size(), static_cast<std::size_t>(kProgramCount) * sizeof(ProgramRecord));
        EXPECT_EQ(state.at(lv2::kProgramKey).bytes, (std::vector<uint8_t>{1, 0, 0, 0}));

        // The same changes through the VST 2 plug-in give the same bytes.
        std::string error;
        auto vst2 = HostedPlugin::load(VELTRANE_PLUGIN_PATH, {}, &error);
        ASSERT_NE(vst2, nullptr) << error;
        vst2->start(static_cast<float>(kFixtureRate), kBlock);
        vst2->setProgram(1);
        vst2->setParameter(kAttack, 0.25f);
        vst2->setProgramName("Renamed in LV2");
        const std::vector<char> chunk = vst2->getChunk(false);
        EXPECT_EQ(firstDifference(bank, std::vector<uint8_t>(chunk.begin(), chunk.end())), "")
            << "the LV2 state's bank against the VST 2 bank chunk";

        // Restored into a fresh instance, directly and through lilv.
        LilvTestHost restored(world, kFixtureRate, worker);
        ASSERT_TRUE(restored.restore(state));
        restored.run(kBlock);
        EXPECT_EQ(firstDifference(restored.save().at(lv2::kBankKey).bytes, bank), "");
        EXPECT_EQ(restored.notificationsOf(lv2::MessageKind::kProgram).at(0).number, 1);
        LilvTestHost copied(world, kFixtureRate, worker);
        saved.copyStateThroughLilvTo(copied);
        copied.run(kBlock);
        EXPECT_EQ(firstDifference(copied.save().at(lv2::kBankKey).bytes, bank), "");
        EXPECT_EQ(copied.control(kAttack), 0.25f) << "lilv restores the ports with the state";
        EXPECT_EQ(firstDifference(copied.save().at(lv2::kBankKey).bytes, bank), "")
            << "the restored ports change nothing";
    }
}

TEST_F(Lv2InLilv, APresetSelectsItsProgram) {
    LilvTestHost host(world, kFixtureRate, true);
    host.settle();
    ASSERT_TRUE(host.applyPreset(programUri(1)));
    host.run(kBlock);
    EXPECT_EQ(host.save().at(lv2::kProgramKey).bytes, (std::vector<uint8_t>{1, 0, 0, 0}));
    host.settle();
    EXPECT_NEAR(pitchOf(playNote(host, 0)), kSetBFrequency, kSetBFrequency * test::kHeldTonePitchTolerance);
}

// The host's worker on a thread of its own loads sets while blocks run on
// this one, with set and program changes, renames and refreshes among them:
// what ThreadSanitizer checks, and in the end the last set asked for plays.
TEST(Lv2Threaded, SetsLoadOnTheHostsWorkerThreadWhileBlocksRun) {
    InstallFixture install;
    install.writeLibrary();
    BundleWorld world;
    ASSERT_NE(world.plugin(), nullptr);
    LilvTestHost host(world, kFixtureRate, WorkerMode::kOwnThread);
    ASSERT_TRUE(host.instantiated());
    for (int block = 0; block < 240; ++block) {
        std::vector<std::vector<uint8_t>> messages;
        if (block % 40 == 17) messages.push_back(host.programMessage(block % 80 == 17 ? 1 : 0));
        if (block % 50 == 9) messages.push_back(host.renameMessage("Take " + std::to_string(block)));
        if (block % 20 == 5) host.control(kMultisample) = static_cast<float>((block / 20) % 2);
        host.run(256,
                 block % 7 == 3 ? std::vector<TimedMidi>{{block % 256u, {0x90, 60, 90}}} : std::vector<TimedMidi>{},
                 messages);
        if (block % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A program selection ends the loop's notes; the port changes wrote into
    // its record, so the port names the set last.
    host.run(kBlock, {}, {host.programMessage(1)});
    for (const float set : {0.0f, 1.0f}) {
        host.control(kMultisample) = set;
        host.run(kBlock);
    }
    for (int i = 0; i < 100 && host.notificationsOf(lv2::MessageKind::kProgramNames).empty(); ++i) host.run(kBlock);
    // A set change that met a load in progress is asked for once that load ends:
    // two loads one after the other.
    host.settle();
    host.settle();
    const std::vector<float> s = [&] {
        std::vector<float> out;
        for (int b = 0; b < 20; ++b) {
            host.run(kBlock, b == 0 ? std::vector<TimedMidi>{{0, {0x90, 60, 100}}} : std::vector<TimedMidi>{});
            out.insert(out.end(), host.left().begin(), host.left().end());
        }
        return out;
    }();
    const std::size_t from = static_cast<std::size_t>(0.05 * kFixtureRate);
    EXPECT_NEAR(test::zeroCrossingFrequency(std::span<const float>(s).subspan(from), kFixtureRate), kSetBFrequency,
                kSetBFrequency * test::kHeldTonePitchTolerance);
}

}  // namespace
}  // namespace veltrane::testing
