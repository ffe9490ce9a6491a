#pragma once

// The installation the plug-in targets play from: written once per process
// into the scratch folder, found through the settings file.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/param_index.h"
#include "fuzz/fuzz_support.h"
#include "library/program_record.h"

namespace veltrane::fuzz {

// A one-set installation in the scratch folder, found through the settings
// file: set 0 has a looped sine for soft notes and a one-shot one layered on
// loud ones; soundpack 0 holds 256 programs on set 0 that walk through the
// effect types and shapes. Called once, from LLVMFuzzerInitialize.
inline void installLibrary() {
    auto& scratch = ScratchFolder::instance();
    const std::string config = scratch.folder("config");
    const std::string install = scratch.folder("install");
    scratch.folder("install/Sets");
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("HOME", scratch.path().c_str(), 1);
    scratch.folder("config/Quillfen/Veltrane");
    const std::string settings = "InstallPath=" + install + "\n";
    writeFile(config + "/Quillfen/Veltrane/settings.txt", settings.data(), settings.size());

    const std::string catalogue = "<Sets/Sine>\n";
    writeFile(install + "/sf.txt", catalogue.data(), catalogue.size());
    const std::string definition =
        "<Sine><0>\n"
        "<1><sine_loop><1><0><0><0><0><0><0><0><0><0><0><0><0><0><0><0><127><0><127><1><1><0><0><0><0><0>\n"
        "<1><sine_shot><0><0><0><0><0><0><0><0><0><0><0><0><0><0><0><0><127><100><127><0.7><0.5><0><0.1><0><0><0>\n"
        "<<<0>\n";
    writeFile(install + "/Sets/Sine.SF.txt", definition.data(), definition.size());
    for (const auto& [name, frames] : {std::pair<const char*, int>{"sine_loop", 400}, {"sine_shot", 4500}}) {
        std::vector<int16_t> sine(static_cast<std::size_t>(frames));
        for (int i = 0; i < frames; ++i)
            sine[static_cast<std::size_t>(i)] = static_cast<int16_t>(20000.0 * std::sin(2.0 * M_PI * i / 100.0));
        writeFile(install + "/Sets/" + name + ".raw", sine.data(), sine.size() * sizeof(int16_t));
    }

    std::vector<ProgramRecord> pack(256);
    for (int p = 0; p < 256; ++p) {
        ProgramRecord& r = pack[static_cast<std::size_t>(p)];
        std::memset(&r, 0, sizeof r);
        std::snprintf(r.name, sizeof r.name, "Sine %d", p);
        for (float& v : r.params) v = 0.5f;
        r.params[kMultisample] = 0.0f;
        r.params[kEffType] = static_cast<float>(p % 133);
        r.params[kEffShape] = static_cast<float>(p % 14);
        r.params[kLearn] = 0.0f;
        r.params[kUpdate] = 0.0f;
    }
    writeFile(install + "/VeltraneSoundpack0.bnk", pack.data(), pack.size() * sizeof(ProgramRecord));
}

}  // namespace veltrane::fuzz
