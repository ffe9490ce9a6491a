// The editor on the real instrument (in its VST 2 front end, over a small installation
// folder): the menus it fills from the library, program selection, MIDI learn,
// the panel snapshot, and the multisample hand-over while audio renders.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "editor/panel_snapshot.h"
#include "editor/synth_editor.h"
#include "integration/install_fixture.h"
#include "platform/gui/png_codec.h"
#include "formats/vst2/vst2_plugin.h"
#include "support/plugin_fixture.h"
#include "support/signal_measure.h"

namespace veltrane {
namespace {

using testing::InstallFixture;
using testing::internals;

// The smallest host that will do: it answers the version question and returns 0 to every other
// request.
VstIntPtr VSTCALLBACK quietHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

// Starts from zeroed fields, so delta time and flags are 0. Status bytes from 0x80 up turn
// negative in the signed char fields, but the bits stay the same.
VstMidiEvent midi(uint8_t status, uint8_t data1, uint8_t data2) {
    VstMidiEvent e{};
    e.type = kVstMidiType;
    e.byteSize = sizeof e;
    e.midiData[0] = static_cast<char>(status);
    e.midiData[1] = static_cast<char>(data1);
    e.midiData[2] = static_cast<char>(data2);
    return e;
}

// One event list of the host's kind: a VstEvents with room for every event.
struct EventList {
    // The members are initialised in the order of their declaration, so midi has taken over the
    // events by the time block is sized from it. Using pointer-sized elements for block keeps the
    // VstEvents in it properly aligned, with a slot for each event beyond the header.
    explicit EventList(std::vector<VstMidiEvent> events)
        : midi(std::move(events)), block(sizeof(VstEvents) / sizeof(VstIntPtr) + midi.size()) {
        VstEvents* list = get();
        list->numEvents = static_cast<VstInt32>(midi.size());
        // The list points into midi's storage, so midi must not grow afterwards, and a copied
        // EventList would still point at the original's events.
        for (std::size_t i = 0; i < midi.size(); ++i) list->events[i] = reinterpret_cast<VstEvent*>(&midi[i]);
    }
    VstEvents* get() { return reinterpret_cast<VstEvents*>(block.data()); }
    std::vector<VstMidiEvent> midi;
    std::vector<VstIntPtr> block;
};

// Runs the real plug-in against a small library on disk. The library is written before the plug-in
// is created, so the instrument finds it, and resume() comes last, once the sample rate and block
// size are set.
class PluginEditor : public ::testing::Test {
protected:
    PluginEditor() {
        install.writeLibrary();
        plugin = new Vst2Plugin(quietHost);
        plugin->setSampleRate(44100.0f);
        plugin->setBlockSize(512);
        plugin->resume();
    }
    // The plug-in deletes itself on effClose, so there is no delete here. The body runs before the
    // members are destroyed, so the installation folder is still there while it shuts down.
    ~PluginEditor() override { plugin->dispatcher(effClose, 0, 0, nullptr, 0); }  // deletes it

    SynthEditor& editor() { return *plugin->synthEditor(); }

    // A note on set `expected`'s middle zone for 0.3 s: the pitch tells which
    // set's zones the voices read.
    double pitchOfANote() {
        std::vector<float> left(512), right(512), all;
        float* outputs[2] = {left.data(), right.data()};
        // Status 0x90 is a note-on on the first channel: key 60, velocity 100.
        EventList on({midi(0x90, 60, 100)});
        plugin->processEvents(on.get());
        // 26 blocks of 512 samples are 13312 samples, or 0.3 s at 44100 Hz. The first 4 blocks,
        // about 46 ms, are left out of the measurement so that the start of the note does not
        // disturb it.
        for (int block = 0; block < 26; ++block) {
            plugin->processReplacing(nullptr, outputs, 512);
            if (block >= 4) all.insert(all.end(), left.begin(), left.end());
        }
        // Releases the note, so that a later measurement does not run over one still held.
        EventList off({midi(0x80, 60, 0)});
        plugin->processEvents(off.get());
        return test::zeroCrossingFrequency(all, 44100.0);
    }

    InstallFixture install;
    Vst2Plugin* plugin = nullptr;
};

TEST_F(PluginEditor, TheMenusComeFromTheLibraryAndTheProgramStore) {
    editor().open(nullptr);
    EXPECT_TRUE(internals(plugin->instrument()).editorOpen.load());
    EXPECT_EQ(editor().groupMenu->getNbEntries(), 4) << "no soundpack 1 to 3 in this folder";
    EXPECT_EQ(editor().patchMenu->getEntry(0), "Sine A");
    EXPECT_EQ(editor().patchMenu->getEntry(2), "Spare 2");
    EXPECT_EQ(editor().sampleMenu->getEntry(0), "1. SineA");
    EXPECT_EQ(editor().sampleMenu->getEntry(1), "2. SineB");
    EXPECT_EQ(editor().sampleMenu->getEntry(57), "58. In Soundpack 1");
    editor().close();
    EXPECT_FALSE(internals(plugin->instrument()).editorOpen.load());
}

TEST_F(PluginEditor, AHostsProgramChangeMovesTheOpenWindowsMenus) {
    editor().open(nullptr);
    // Program 130 is 2 * 64 + 2, hence group 2 and slot 2 below.
    plugin->dispatcher(effSetProgram, 0, 130, nullptr, 0);
    EXPECT_EQ(plugin->getProgram(), 130);
    EXPECT_EQ(editor().groupMenu->getCurrent(), 2);
    EXPECT_EQ(editor().patchMenu->getCurrent(), 2);
    EXPECT_EQ(editor().patchMenu->getEntry(2), "Spare 130");
    // No audio block is rendered in this test, so the load cannot have been made from the
    // rendering side.
    EXPECT_EQ(internals(plugin->instrument()).loadedSampleSet.load(), 0)
        << "the editor loaded program 130's set itself";
}

TEST_F(PluginEditor, TheEditorsLoadChangesWhatTheVoicesPlay) {
    editor().open(nullptr);
    std::vector<float> left(512), right(512);
    float* outputs[2] = {left.data(), right.data()};
    for (int i = 0; i < 3; ++i) plugin->processReplacing(nullptr, outputs, 512);
    // The load that starts with the plug-in has to be finished first, or it could be mistaken for
    // the editor's load further down.
    ASSERT_TRUE(testing::renderUntilLoaded(plugin->instrument()));  // the driver's own load
    // 441 Hz is one cycle in 100 samples at 44100 Hz and marks set 0; set 1's 551.25 Hz is one in
    // 80. The gap of 110 Hz is far wider than the tolerance of 2.
    EXPECT_NEAR(pitchOfANote(), 441.0, 2.0);
    // A host's values run from 0 to 1 across sets 0 to 120, so 1 / 120 means set 1.
    plugin->setParameter(kMultisample, 1.0f / 120.0f);  // set 1, as a host gives it
    // Checked before any further block is rendered: the load is complete when setParameter
    // returns.
    EXPECT_EQ(internals(plugin->instrument()).loadedSampleSet.load(), 1);
    EXPECT_NEAR(pitchOfANote(), 551.25, 2.0);
}

TEST_F(PluginEditor, LearnPairsAControllerWithTheKnobTheUserMoves) {
    editor().open(nullptr);
    // The order matters: Learn is switched on, a controller is heard, and then a knob moves and is
    // paired with it.
    plugin->setParameterAutomated(kLearn, 1.0f);  // the Learn button
    // 0xB0 is a control change on the first channel, here controller 7 with value 64.
    EventList controller({midi(0xB0, 7, 64)});
    plugin->processEvents(controller.get());
    auto* knob = editor().findControl(kCutoff);
    // Setting the value and reporting it through valueChanged stands in for a drag by the user.
    knob->setValue(0.6f);
    editor().valueChanged(nullptr, knob);
    EXPECT_EQ(plugin->instrument().controllerMapEntry(7), kCutoff);
    // One pairing ends the learning, both in the parameter and on the button.
    EXPECT_EQ(plugin->getParameter(kLearn), 0.0f);
    EXPECT_EQ(editor().findControl(kLearn)->getValue(), 0.0f);
    // 127 is the highest value a controller can send and maps to 1.0.
    EventList move({midi(0xB0, 7, 127)});
    plugin->processEvents(move.get());
    EXPECT_EQ(plugin->getParameter(kCutoff), 1.0f);
    EXPECT_EQ(knob->getValue(), 1.0f) << "the window follows the controller";
}

TEST_F(PluginEditor, TheSnapshotOpcodeWritesThePanelAsTheWindowShowsIt) {
    plugin->setParameter(kCutoff, 0.8f);
    const std::string path = install.folder / "panel.png";
    // The dispatcher takes a pointer to changeable memory, so the path is passed from a non-const
    // copy.
    std::string text = path;
    // Returns 1 when the file was written and 0 for each request refused below.
    EXPECT_EQ(plugin->dispatcher(effVendorSpecific, kSnapshotVendorIndex, kSnapshotVendorValue, text.data(), 0), 1);
    EXPECT_FALSE(editor().isOpen()) << "a closed window stays closed";
    EXPECT_FALSE(internals(plugin->instrument()).editorOpen.load());
    const std::optional<kit::PixelBuffer> written = kit::readPng(path);
    ASSERT_TRUE(written);
    ASSERT_EQ(written->width(), 600);
    ASSERT_EQ(written->height(), 470);
    editor().open(nullptr);
    editor().idle();
    // The file must hold the very pixels of the window opened afterwards; PNG is lossless, so an
    // exact comparison is fair.
    EXPECT_EQ(*written, editor().getFrame()->getBuffer());
    EXPECT_EQ(renderPanel(editor()), *written) << "an open window is drawn in place";
    EXPECT_TRUE(editor().isOpen());

    EXPECT_EQ(plugin->dispatcher(effVendorSpecific, kSnapshotVendorIndex, kSnapshotVendorValue, nullptr, 0), 0);
    // The folder does not exist, so the file cannot be created and the failure has to come back as
    // 0.
    std::string nowhere = install.folder / "missing/folder/panel.png";
    EXPECT_EQ(plugin->dispatcher(effVendorSpecific, kSnapshotVendorIndex, kSnapshotVendorValue, nowhere.data(), 0), 0);
    // The path is good this time, so the wrong index alone must cause the refusal.
    EXPECT_EQ(plugin->dispatcher(effVendorSpecific, 0, kSnapshotVendorValue, text.data(), 0), 0) << "not ours";
}

// The editor loads sets on this thread, by the arrows and by automation, while
// another thread plays notes and renders: the audio side must never read zones
// that a load is replacing (ThreadSanitizer watches), and afterwards the voices
// play the set the editor loaded last.
class PluginEditorThreaded : public PluginEditor {};

TEST_F(PluginEditorThreaded, EditorLoadsWhileAudioRenders) {
    editor().open(nullptr);
    // Both threads use these, so they are atomic; plain variables would be a data race themselves.
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        std::vector<float> left(512), right(512);
        float* outputs[2] = {left.data(), right.data()};
        EventList on({midi(0x90, 60, 100), midi(0x90, 72, 90)});
        EventList off({midi(0x80, 60, 0), midi(0x80, 72, 0)});
        for (int n = 0; !stop.load(); ++n) {
            // In every eight blocks the notes start at the first and end at the seventh, so voices
            // sound for six blocks and rest for two while the loads go on.
            if (n % 8 == 0) plugin->processEvents(on.get());
            if (n % 8 == 6) plugin->processEvents(off.get());
            plugin->processReplacing(nullptr, outputs, 512);
            blocks.fetch_add(1);
        }
    });
    // Every pass ends with the host's set 1. The first steps from 0 to 1 and back; the later ones
    // start at 1, so their arrows go to 2 and back to 1.
    for (int i = 0; i < 3; ++i) {
        plugin->setParameterAutomated(kIncSampBtn, 1.0f);  // 0 -> 1
        plugin->setParameterAutomated(kIncSampBtn, 0.0f);
        editor().idle();
        plugin->setParameterAutomated(kDecSampBtn, 1.0f);  // 1 -> 0
        plugin->setParameterAutomated(kDecSampBtn, 0.0f);
        plugin->setParameter(kMultisample, 1.0f / 120.0f);  // the host, on this thread: set 1
        editor().idle();
    }
    // Read before the thread is told to stop, so that only blocks rendered alongside the loads are
    // counted.
    const int during = blocks.load();
    stop.store(true);
    // From here on this thread alone calls the plug-in, which the event and render calls below
    // depend on.
    audio.join();
    EXPECT_GT(during, 10) << "audio ran all along";
    EXPECT_EQ(internals(plugin->instrument()).loadedSampleSet.load(), 1);
    EXPECT_EQ(editor().sampleMenu->getCurrent(), 1);
    // Controller 123 is MIDI's all notes off. The audio thread may have stopped between a note-on
    // and its note-off, and a held note would spoil the pitch measurement.
    EventList allOff({midi(0xB0, 123, 0)});
    plugin->processEvents(allOff.get());
    // The pitch of set 1, so the voices really read the zones of the last load and not merely its
    // number.
    EXPECT_NEAR(pitchOfANote(), 551.25, 2.0);
}

}  // namespace
}  // namespace veltrane
