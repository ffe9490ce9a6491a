#pragma once

#include <string>

namespace veltrane {

// The installation folder, the base of every file name of the sound library: the
// InstallPath setting when it is set and not empty, otherwise the folder of the
// real file of the module this code is linked into (the plug-in, after following
// symbolic links, so a link to it placed in ~/.vst finds the unpacked folder).
// Read afresh at every call: nothing caches it. Not for the audio thread.
std::string readInstallPath();

// A standalone program's own choice of folder (its --folder), taken in place
// of the setting for the rest of the process without writing the setting. Call
// before any instrument exists; an empty folder takes the choice back.
void overrideInstallPath(const std::string& folder);

// The folder of the real file of the module this code is linked into.
std::string moduleFolder();

}  // namespace veltrane
