#pragma once

// A factory installation folder for the benchmarks that play the built
// library: written by veltrane-make-library under the temporary folder, with
// settings of this process that name it, removed at the end.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/os/settings_store.h"

namespace veltrane::bench {

struct FactoryFolder {
    std::filesystem::path root, folder;
    bool ready = false;

    // `options` go to the generator; its programs' levels need no staging here.
    FactoryFolder(const std::string& name, const std::string& options = "--programs-as-voiced --threads 4") {
        root = std::filesystem::temp_directory_path() / ("veltrane-bench-" + name + "-" + std::to_string(::getpid()));
        folder = root / "Veltrane";
        std::filesystem::create_directories(root / "config");
        const std::string command =
            std::string(VELTRANE_BIN_DIR "/veltrane-make-library ") + folder.string() + " " + options + " >/dev/null";
        if (std::system(command.c_str()) != 0) return;
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ready = writeSetting(kInstallPathSetting, folder.string());
    }
    ~FactoryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

}  // namespace veltrane::bench
