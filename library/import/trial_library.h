#pragma once

#include <string>

#include "library/import/importer.h"

namespace veltrane::import {

// An installation folder of its own, made for one imported instrument: the
// catalogue's set 0 is the instrument and soundpack 0's programs all play it
// with a neutral program (no effect, open filter, velocity-sensitive level, a
// short release). Removed with everything in it when this goes.
class TrialLibrary {
public:
    TrialLibrary() = default;
    ~TrialLibrary();
    TrialLibrary(const TrialLibrary&) = delete;
    TrialLibrary& operator=(const TrialLibrary&) = delete;

    // Imports the source and writes the folder. False with one line in `error`.
    bool create(const ImportRequest& request, std::string& error);

    // Points this process's settings at the folder (a private XDG_CONFIG_HOME
    // whose InstallPath names it), so a plug-in loaded afterwards plays it.
    bool useForThisProcess(std::string& error);

    const std::string& folder() const { return folder_; }

private:
    std::string root_;    // the temporary folder: the library and the settings
    std::string folder_;  // the installation folder inside it
};

}  // namespace veltrane::import
