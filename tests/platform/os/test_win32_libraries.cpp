// Dynamic libraries and module paths with LoadLibraryA. Windows only: a Linux
// build compiles this file to nothing.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "fs/file_selector_abi.h"
#include "platform/os/dynamic_library.h"
#include "platform/os/module_path.h"
#include "platform/os/test_win32_support.h"

namespace veltrane {
namespace {

using testing::ScratchFolder;

const std::string kFullDouble = VELTRANE_FS_DOUBLE_DIR "/fs.dll";
const std::string kPartialDouble = VELTRANE_FS_PARTIAL_DOUBLE_DIR "/fs.dll";

bool endsWithNoCase(const std::string& text, const std::string& suffix) {
    // The length test comes first: with a suffix longer than the text, the pointer would start
    // before the text. Case is ignored because Windows file names ignore it.
    return text.size() >= suffix.size() && ::_stricmp(text.c_str() + text.size() - suffix.size(), suffix.c_str()) == 0;
}

bool isAbsoluteDrivePath(const std::string& path) {
    // Needs at least one character after the root: "C:\a" passes, while "C:\" with its 3
    // characters and "C:/a" do not. The cast is there because isalpha is undefined for negative
    // char values.
    return path.size() > 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && path[2] == '\\';
}

// A private copy, so that no other test's use of the same file counts.
std::string copyOf(const std::string& dll, const ScratchFolder& folder, const char* name) {
    const std::string copy = folder / name;
    // copy_file fails if the target exists, so each name can be used once per folder.
    std::filesystem::copy_file(dll, copy);
    return copy;
}

TEST(Win32DynamicLibrary, SecondDllLoadsByPathAndExportsAreFound) {
    struct Case {
        std::string path;
        bool hasSaveBank;
    };
    for (const Case& c : {Case{kFullDouble, true}, Case{kPartialDouble, false}}) {
        DynamicLibrary library(c.path);
        ASSERT_TRUE(library.loaded()) << c.path;
        for (int kind = 0; kind < kFileDialogKinds; ++kind) {
            // False in a single combination, the partial library asked for SaveBank; its other
            // exports must still be found.
            const bool expected = c.hasSaveBank || kind != static_cast<int>(FileDialogKind::SaveBank);
            EXPECT_EQ(library.symbol(kFileSelectorExports[kind]) != nullptr, expected) << kFileSelectorExports[kind];
        }
        EXPECT_EQ(library.symbol("noSuchExport"), nullptr);
        EXPECT_EQ(library.symbol(nullptr), nullptr);
    }
}

// Only a file named by its path is loaded: a bare name would be looked up in the
// system's search folders (kernel32.dll is there and would load).
TEST(Win32DynamicLibrary, BareNamesAndMissingFilesLoadNothing) {
    ScratchFolder scratch;
    // The last path is an existing folder, so being a path that exists is not enough to load.
    for (const std::string& path :
         {std::string("kernel32.dll"), std::string("fs.dll"), std::string(), scratch / "missing.dll", scratch.path()}) {
        DynamicLibrary library(path);
        EXPECT_FALSE(library.loaded()) << path;
        // Asking an object that loaded nothing is allowed and answers null.
        EXPECT_EQ(library.symbol("qfnOpenBankSelector"), nullptr);
    }
}

TEST(Win32DynamicLibrary, CloseUnloadsAndKeepLoadedDoesNot) {
    ScratchFolder scratch;
    const std::string closed = copyOf(kFullDouble, scratch, "closed.dll");
    const std::string kept = copyOf(kFullDouble, scratch, "kept.dll");
    {
        DynamicLibrary library(closed);
        ASSERT_TRUE(library.loaded());
        // GetModuleHandleA does not raise the module's reference count, so looking does not itself
        // keep the DLL loaded.
        EXPECT_NE(::GetModuleHandleA(closed.c_str()), nullptr);
    }
    EXPECT_EQ(::GetModuleHandleA(closed.c_str()), nullptr);
    {
        DynamicLibrary library(kept);
        ASSERT_TRUE(library.loaded());
        library.keepLoaded();
        // The object has given the library up, so its destructor has nothing to unload, and the
        // module outlives the block.
        EXPECT_FALSE(library.loaded());
    }
    EXPECT_NE(::GetModuleHandleA(kept.c_str()), nullptr);
}

TEST(Win32DynamicLibrary, MovedLibraryStaysLoadedOnce) {
    ScratchFolder scratch;
    const std::string path = copyOf(kFullDouble, scratch, "moved.dll");
    DynamicLibrary target;
    {
        DynamicLibrary source(path);
        ASSERT_TRUE(source.loaded());
        // The source is destroyed at the end of this block while the target lives on. If it still
        // held the handle, its destructor would unload the DLL under the target.
        target = std::move(source);
        EXPECT_FALSE(source.loaded());
    }
    EXPECT_TRUE(target.loaded());
    EXPECT_NE(target.symbol("qfnOpenBankSelector"), nullptr);
    target.close();
    // One close is enough to unload, so the move did not leave a second reference behind.
    EXPECT_EQ(::GetModuleHandleA(path.c_str()), nullptr);
}

// The loaded DLL finds its own file, whatever spelling it was loaded by.
TEST(Win32ModulePath, DllFindsItsOwnFile) {
    ScratchFolder scratch;
    const std::string copy = copyOf(kFullDouble, scratch, "Own Path.dll");
    std::string forward = copy;
    for (char& c : forward)
        if (c == '\\') c = '/';
    for (const std::string& spelling : {copy, forward}) {
        DynamicLibrary library(spelling);
        ASSERT_TRUE(library.loaded()) << spelling;
        auto own = reinterpret_cast<const char* (*)()>(library.symbol("fsDoubleModulePath"));
        ASSERT_NE(own, nullptr);
        // Copied into a string while the DLL is loaded, since the returned pointer may lead into
        // the DLL's own memory.
        const std::string found = own();
        EXPECT_TRUE(isAbsoluteDrivePath(found)) << found;
        EXPECT_TRUE(endsWithNoCase(found, "\\Own Path.dll")) << found;
        // Compares the files themselves and not their spelling, so a difference in slashes or case
        // does not matter.
        EXPECT_TRUE(std::filesystem::equivalent(found, copy)) << found;
    }
}

TEST(Win32ModulePath, ExecutableAndUnmappedAddresses) {
    // Static, so that its address lies inside the executable's image; a local variable would be on
    // the stack, which belongs to no module.
    static const char marker = 0;
    const std::string exe = modulePathContaining(&marker);
    EXPECT_TRUE(isAbsoluteDrivePath(exe)) << exe;
    EXPECT_TRUE(endsWithNoCase(exe, ".exe")) << exe;
    char ownName[MAX_PATH];
    // A null module means the running executable, which gives a second source for the expected
    // path.
    ASSERT_GT(::GetModuleFileNameA(nullptr, ownName, MAX_PATH), 0u);
    EXPECT_TRUE(std::filesystem::equivalent(exe, ownName)) << exe;

    EXPECT_EQ(modulePathContaining(nullptr), "");
    // Windows keeps the lowest 64 KB of the address space unmapped, so address 16 belongs to no
    // module and the answer is empty text, as for null.
    EXPECT_EQ(modulePathContaining(reinterpret_cast<const void*>(16)), "");
}

}  // namespace
}  // namespace veltrane

#endif  // _WIN32
