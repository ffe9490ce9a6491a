// Hosts scan plug-ins by loading and unloading them in one process, many times:
// Veltrane.dll, loaded and unloaded 50 times with and without an instance,
// leaves the process's handles, threads and TLS indexes as it found them; so
// does a DLL linked the same way that uses all of the runtime's thread support.
// Windows only: a Linux build compiles this file to nothing.
#ifdef _WIN32

#include <windows.h>
#include <winternl.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/os/test_win32_support.h"
#include "platform/vst2/aeffect.h"

namespace veltrane::testing {
namespace {

constexpr int kCycles = 50;

// What the process holds, counted from outside: Wine answers 0 to the usual
// handle counters, so each handle value is probed and its object type asked.
struct Census {
    std::map<std::string, int> handlesByType;
    int threads = 0;
    int freeTlsIndexes = 0;

    bool operator==(const Census&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Census& c) {
    out << c.threads << " threads, " << c.freeTlsIndexes << " free TLS indexes, handles:";
    for (const auto& [type, n] : c.handlesByType) out << ' ' << type << '=' << n;
    return out;
}

// GetProcAddress answers one pointer type for all; through void* to the real one.
template <class Function>
Function procedure(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

using QueryObject = NTSTATUS(NTAPI*)(HANDLE, OBJECT_INFORMATION_CLASS, PVOID, ULONG, PULONG);

std::string objectType(HANDLE handle) {
    static const auto query = procedure<QueryObject>(::GetModuleHandleA("ntdll.dll"), "NtQueryObject");
    alignas(8) unsigned char buffer[1024];
    ULONG length = 0;
    if (query == nullptr || query(handle, ObjectTypeInformation, buffer, sizeof buffer, &length) != 0) return "?";
    const auto* name = reinterpret_cast<const UNICODE_STRING*>(buffer);
    std::string type;
    for (USHORT i = 0; i < name->Length / sizeof(wchar_t); ++i) type += static_cast<char>(name->Buffer[i]);
    return type;
}

Census takeCensus() {
    Census c;
    // Handle values are multiples of 4; a test process holds far fewer than these.
    for (UINT_PTR value = 4; value < 0x10000; value += 4) {
        DWORD flags = 0;
        const auto handle = reinterpret_cast<HANDLE>(value);
        if (::GetHandleInformation(handle, &flags)) ++c.handlesByType[objectType(handle)];
    }
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot != INVALID_HANDLE_VALUE) {
        THREADENTRY32 entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry))
            if (entry.th32OwnerProcessID == ::GetCurrentProcessId()) ++c.threads;
        ::CloseHandle(snapshot);
    }
    // A runtime that takes an index at each load runs out after about a thousand.
    std::vector<DWORD> taken;
    for (DWORD i = ::TlsAlloc(); i != TLS_OUT_OF_INDEXES; i = ::TlsAlloc()) taken.push_back(i);
    for (const DWORD i : taken) ::TlsFree(i);
    c.freeTlsIndexes = static_cast<int>(taken.size());
    return c;
}

VstIntPtr VSTCALLBACK host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

// Opens an instance, plays a block with a note in it and closes it, as a scan
// that asks the plug-in its name and a host that tries it out do.
void useAnInstance(HMODULE module) {
    using Entry = AEffect*(VSTCALLBACK*)(audioMasterCallback);
    const auto entry = procedure<Entry>(module, "VSTPluginMain");
    ASSERT_NE(entry, nullptr);
    AEffect* effect = entry(host);
    ASSERT_NE(effect, nullptr);
    char name[64] = {};
    effect->dispatcher(effect, effGetEffectName, 0, 0, name, 0.0f);
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    effect->dispatcher(effect, effSetBlockSize, 0, 256, nullptr, 0.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    VstMidiEvent note{};
    note.type = kVstMidiType;
    note.byteSize = sizeof note;
    note.midiData[0] = static_cast<char>(0x90);
    note.midiData[1] = 60;
    note.midiData[2] = 100;
    VstEvents events{};
    events.numEvents = 1;
    events.events[0] = reinterpret_cast<VstEvent*>(&note);
    effect->dispatcher(effect, effProcessEvents, 0, 0, &events, 0.0f);
    std::vector<float> left(256), right(256);
    float* outputs[2] = {left.data(), right.data()};
    effect->processReplacing(effect, nullptr, outputs, 256);
    effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}

// Threads, contended, recursive and timed locks, a condition variable, once,
// thread_local and exceptions inside a DLL of ours; the locks must still work.
void exerciseTheThreadRuntime(HMODULE module) {
    using Exercise = int (*)();
    const auto exercise = procedure<Exercise>(module, "exerciseThreadRuntime");
    ASSERT_NE(exercise, nullptr);
    EXPECT_EQ(exercise(), 0) << "faults seen by the probe's own checks";
}

struct ReloadCase {
    const char* name;
    const char* dll;
    void (*use)(HMODULE);  // between load and unload; none for a bare load
};

void PrintTo(const ReloadCase& c, std::ostream* out) { *out << c.name; }

class Win32DllReload : public ::testing::TestWithParam<ReloadCase> {
protected:
    // A copy of the DLL alone in a folder of its own, which the sandboxed
    // registry names as the installation: no settings or library of the
    // build's or the user's are read.
    void SetUp() override {
        std::filesystem::copy_file(GetParam().dll, copy);
        HKEY key = nullptr;
        ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Quillfen\\Veltrane", 0, nullptr, 0, KEY_SET_VALUE,
                                    nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const std::string path = folder.path();
        ::RegSetValueExA(key, "InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                         static_cast<DWORD>(path.size() + 1));
        ::RegCloseKey(key);
    }

    void cycle() {
        const HMODULE module = ::LoadLibraryA(copy.c_str());
        ASSERT_NE(module, nullptr) << ::GetLastError();
        if (GetParam().use != nullptr) {
            ASSERT_NO_FATAL_FAILURE(GetParam().use(module));
        }
        ASSERT_TRUE(::FreeLibrary(module));
        // Loaded once only: the last FreeLibrary really unloads it.
        ASSERT_EQ(::GetModuleHandleA(copy.c_str()), nullptr);
    }

    RegistrySandbox registry;
    ScratchFolder folder;
    const std::string copy = folder / std::filesystem::path(GetParam().dll).filename().string();
};

TEST_P(Win32DllReload, LeavesHandlesThreadsAndTlsIndexesAsItFoundThem) {
    // The first cycles load what stays for good: system DLLs, the registry key.
    for (int i = 0; i < 2; ++i) ASSERT_NO_FATAL_FAILURE(cycle());
    const Census before = takeCensus();
    for (int i = 0; i < kCycles; ++i) ASSERT_NO_FATAL_FAILURE(cycle());
    EXPECT_EQ(takeCensus(), before);
}

INSTANTIATE_TEST_SUITE_P(Cycles, Win32DllReload,
                         ::testing::Values(ReloadCase{"PlugInLoadOnly", VELTRANE_PLUGIN_PATH, nullptr},
                                           ReloadCase{"PlugInWithAnInstance", VELTRANE_PLUGIN_PATH, useAnInstance},
                                           ReloadCase{"ThreadRuntimeInUse", VELTRANE_RUNTIME_PROBE_DLL,
                                                      exerciseTheThreadRuntime}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veltrane::testing

#endif  // _WIN32
