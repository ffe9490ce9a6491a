#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/os/dynamic_library.h"
#include "platform/os/module_path.h"
#include "platform/os/scratch_env.h"

namespace veltrane {
namespace {

using testing::ScratchFolder;

const std::string kDouble = std::string(VELTRANE_FS_DOUBLE_DIR) + "/fs.so";

// Expected paths go through realpath as well, since the temporary folder may itself lie behind a
// link. Failure gives an empty string.
std::string realPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? resolved : "";
}

using ModulePathFunction = const char* (*)();

TEST(DynamicLibrary, LoadsByPathOnlyAndFindsExports) {
    DynamicLibrary missing("/nonexistent/fs.so");
    EXPECT_FALSE(missing.loaded());
    EXPECT_EQ(missing.symbol("qfnOpenBankSelector"), nullptr);

    // A bare name would be searched in the library path; it is never loaded.
    DynamicLibrary bare("libc.so.6");
    EXPECT_FALSE(bare.loaded());

    DynamicLibrary library(kDouble);
    ASSERT_TRUE(library.loaded()) << ::dlerror();
    EXPECT_NE(library.symbol("qfnOpenBankSelector"), nullptr);
    EXPECT_EQ(library.symbol("qfnNoSuchSelector"), nullptr);

    // Moving hands the library over: the source reports itself as not loaded, and symbols are
    // still found through the new owner.
    DynamicLibrary moved = std::move(library);
    EXPECT_FALSE(library.loaded());
    EXPECT_NE(moved.symbol("qfnSavePatchSelector"), nullptr);
}

// Each case loads its own copy of the module, so that no earlier load of the same
// file decides the name the loader remembers.
TEST(ModulePath, ModuleFindsItsRealFileThroughLinksAndRelativeNames) {
    ScratchFolder folder;
    std::filesystem::create_directories(folder / "real");
    std::filesystem::copy_file(kDouble, folder / "real/a.so");
    std::filesystem::copy_file(kDouble, folder / "real/b.so");
    std::filesystem::create_directories(folder / "dot-vst");
    std::filesystem::create_symlink(folder / "real/a.so", folder / "dot-vst/Veltrane.so");
    std::filesystem::create_symlink("../real/b.so", folder / "dot-vst/relative.so");

    DynamicLibrary linked(folder / "dot-vst/Veltrane.so");
    ASSERT_TRUE(linked.loaded());
    // The function runs inside the loaded copy, so it reports the path of that copy and not of the
    // test program.
    auto linkedPath = reinterpret_cast<ModulePathFunction>(linked.symbol("fsDoubleModulePath"));
    ASSERT_NE(linkedPath, nullptr);
    EXPECT_EQ(std::string(linkedPath()), realPath(folder / "real/a.so"));

    // Opened by a relative name, then the host changes its folder.
    const std::string cwd = std::filesystem::current_path();
    ASSERT_EQ(::chdir((folder / "dot-vst").c_str()), 0);
    DynamicLibrary relative("./relative.so");
    ASSERT_EQ(::chdir("/"), 0);
    ASSERT_TRUE(relative.loaded());
    auto relativePath = reinterpret_cast<ModulePathFunction>(relative.symbol("fsDoubleModulePath"));
    ASSERT_NE(relativePath, nullptr);
    const std::string found = relativePath();
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
    EXPECT_EQ(found, realPath(folder / "real/b.so"));
}

// An object within the test program itself; its address lies in the executable's mapping.
const int executableMarker = 0;

TEST(ModulePath, ExecutableAndUnmappedAddresses) {
    EXPECT_EQ(modulePathContaining(&executableMarker), realPath("/proc/self/exe"));
    // A heap address is valid memory but belongs to no loaded file, so the answer is empty, as for
    // null.
    const auto heap = std::make_unique<int>(1);
    EXPECT_EQ(modulePathContaining(heap.get()), "");
    EXPECT_EQ(modulePathContaining(nullptr), "");
}

}  // namespace
}  // namespace veltrane
