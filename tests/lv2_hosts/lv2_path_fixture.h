#pragma once

// An LV2_PATH of the test's own: a link to the built bundle and links to the
// LV2 specifications the description uses (lv2-dev's bundles), so that a host
// program sees our plug-in and no other of the machine's. The installation
// folder is the fixture's (install_fixture.h), which the child inherits
// through the settings sandbox's environment.

#include <filesystem>
#include <string>

#include "integration/install_fixture.h"

namespace veltrane::testing {

inline constexpr const char* kDebianLv2Folder = "/usr/lib/lv2";

class Lv2PathFixture {
public:
    Lv2PathFixture() {
        std::error_code error;
        std::filesystem::create_directories(path, error);
        std::filesystem::create_directory_symlink(VELTRANE_LV2_BUNDLE, path + "/Veltrane.lv2", error);
        for (const char* extension :
             {"atom", "core", "midi", "port-props", "presets", "resize-port", "state", "ui", "urid", "worker"}) {
            const std::string bundle = std::string(kDebianLv2Folder) + "/" + extension + ".lv2";
            if (std::filesystem::exists(bundle))
                std::filesystem::create_directory_symlink(bundle, path + "/" + extension + ".lv2", error);
        }
        install.writeLibrary();
    }

    std::string environment() const { return "LV2_PATH=" + path; }

    InstallFixture install;
    const std::string path = install.folder / "lv2";
};

}  // namespace veltrane::testing
