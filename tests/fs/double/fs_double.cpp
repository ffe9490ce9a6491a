// A stand-in for fs.so. Each export appends its name and a line end to the file
// named by VELTRANE_FS_DOUBLE_LOG (when set), then stores VELTRANE_FS_DOUBLE_PATH
// (empty text, a cancel, when unset) in LatestPath; with VELTRANE_FS_DOUBLE_SKIP set
// it stores nothing, like a broken component.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/os/module_path.h"
#include "platform/os/settings_store.h"

namespace {

const char marker = 0;

int store(const char* exportName) {
    if (const char* log = std::getenv("VELTRANE_FS_DOUBLE_LOG")) {
        if (std::FILE* file = std::fopen(log, "ab")) {
            std::fprintf(file, "%s\n", exportName);
            std::fclose(file);
        }
    }
    if (std::getenv("VELTRANE_FS_DOUBLE_SKIP") != nullptr) return 0;
    const char* path = std::getenv("VELTRANE_FS_DOUBLE_PATH");
    return veltrane::writeSetting(veltrane::kLatestPathSetting, path != nullptr ? path : "") ? 1 : 0;
}

}  // namespace

#define FS_DOUBLE_EXPORT extern "C" __attribute__((visibility("default")))

FS_DOUBLE_EXPORT int qfnSavePatchSelector(void) { return store("qfnSavePatchSelector"); }
#ifndef VELTRANE_FS_DOUBLE_PARTIAL
FS_DOUBLE_EXPORT int qfnSaveBankSelector(void) { return store("qfnSaveBankSelector"); }
#endif
FS_DOUBLE_EXPORT int qfnOpenPatchSelector(void) { return store("qfnOpenPatchSelector"); }
FS_DOUBLE_EXPORT int qfnOpenBankSelector(void) { return store("qfnOpenBankSelector"); }
FS_DOUBLE_EXPORT int qfnOpenSoundSelector(void) { return store("qfnOpenSoundSelector"); }

// For the module-path tests: the path of this module as the module itself finds it.
FS_DOUBLE_EXPORT const char* fsDoubleModulePath(void) {
    static std::string path;
    path = veltrane::modulePathContaining(&marker);
    return path.c_str();
}
