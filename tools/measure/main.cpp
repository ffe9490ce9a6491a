// veltrane-measure: renders phrases through our instrument on one installation
// folder and prints how its sound library meets the sound targets.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "tools/measure/instrument.h"
#include "tools/measure/kinds.h"
#include "tools/measure/targets.h"

namespace {

using namespace veltrane::measure;

constexpr const char* kProgram = "veltrane-measure";

// Returns the exit status so that main() can end with "return fail(...)". The message goes to
// standard error, apart from the tables on standard output.
int fail(const std::string& message) {
    std::cerr << kProgram << ": " << message << "\n";
    return 1;
}

// Our instrument beside this executable in the build or install tree.
std::string defaultPluginPath(const char* argv0) {
    std::error_code ec;
    // The link names the real executable even when the shell found it on PATH and argv[0] is a
    // bare name. Only when the link cannot be read is argv[0] taken, relative to the current
    // folder.
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) self = std::filesystem::absolute(argv0, ec);
    // From /opt/build/tools/veltrane-measure this gives /opt/build/Veltrane/Veltrane.so. The ".."
    // is resolved in the text alone, without looking at the disk.
    return (self.parent_path() / ".." / "Veltrane" / "Veltrane.so").lexically_normal().string();
}

std::string targetList() {
    std::string text;
    // The help, the names --only accepts and the loop in main() all read targets(), so a new
    // target appears in each of them.
    for (const Target& t : targets()) text += "  " + std::string(t.name) + ": " + t.summary + "\n";
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    // The defaults are set before the options are bound, because capture_default_str() copies the
    // value a variable has at that moment into the help.
    std::string folder, pluginPath = defaultPluginPath(argv[0]), soundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    std::string sourcesPath, demoPath = VELTRANE_DEMO_MIDI, fluidsynth = "fluidsynth";
    std::vector<std::string> only;
    bool quiet = false;
    CLI::App app{
        "Loads the instrument with its settings pointing at FOLDER (a temporary XDG_CONFIG_HOME whose "
        "settings.txt names it), renders phrases offline at 44.1 kHz and prints one table per target "
        "with PASS or FAIL. Sets are played on a neutral patch (instant attack, full sustain, open "
        "filter, no effects); programs as stored. The instrument writes its controller map (cm.inf) into FOLDER "
        "when it closes, as it does in any host.",
        kProgram};
    app.add_option("FOLDER", folder, "installation folder to measure")->required()->check(CLI::ExistingDirectory);
    app.add_option("--plugin", pluginPath, "the instrument to load")->capture_default_str();
    app.add_option("--sf2", soundFont, "SoundFont that FluidSynth plays as the reference")->capture_default_str();
    app.add_option("--sources", sourcesPath,
                   "which SoundFont preset each imported set came from: lines of \"SET = BANK:PROGRAM\", SET a set's "
                   "name or number, # a comment. The pitch of those sets is compared with FluidSynth playing that "
                   "preset from --sf2; other sets with their equal-tempered notes")
        ->check(CLI::ExistingFile);
    app.add_option("--demo", demoPath, "MIDI file of the demo comparison")->capture_default_str();
    app.add_option("--fluidsynth", fluidsynth, "FluidSynth program")->capture_default_str();
    // The lambda is called on the spot and hands its list of names to IsMember, so a misspelt
    // target ends in a parse error instead of being skipped silently.
    app.add_option("--only", only, "measure only these targets")->check(CLI::IsMember([] {
        std::vector<std::string> names;
        for (const Target& t : targets()) names.emplace_back(t.name);
        return names;
    }()));
    app.add_flag("-q,--quiet", quiet, "no progress lines on standard error");
    app.footer(
        "Exit status 0 once the tables are printed, whatever their verdicts (a target that cannot be measured "
        "says why); 1 when the instrument or "
        "a file could not be used.\n\nTargets:\n" +
        targetList() +
        "\nKinds, from names: a set is of the kind of the first row whose word its name holds (any case), "
        "else decaying; a program is of the kind its own name gives, else its set's. Sustained: pad, "
        "strings, brass, held. Pitched: all but unpitched.\n" +
        kindRulesText());
    // This macro returns from main() by itself for --help and for bad arguments, so below it the
    // options are filled in and checked.
    CLI11_PARSE(app, argc, argv);

    SetSources sources;
    // The sources are parsed before the plug-in loads, so a mistake in that file is reported
    // without waiting for the instrument.
    if (!sourcesPath.empty()) {
        std::ifstream in(sourcesPath);
        std::stringstream text;
        text << in.rdbuf();
        std::string error;
        if (!parseSetSources(text.str(), sources, error)) return fail(sourcesPath + ": " + error);
    }
    std::error_code ec;
    // The path goes into the settings the plug-in reads, so it must not depend on the current
    // folder: "../a" given in /work/b becomes /work/a.
    const std::string installFolder = std::filesystem::absolute(folder, ec).lexically_normal().string();
    std::string error;
    auto instrument = HostedInstrument::open(pluginPath, installFolder, error);
    if (!instrument) return fail(error);
    // A notice means the folder holds no sound library, so the run stops here with status 1 before
    // measuring anything.
    if (const std::string notice = instrument->libraryNotice(); !notice.empty()) return fail(notice);

    // A stream that was never opened drops what is written to it, which silences the progress
    // lines under --quiet. It is declared before the session so that it outlives it.
    std::ofstream nowhere;
    // The session refers to the instrument and the progress stream without owning them; both must
    // live until the last target is done. The cast gives both branches of the choice one type, so
    // a stream is picked, not copied.
    Session session{*instrument,
                    catalogueSets(installFolder),
                    listPrograms(*instrument, installFolder),
                    sources,
                    FluidReference(fluidsynth, soundFont),
                    demoPath,
                    quiet ? static_cast<std::ostream&>(nowhere) : std::cerr,
                    {}};
    std::cout << kProgram << " " << installFolder << "\n\n";
    std::vector<std::pair<std::string, std::string>> verdicts;
    // Targets run in the order of targets(), whatever order --only lists them in. They share one
    // session and therefore one instrument, so a target begins with whatever program the previous
    // one left selected.
    for (const Target& target : targets()) {
        if (!only.empty() && std::find(only.begin(), only.end(), target.name) == only.end()) continue;
        const Table table = target.measure(session);
        printTable(table, std::cout);
        // Shows a finished table at once, even through a pipe, while the next target is still
        // rendering.
        std::cout.flush();
        verdicts.emplace_back(target.name, verdict(table.pass));
    }
    // The verdicts are repeated on one line in the order measured, so a script can read the
    // outcome there; the exit status does not carry it.
    std::cout << "summary:";
    for (const auto& [name, v] : verdicts) std::cout << " " << name << " " << v << ";";
    std::cout << "\n";
    return 0;
}
