// veltrane-make-library: writes the factory installation folder, its recorded
// instruments from the General MIDI SoundFont and the rest synthesised.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <set>
#include <thread>
#include <string>

#include "library/catalogue.h"
#include "library/factory_programs.h"
#include "library_writer.h"
#include "program_levels.h"

// The order of the steps is fixed: level staging plays the programs in the soundpack banks on the
// sets, so both must be on disk before it starts. A set list that cannot be parsed exits with 2, a
// step that fails with 1.
int main(int argc, char** argv) {
    using namespace veltrane::make_library;
    CLI::App app{
        "Writes Veltrane's factory installation folder: the catalogue sf.txt, every set definition with "
        "its .raw samples (soundpack sets in sp1, sp2, sp3) and MaxVoices.txt. Sets of recorded instruments "
        "are imported from the SoundFont, with its licence text and SoundFontSources.txt (set = "
        "bank:program, for veltrane-measure --sources); without it they are synthesised. Then every "
        "factory program is played on veltrane-measure's reference phrase and loud chord, and its volume "
        "set so that the phrase measures -21 LUFS, or less where the chord would peak above -1 dBFS."};
    WriteOptions options;
    // Both paths are set before their options are added, because capture_default_str copies the
    // value held at that moment into the help text.
    options.soundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    options.licence = "/usr/share/doc/fluid-soundfont-gm/copyright";
    std::string sets;
    app.add_option("OUTDIR", options.folder, "installation folder to write; created when missing")->required();
    app.add_option("--sets", sets, "write only these sets, as in 0,5,57-60; the catalogue still names all 121");
    app.add_option("--max-voices", options.maxVoices, "voice limit written to MaxVoices.txt")
        ->capture_default_str()
        ->check(CLI::Range(1, 256));
    app.add_option("--threads", options.threads, "threads that render samples and programs; 0: one per processor")
        ->capture_default_str();
    bool asVoiced = false;
    app.add_flag("--programs-as-voiced", asVoiced,
                 "keep the programs' volumes as the program table voices them, without playing them (faster)");
    app.add_option("--soundfont", options.soundFont,
                   "General MIDI SoundFont of the recorded sets; \"\" synthesises every set")
        ->capture_default_str();
    app.add_option("--licence", options.licence, "the SoundFont's copyright and licence text, copied beside it")
        ->capture_default_str();
    CLI11_PARSE(app, argc, argv);

    std::string error;
    // Counting the option as well as testing its text sends an explicit --sets "" to the parser.
    // Otherwise it would pass for an absent option, and an empty list means all 121 sets.
    if (!sets.empty() || app.count("--sets")) {
        if (!parseSetList(sets, options.sets, error)) {
            std::fprintf(stderr, "veltrane-make-library: %s\n", error.c_str());
            return 2;
        }
    }
    WriteReport report;
    // The result is kept rather than tested at once, so that a notice is printed even when the
    // write then turns out to have failed.
    const bool written = writeLibrary(options, report, error);
    if (!report.notice.empty()) std::fprintf(stderr, "veltrane-make-library: %s\n", report.notice.c_str());
    if (!written) {
        std::fprintf(stderr, "veltrane-make-library: %s\n", error.c_str());
        return 1;
    }
    if (!veltrane::writeFactorySoundpacks(options.folder)) {
        std::fprintf(stderr, "veltrane-make-library: cannot write the soundpack banks into %s\n",
                     options.folder.c_str());
        return 1;
    }
    // The programs' volumes, staged by what they sound like on the sets just written.
    std::set<int> staged(options.sets.begin(), options.sets.end());
    // The empty list must be spelled out here: stageProgramLevels keeps a program only if its set
    // is found in this one, so an empty set would stage nothing.
    if (staged.empty())
        for (int set = 0; set < veltrane::kSampleSetCount; ++set) staged.insert(set);
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1. The
    // calling thread works too: a count of 3 starts two more.
    const unsigned threads = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    LevelReport levels;
    // With --programs-as-voiced the && stops before the call, so the banks keep the volumes just
    // written and the counts in levels stay zero.
    if (!asVoiced && !stageProgramLevels(options.folder, staged, LevelAim{}, threads, levels, error)) {
        std::fprintf(stderr, "veltrane-make-library: %s\n", error.c_str());
        return 1;
    }
    // The counts come from writeLibrary alone and leave out the banks written after it. Megabytes
    // are decimal: 12,345,678 bytes print as 12.3 MB.
    std::printf("%zu files, %.1f MB in %s; %zu sets recorded", report.files, static_cast<double>(report.bytes) / 1e6,
                options.folder.c_str(), report.recorded);
    if (!asVoiced)
        std::printf("; %d programs staged in level (%d held lower by their peaks, %d by the volume's range)",
                    levels.staged, levels.peakLimited, levels.volumeLimited);
    std::printf("\n");
    return 0;
}
