// veltrane-import: a SoundFont 2 preset or an SFZ instrument into one sample
// set of an installation folder.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "library/catalogue.h"
#include "library/import/importer.h"
#include "library/import/set_writer.h"
#include "platform/os/settings_store.h"
#include "tools/common/command_line.h"

namespace {

constexpr const char* kProgram = "veltrane-import";

// The folder the plug-in would read: its InstallPath setting, else the plug-in
// folder beside this program (bin/veltrane-import and Veltrane/Veltrane.so).
std::string defaultFolder(const char* argv0) {
    // An empty setting counts as no setting, so a blank InstallPath falls through to the folder
    // beside the program.
    if (const auto configured = veltrane::readSetting(veltrane::kInstallPathSetting);
        configured && !configured->empty())
        return *configured;
    std::error_code ec;
    // The kernel's link names the running binary itself, with symbolic links resolved, however it
    // was started. argv[0] may be a bare name found through PATH, so it serves only when the link
    // cannot be read.
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) self = std::filesystem::absolute(argv0, ec);
    // The path is tidied as text alone, without asking whether the folder exists:
    // /opt/v/bin/veltrane-import gives /opt/v/bin/../Veltrane and then /opt/v/Veltrane.
    return (self.parent_path() / ".." / "Veltrane").lexically_normal().string();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace veltrane::import;
    CLI::App app{
        "Imports a SoundFont 2 preset or an SFZ instrument into one multisample set of a Veltrane\n"
        "installation folder: 16-bit mono samples at 44.1 kHz, at most 128 zones, levels and loops kept.",
        kProgram};
    std::string source, preset, name, folder;
    bool list = false;
    // -1 means that --set was not given. The range check below refuses a typed -1, so the two
    // cannot be confused.
    int set = -1;
    app.add_option("SOURCE", source, "a .sf2 or .sfz file")->required();
    app.add_flag("--list", list, "print the presets of a .sf2, or the groups and regions of a .sfz, and exit");
    app.add_option("--set", set, "the set number to write, 0 to 120")
        ->check(CLI::Range(0, veltrane::kSampleSetCount - 1));
    app.add_option("--preset", preset, "SoundFont preset as BANK:PROGRAM or its name (default: the first)");
    app.add_option("--name", name, "the set's name (default: the preset's or the file's)");
    app.add_option("--folder", folder, "installation folder (default: the one the plug-in uses)");
    app.footer(
        "Exit status: 0 when done, 1 on bad input or a failed write (nothing is changed then),\n"
        "2 on a wrong command line.");
    if (const auto status = veltrane::tools::parseCommandLine(app, argc, argv, kProgram)) return *status;

    std::string error;
    // Listing comes before the test for a set number because it needs none, and it returns before
    // the step that installs anything.
    if (list) {
        std::vector<std::string> lines;
        if (!listSource(source, lines, error)) {
            std::cerr << kProgram << ": " << error << "\n";
            return 1;
        }
        for (const std::string& line : lines) std::cout << line << "\n";
        return 0;
    }
    if (set < 0) {
        std::cerr << kProgram << ": --set N or --list is needed (see --help)\n";
        return 2;
    }

    ImportedSet imported;
    SkipReport skipped;
    // The import fills only `imported` and `skipped`; the folder is worked out and installSet
    // called once it has succeeded, so bad input ends the run with no set installed.
    if (!importSource({source, preset, name}, imported, skipped, error)) {
        std::cerr << kProgram << ": " << error << "\n";
        return 1;
    }
    // Both reports go to the error stream, which leaves standard output to the one result line.
    for (const std::string& line : skipped.lines()) std::cerr << kProgram << ": not kept: " << line << "\n";
    for (const std::string& line : imported.merged) std::cerr << kProgram << ": merged: " << line << "\n";

    if (folder.empty()) folder = defaultFolder(argv[0]);
    std::string where;
    if (!installSet(folder, set, imported, where, error)) {
        std::cerr << kProgram << ": " << error << "\n";
        return 1;
    }
    std::cout << "set " << set << " \"" << imported.name << "\": " << imported.zones.size() << " zones, "
              << imported.samples.size() << " samples, in " << where << "\n";
    return 0;
}
