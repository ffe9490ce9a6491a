#include "library/install_path.h"

#include "library/path_utils.h"
#include "library/settings.h"
#include "platform/os/module_path.h"
#include "platform/os/settings_store.h"

namespace veltrane {

namespace {
// Its address lies inside whichever module this file is linked into.
const char moduleMarker = 0;
// Written before any instrument exists, read afterwards only.
std::string& installPathOverride() {
    static std::string folder;
    return folder;
}
}  // namespace

std::string moduleFolder() { return folderOf(modulePathContaining(&moduleMarker)); }

void overrideInstallPath(const std::string& folder) { installPathOverride() = folder; }

std::string readInstallPath() {
    if (!installPathOverride().empty()) return installPathOverride();
    const std::string configured = readRegistryValue(kInstallPathSetting);
    if (!configured.empty()) return configured;
    return moduleFolder();
}

}  // namespace veltrane
