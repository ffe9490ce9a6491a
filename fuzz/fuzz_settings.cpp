// The settings text: settings.txt as a user or another program may leave it,
// read through the registry stand-in, then one value written back into it.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "fuzz/fuzz_support.h"
#include "library/settings.h"
#include "platform/os/settings_store.h"

using namespace veltrane;
using veltrane::fuzz::check;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    auto& scratch = fuzz::ScratchFolder::instance();
    setenv("XDG_CONFIG_HOME", scratch.path().c_str(), 1);
    setenv("HOME", scratch.path().c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ScratchFolder::instance().clear();
    fuzz::ScratchFolder::instance().folder("Quillfen/Veltrane");
    fuzz::writeFile(settingsFilePath(), data, size);

    std::string install;
    if (readRegistryValue(kInstallPathSetting, install))
        check(install.size() <= kRegistryValueMax, "value over the registry limit");
    else
        check(install.empty(), "a failed read left text");
    std::string latest;
    readRegistryValue(kLatestPathSetting, latest);

    // Writing one value keeps every other one and reads back as written.
    const std::optional<std::string> before = readSetting(kInstallPathSetting);
    // A value of the same shape as the one read, minus what a value cannot hold.
    std::string value = "/y";
    for (char c : latest)
        if (c != '\r' && c != '\n' && c != '\0') value += c;
    check(writeSetting(kLatestPathSetting, value), "a clean value was refused");
    check(readSetting(kLatestPathSetting) == value, "written value did not read back");
    check(readSetting(kInstallPathSetting) == before, "another value changed");
    return 0;
}
