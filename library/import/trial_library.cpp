/*
 * Turns one imported source into a temporary installation folder and can redirect this process's
 * settings to it. create imports first, then makes the folder, writes the catalogue and the
 * program bank and installs the set. useForThisProcess builds on the paths create stored, so it
 * comes second. The destructor deletes the whole tree, so the object has to outlive whatever still
 * reads from the folder.
 */
#include "library/import/trial_library.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/param_index.h"
#include "library/factory_programs.h"
#include "library/import/set_writer.h"
#include "library/neutral_program.h"
#include "library/program_record.h"
#include "platform/os/settings_store.h"

namespace veltrane::import {

namespace {

namespace fs = std::filesystem;

// A set heard on its own, but velocity-sensitive and with a short release, as
// a player expects of an instrument.
ProgramRecord trialProgram(const std::string& name) {
    ProgramRecord r = neutralProgram(0, name);
    r.params[kRelease] = 0.3f;
    r.params[kVelo] = 1.0f;
    return r;
}

}  // namespace

TrialLibrary::~TrialLibrary() {
    if (root_.empty()) return;
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

bool TrialLibrary::create(const ImportRequest& request, std::string& error) {
    ImportedSet set;
    SkipReport skipped;
    // Imported before any folder is made, so a source that fails leaves nothing on the disk and
    // root_ stays empty.
    if (!importSource(request, set, skipped, error)) return false;

    std::string pattern = (fs::temp_directory_path() / "veltrane-sound-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so pattern holds the real folder name afterwards.
    if (!mkdtemp(pattern.data())) {
        error = "cannot make a temporary folder in " + fs::temp_directory_path().string();
        return false;
    }
    // Stored as soon as the folder exists, so the destructor removes it even when a later step
    // fails.
    root_ = pattern;
    folder_ = (fs::path(root_) / "library").string();
    fs::create_directories(folder_);
    {
        // The enclosing block closes the stream, so the catalogue is written out before installSet
        // runs.
        std::ofstream catalogue(fs::path(folder_) / "sf.txt");
        catalogue << "Veltrane trial library\n<" << set.name << ">\n";
    }
    const std::vector<ProgramRecord> programs(kProgramsPerQuarter, trialProgram(set.name));
    {
        std::ofstream bank(fs::path(folder_) / "VeltraneSoundpack0.bnk", std::ios::binary);
        bank.write(reinterpret_cast<const char*>(programs.data()),
                   static_cast<std::streamsize>(programs.size() * sizeof(ProgramRecord)));
    }
    std::string where;
    return installSet(folder_, 0, set, where, error);
}

bool TrialLibrary::useForThisProcess(std::string& error) {
    const std::string config = (fs::path(root_) / "config").string();
    fs::create_directories(config);
    // The variable is set before the setting is written, so that InstallPath lands in the private
    // folder.
    if (::setenv("XDG_CONFIG_HOME", config.c_str(), 1) != 0 || !writeSetting(kInstallPathSetting, folder_)) {
        error = "cannot point the plug-in's settings at " + folder_;
        return false;
    }
    return true;
}

}  // namespace veltrane::import
