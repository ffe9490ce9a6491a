#pragma once

#include <string>

namespace veltrane {

// The installation folder, the base of every file name of the sound library: the
// InstallPath setting when it is set and not empty, otherwise the folder of the
// real file of the module this code is linked into (the plug-in, after following
// symbolic links, so a link to it placed in ~/.vst finds the unpacked folder).
// Read afresh at every call: nothing caches it. Not for the audio thread.
std::string readInstallPath();

// The folder of the real file of the module this code is linked into.
std::string moduleFolder();

}  // namespace veltrane
