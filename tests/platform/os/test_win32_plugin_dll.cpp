// The built Veltrane.dll loaded with LoadLibraryA and entered through its
// exports, as a Windows host does it. Windows only: a Linux build compiles this
// file to nothing.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os/dynamic_library.h"
#include "platform/vst2/aeffect.h"

namespace veltrane {
namespace {

using Entry = AEffect*(VSTCALLBACK*)(audioMasterCallback);

// What the host callback answers to audioMasterVersion; 0 makes an old host.
VstIntPtr hostVersion = 2400;

VstIntPtr VSTCALLBACK host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? hostVersion : 0;
}

class Win32PluginDll : public ::testing::Test {
protected:
    void SetUp() override {
        hostVersion = 2400;
        ASSERT_TRUE(library.loaded()) << VELTRANE_PLUGIN_DIR "/Veltrane.dll";
    }
    Entry entry(const char* name) const { return reinterpret_cast<Entry>(library.symbol(name)); }

    DynamicLibrary library{VELTRANE_PLUGIN_DIR "/Veltrane.dll"};
};

// Hosts look up VSTPluginMain first and main after it: both lead to one entry.
TEST_F(Win32PluginDll, ExportsTheEntryUnderBothNames) {
    ASSERT_NE(entry("VSTPluginMain"), nullptr);
    EXPECT_EQ(entry("main"), entry("VSTPluginMain"));
}

TEST_F(Win32PluginDll, DescriptorThroughMainAndCloseThroughTheDispatcher) {
    AEffect* effect = entry("main")(host);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->magic, kEffectMagic);
    EXPECT_EQ(effect->numPrograms, 1024);
    EXPECT_EQ(effect->numParams, 53);
    EXPECT_EQ(effect->numInputs, 0);
    EXPECT_EQ(effect->numOutputs, 2);
    EXPECT_EQ(effect->uniqueID, fourCharCode('q', 'f', 'V', 'T'));
    const VstInt32 raised = effFlagsCanMono | effFlagsCanReplacing | effFlagsProgramChunks | effFlagsIsSynth;
    EXPECT_EQ(effect->flags & raised, raised);

    // A text answer and a float through the cdecl function pointers.
    char name[64];
    std::memset(name, 'x', sizeof name);
    effect->dispatcher(effect, effGetEffectName, 0, 0, name, 0.0f);
    EXPECT_STREQ(name, "Veltrane");
    effect->setParameter(effect, 15, 0.25f);  // Cutoff, which a host sets as it is
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 15), 0.25f);

    // One block of audio: nothing played, so silence, and nothing but numbers.
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    effect->dispatcher(effect, effSetBlockSize, 0, 512, nullptr, 0.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    std::vector<float> left(512, 1.0f), right(512, 1.0f);
    float* outputs[2] = {left.data(), right.data()};
    effect->processReplacing(effect, nullptr, outputs, 512);
    for (std::size_t i = 0; i < left.size(); ++i) {
        ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << i;
        ASSERT_EQ(left[i], 0.0f) << i;
        ASSERT_EQ(right[i], 0.0f) << i;
    }
    effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}

TEST_F(Win32PluginDll, HostThatAnswersNoVersionGetsNoDescriptor) {
    hostVersion = 0;
    EXPECT_EQ(entry("VSTPluginMain")(host), nullptr);
    EXPECT_EQ(entry("main")(host), nullptr);
}

}  // namespace
}  // namespace veltrane

#endif  // _WIN32
