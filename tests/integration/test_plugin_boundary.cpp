// The built Veltrane.so, loaded and driven through hosting/ as a host would.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/param_index.h"
#include "hosting/hosted_plugin.h"

namespace veltrane {
namespace {

// Reports a failed load with EXPECT and still returns null, because gtest's ASSERT macros can't be
// used in a function that returns a value. Each caller therefore has to assert on the pointer
// before using it. A plug-in that loads is started at 44100 Hz with 512-frame blocks but is not
// resumed here, so a test that needs a resume calls it itself.
std::unique_ptr<HostedPlugin> loadVeltrane(const HostOptions& options = {}) {
    std::string error;
    auto plugin = HostedPlugin::load(VELTRANE_PLUGIN_PATH, options, &error);
    EXPECT_NE(plugin, nullptr) << error;
    if (plugin) plugin->start(44100.0f, 512);
    return plugin;
}

// A dispatcher text call into a buffer of 'x': what was written, and how many
// bytes were touched (0 when none).
struct Written {
    // Holds "(untouched)" when the call wrote nothing, which keeps a refused call distinct from
    // one that wrote an empty string.
    std::string text;
    std::size_t bytes;
};

// Finds out what a call wrote by filling the buffer with 'x' first and looking for what changed.
// "PatchSlct" plus its terminator gives ten touched bytes, for example.
Written textOf(HostedPlugin& plugin, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0) {
    char buffer[256];
    std::memset(buffer, 'x', sizeof buffer);
    plugin.dispatch(opcode, index, value, buffer);
    // The scan runs back from the end of the buffer instead of stopping at the terminator, so
    // stray bytes written after the text are counted too.
    std::size_t touched = sizeof buffer;
    while (touched > 0 && buffer[touched - 1] == 'x') --touched;
    if (touched == 0) return {"(untouched)", 0};
    // strnlen keeps the read inside the buffer even if the plug-in wrote no terminator.
    return {std::string(buffer, strnlen(buffer, sizeof buffer)), touched};
}

TEST(PluginBoundary, DescriptorAsTheHostSeesIt) {
    auto plugin = loadVeltrane();
    ASSERT_NE(plugin, nullptr);
    const AEffect* e = plugin->effect();
    EXPECT_EQ(e->magic, kEffectMagic);
    EXPECT_EQ(e->numPrograms, 1024);
    EXPECT_EQ(e->numParams, 53);
    EXPECT_EQ(e->numInputs, 0);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(e->uniqueID, fourCharCode('q', 'f', 'V', 'T'));
    EXPECT_EQ(e->version, 1);
    EXPECT_EQ(e->ioRatio, 1.0f);
    const VstInt32 raised = effFlagsCanMono | effFlagsCanReplacing | effFlagsProgramChunks | effFlagsIsSynth;
    EXPECT_EQ(e->flags & raised, raised);
    // The editor flag is masked out along with the required ones, so the test passes with or
    // without an editor, while any other extra flag fails it.
    EXPECT_EQ(e->flags & ~(raised | effFlagsHasEditor), 0) << "no other flag";
    EXPECT_NE(e->processReplacing, nullptr);
    EXPECT_NE(e->process, nullptr);
    EXPECT_EQ(plugin->plugCategory(), kPlugCategSynth);
    EXPECT_EQ(plugin->vstVersion(), 2400);
}

TEST(PluginBoundary, IdentityStrings) {
    auto plugin = loadVeltrane();
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->effectName(), "Veltrane");
    EXPECT_EQ(plugin->vendorString(), "Quillfen");
    EXPECT_EQ(plugin->productString(), "Veltrane 1.5");
    EXPECT_EQ(plugin->vendorVersion(), 15);
    EXPECT_EQ(plugin->dispatch(effGetEffectName, 0, 0, nullptr), 0) << "no buffer, no answer";
}

TEST(PluginBoundary, CapabilitiesAnswerYesOrNoNeverDontKnow) {
    auto plugin = loadVeltrane();
    ASSERT_NE(plugin, nullptr);
    struct Case {
        const char* capability;
        VstIntPtr answer;
    };
    // In VST 2 an answer of 0 means "don't know", so unsupported names, the empty one included,
    // have to give -1. "receiveVstMidiEvents" and "receiveVstEventsX" are one letter longer than
    // supported names and catch a comparison by prefix.
    const Case cases[] = {{"receiveVstEvents", 1},  {"receiveVstMidiEvent", 1},
                          {"sendVstEvents", -1},    {"receiveVstMidiEvents", -1},
                          {"bypass", -1},           {"", -1},
                          {"receiveVstEventsX", -1}};
    for (const Case& c : cases) EXPECT_EQ(plugin->canDo(c.capability), c.answer) << c.capability;
}

TEST(PluginBoundary, OutputPins) {
    auto plugin = loadVeltrane();
    ASSERT_NE(plugin, nullptr);
    struct Case {
        VstInt32 pin;
        const char* label;
        const char* shortLabel;
    };
    // Labels count from one, so pin 7 reads "Veltrane 8"; it is answered although the descriptor
    // reports two outputs. The short label is six letters and the digit, seven characters that
    // leave the eighth byte for the terminator.
    const Case cases[] = {{0, "Veltrane 1", "Veltra1"}, {1, "Veltrane 2", "Veltra2"}, {7, "Veltrane 8", "Veltra8"}};
    for (const Case& c : cases) {
        VstPinProperties pin;
        // The 'x' fill exposes a missing terminator in the short label and any write into the
        // reserved bytes at the end.
        std::memset(&pin, 'x', sizeof pin);
        ASSERT_TRUE(plugin->outputProperties(c.pin, pin)) << c.pin;
        EXPECT_EQ(pin.flags, kVstPinIsActive | kVstPinIsStereo);
        EXPECT_STREQ(pin.label, c.label);
        EXPECT_EQ(std::string(pin.shortLabel, strnlen(pin.shortLabel, sizeof pin.shortLabel)), c.shortLabel);
        EXPECT_EQ(pin.shortLabel[7], '\0') << "terminated inside its eight bytes";
        EXPECT_EQ(pin.future[0], 'x');
    }
    // Pin 8 is the first number past the accepted 0..7. A refused pin must leave the caller's
    // structure as it was, which the byte comparison checks in full.
    for (VstInt32 pin : {8, -1, 100}) {
        VstPinProperties untouched, props;
        std::memset(&untouched, 'x', sizeof untouched);
        std::memcpy(&props, &untouched, sizeof props);
        EXPECT_FALSE(plugin->outputProperties(pin, props)) << pin;
        EXPECT_EQ(std::memcmp(&props, &untouched, sizeof props), 0) << pin;
    }
}

TEST(PluginBoundary, VuIsZero) {
    auto plugin = loadVeltrane();
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->dispatch(effGetVu), 0);
}

TEST(PluginBoundary, AHostAnsweringVersionZeroGetsNoDescriptor) {
    HostOptions options;
    options.versionAnswer = 0;
    std::string error;
    EXPECT_EQ(HostedPlugin::load(VELTRANE_PLUGIN_PATH, options, &error), nullptr);
    EXPECT_NE(error.find("no descriptor"), std::string::npos) << error;
}

TEST(PluginBoundary, EveryResumeAsksForMidi) {
    auto plugin = loadVeltrane();
    ASSERT_NE(plugin, nullptr);
    // Construction's soundpack load resumes too, also when it finds no soundpack.
    EXPECT_EQ(plugin->wantMidiCalls(), (std::vector<VstIntPtr>{1}));
    // Drops the entry made during construction, so the list below holds just the two resumes; the
    // suspend between them must add nothing.
    plugin->clearRecords();
    plugin->resume();
    plugin->suspend();
    plugin->resume();
    EXPECT_EQ(plugin->wantMidiCalls(), (std::vector<VstIntPtr>{1, 1}));
    EXPECT_TRUE(plugin->automateCalls().empty());
}

TEST(PluginBoundary, ParameterTexts) {
    auto plugin = loadVeltrane();
    ASSERT_NE(plugin, nullptr);
    plugin->setParameter(kAttack, 0.5f);
    struct Case {
        VstInt32 opcode;
        VstInt32 index;
        const char* text;
    };
    // The limits differ by opcode: names stop after index 52, labels still answer "value" at 60,
    // and the display at 50 writes nothing. A negative index is refused for names and labels.
    const Case cases[] = {
        {effGetParamName, 0, "PatchSlct"},       {effGetParamName, 52, "DecSHapeBtn"},
        {effGetParamName, 53, "(untouched)"},    {effGetParamName, -1, "(untouched)"},
        {effGetParamLabel, 3, "PatchName "},     {effGetParamLabel, 60, "value"},
        {effGetParamLabel, -1, "(untouched)"},   {effGetParamDisplay, kAttack, "0.500000"},
        {effGetParamDisplay, 50, "(untouched)"},
    };
    for (const Case& c : cases) EXPECT_EQ(textOf(*plugin, c.opcode, c.index).text, c.text) << c.index;
}

TEST(PluginBoundary, EveryTextIsBoundedAndTerminated) {
    auto plugin = loadVeltrane();
    ASSERT_NE(plugin, nullptr);
    // Printed with six decimals this value takes 14 characters, well over the eight a display may
    // hold.
    plugin->setParameter(kAttack, 1234567.0f);
    // 36 characters, more than the 24 bytes allowed for a program name with its terminator.
    char name[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    plugin->dispatch(effSetProgramName, 0, 0, name);
    struct Case {
        VstInt32 opcode;
        VstInt32 index;
        VstIntPtr value;
        std::size_t bytes;
    };
    std::vector<Case> cases = {
        {effGetEffectName, 0, 0, 32},  {effGetVendorString, 0, 0, 64},       {effGetProductString, 0, 0, 64},
        {effGetProgramName, 0, 0, 24}, {effGetProgramNameIndexed, 0, 0, 24},
    };
    for (VstInt32 i = 0; i < 53; ++i) {
        cases.push_back({effGetParamName, i, 0, 16});
        cases.push_back({effGetParamLabel, i, 0, 16});
        // Eight characters and the terminator.
        cases.push_back({effGetParamDisplay, i, 0, 9});
    }
    for (const Case& c : cases) {
        const Written w = textOf(*plugin, c.opcode, c.index, c.value);
        EXPECT_LE(w.bytes, c.bytes) << "opcode " << c.opcode << " index " << c.index;
        // Some calls write nothing, such as the display at index 50, and have no terminator to
        // check.
        if (w.bytes > 0) {
            EXPECT_EQ(w.text.size() + 1, w.bytes) << "terminated right after the text";
        }
    }
}

TEST(PluginBoundary, ProgramsByNumberAndName) {
    auto plugin = loadVeltrane();
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->programNameIndexed(0), "Veltrane 1");
    EXPECT_EQ(plugin->programNameIndexed(1023), "Veltrane 1024");
    EXPECT_EQ(plugin->programNameIndexed(1024), std::nullopt);
    plugin->setProgram(130);
    EXPECT_EQ(plugin->program(), 130);
    EXPECT_EQ(plugin->programName(), "Veltrane 131");
    // Both numbers lie just outside 0..1023 and must be ignored, leaving program 130 current.
    plugin->setProgram(1024);
    plugin->setProgram(-1);
    EXPECT_EQ(plugin->program(), 130);
    plugin->setProgramName("A name of thirty characters!!");
    // The name is cut to 23 characters, which with the terminator fill 24 bytes.
    EXPECT_EQ(plugin->programName(), "A name of thirty charac");
    EXPECT_EQ(plugin->programNameIndexed(130), "A name of thirty charac");
}

TEST(PluginBoundary, ParametersThroughTheDescriptor) {
    auto plugin = loadVeltrane();
    ASSERT_NE(plugin, nullptr);
    plugin->setParameter(kCutoff, 0.3f);
    // This parameter doesn't keep what the host sets: it reads back as 0 below. Index 53 is one
    // past the last parameter, so setting it has no effect and reading it gives 0.
    plugin->setParameter(kIncPatchBtn, 1.0f);
    plugin->setParameter(53, 1.0f);
    EXPECT_EQ(plugin->getParameter(kCutoff), 0.3f);
    EXPECT_EQ(plugin->getParameter(kIncPatchBtn), 0.0f);
    EXPECT_EQ(plugin->getParameter(53), 0.0f);
    plugin->setProgram(3);
    EXPECT_EQ(plugin->getParameter(kCutoff), 0.0f);
    plugin->setProgram(0);
    EXPECT_EQ(plugin->getParameter(kCutoff), 0.3f) << "the edit stayed in program 0";
}

TEST(PluginBoundary, AudioBlocksOfAnySizeAreFiniteAndInBounds) {
    auto plugin = loadVeltrane();
    ASSERT_NE(plugin, nullptr);
    plugin->resume();
    // The sizes include an empty block and one of 4096 frames, far above the 512 announced at
    // start, and they shrink and grow between calls.
    for (VstInt32 frames : {512, 0, 1, 441, 4096, 17}) {
        // Four extra frames of 0.7 follow each block as a guard; a changed value there means the
        // plug-in wrote past the requested length.
        std::vector<float> left(frames + 4, 0.7f), right(frames + 4, 0.7f);
        float* outs[] = {left.data(), right.data()};
        plugin->processEvents({HostedPlugin::midiEvent(0x90, 60, 100, 0)});
        plugin->processReplacing(outs, frames);
        for (VstInt32 i = 0; i < frames; ++i) ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i]));
        for (VstInt32 i = frames; i < frames + 4; ++i) ASSERT_EQ(left[i], 0.7f) << "written past the block";
    }
    // Filled with 0.7 because process normally adds to its buffers: adding silence would leave
    // 0.7, so reading 0 proves the call overwrote them.
    std::vector<float> left(256, 0.7f), right(256, 0.7f);
    float* outs[] = {left.data(), right.data()};
    plugin->setProgram(1);  // a reload is due: the accumulating call is silent and overwrites
    plugin->process(outs, 256);
    for (float x : left) ASSERT_EQ(x, 0.0f);
}

TEST(PluginBoundary, InstancesAreIndependent) {
    auto a = loadVeltrane();
    auto b = loadVeltrane();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    a->setParameter(kVol, 0.9f);
    a->setProgram(5);
    EXPECT_EQ(b->getParameter(kVol), 0.0f);
    EXPECT_EQ(b->program(), 0);
    // Closing one instance must leave the other answering, although both run from the same
    // library.
    EXPECT_EQ(a->close(), 1);
    EXPECT_EQ(b->effectName(), "Veltrane");
}

TEST(PluginBoundary, BothEntryNamesCreateAnInstance) {
    // RTLD_NOW resolves the library's undefined functions at once, so a missing one fails here and
    // not in a later call.
    void* library = dlopen(VELTRANE_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const char* symbol : {"VSTPluginMain", "main"}) {
        auto entry = reinterpret_cast<HostedPlugin::Entry>(dlsym(library, symbol));
        ASSERT_NE(entry, nullptr) << symbol;
        std::string error;
        // The instance is destroyed at the end of each pass, before dlclose, since its code lives
        // in the library being unloaded.
        auto plugin = HostedPlugin::fromEntry(entry, {}, &error);
        ASSERT_NE(plugin, nullptr) << symbol << ": " << error;
        EXPECT_EQ(plugin->effect()->uniqueID, fourCharCode('q', 'f', 'V', 'T'));
    }
    EXPECT_EQ(reinterpret_cast<HostedPlugin::Entry>(dlsym(library, "VSTPluginMain"))(nullptr), nullptr)
        << "no host callback, no instance";
    dlclose(library);
}

}  // namespace
}  // namespace veltrane
