// The harness on Windows: plug-ins loaded by path with LoadLibraryA, the
// reasons it gives when that fails, and the library unloaded with its last
// instance. Windows only: a Linux build compiles this file to nothing.
#ifdef _WIN32

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "hosting/hosted_plugin.h"

namespace veltrane {
namespace {

const std::string kPlugin = VELTRANE_PLUGIN_PATH;

std::string withBackslashes(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

std::string systemDll(const char* name) {
    char folder[MAX_PATH] = {};
    ::GetSystemDirectoryA(folder, MAX_PATH);
    return std::string(folder) + "\\" + name;
}

TEST(Win32HostedLoad, FailuresSayWhy) {
    struct Case {
        std::string path;
        std::string inError;
    };
    const Case cases[] = {
        {"C:\\nonexistent\\Nothing.dll", "cannot load C:\\nonexistent\\Nothing.dll: Windows error"},
        // A bare name is never looked up in the search folders, though kernel32.dll is there.
        {"kernel32.dll", "cannot load kernel32.dll: not a path"},
        {systemDll("kernel32.dll"), "exports neither VSTPluginMain nor main"},
        // Our file-selector component: a DLL of ours, but no plug-in.
        {VELTRANE_PLUGIN_DIR "/fs.dll", "exports neither VSTPluginMain nor main"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(HostedPlugin::load(c.path, {}, &error), nullptr) << c.path;
        EXPECT_NE(error.find(c.inError), std::string::npos) << error;
    }
    std::string error;
    HostOptions oldHost;
    oldHost.versionAnswer = 0;
    EXPECT_EQ(HostedPlugin::load(kPlugin, oldHost, &error), nullptr);
    EXPECT_NE(error.find("the entry function returned no descriptor"), std::string::npos) << error;
}

TEST(Win32HostedLoad, EitherSeparatorLoadsThePlugIn) {
    for (const std::string& path : {kPlugin, withBackslashes(kPlugin)}) {
        std::string error;
        auto plugin = HostedPlugin::load(path, {}, &error);
        ASSERT_NE(plugin, nullptr) << path << ": " << error;
        plugin->start(44100.0f, 512);
        EXPECT_EQ(plugin->effectName(), "Veltrane");
        EXPECT_EQ(plugin->effect()->numOutputs, 2);
        EXPECT_GT(plugin->callbackCount(audioMasterVersion), 0) << "the DLL called our cdecl callback";
    }
}

TEST(Win32HostedLoad, TheLibraryStaysUntilItsLastInstanceGoes) {
    const std::string path = withBackslashes(kPlugin);
    ASSERT_EQ(::GetModuleHandleA(path.c_str()), nullptr) << "not loaded before the test";
    auto a = HostedPlugin::load(kPlugin);
    auto b = HostedPlugin::load(kPlugin);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(::GetModuleHandleA(path.c_str()), nullptr);
    a.reset();
    EXPECT_NE(::GetModuleHandleA(path.c_str()), nullptr);
    EXPECT_EQ(b->effectName(), "Veltrane") << "closing one leaves the other working";
    b.reset();
    EXPECT_EQ(::GetModuleHandleA(path.c_str()), nullptr) << "FreeLibrary with the last instance";
}

}  // namespace
}  // namespace veltrane

#endif  // _WIN32
