// veltrane-render: plays a Standard MIDI File through a VST 2 instrument and
// writes what it sounds like to an audio file.
#include <cmath>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "formats/vst2/vendor_requests.h"
#include "hosting/hosted_plugin.h"
#include "hosting/plugin_info.h"
#include "library/import/trial_library.h"
#include "tools/common/command_line.h"
#include "tools/render/audio_writer.h"
#include "tools/render/midi_file.h"
#include "tools/render/progress_bar.h"
#include "tools/render/renderer.h"

namespace {

using namespace veltrane;

constexpr const char* kProgram = "veltrane-render";
// Far above any real song; a larger file is not a MIDI file we should hold in memory.
constexpr size_t kLargestMidiFile = 32u << 20;

// Ctrl-C or a SIGTERM ends the render between two blocks with an error; the
// output, never given its name, goes with the process.
volatile std::sig_atomic_t stopRequested = 0;
// Sets a flag and does nothing else, as little more is allowed inside a signal handler; the
// renderer is given its address in run().
extern "C" void requestStop(int) { stopRequested = 1; }

// Returns the exit status for an error, so that callers can print and leave with `return
// fail(...)`.
int fail(const std::string& message) {
    std::cerr << kProgram << ": " << message << "\n";
    return 1;
}

// Our instrument tells when its installation folder holds no sound library (it
// then plays silence); other plug-ins answer 0.
void warnOfMissingLibrary(HostedPlugin& plugin) {
    std::vector<char> notice(kLibraryNoticeBytes, '\0');
    // The request's numbers mean something to our instrument alone, so other plug-ins are never
    // sent it.
    if (plugin.effect()->uniqueID != kUniqueId) return;
    if (plugin.dispatch(effVendorSpecific, kSnapshotVendorIndex, kLibraryNoticeVendorValue, notice.data()) != 1) return;
    // Ends the text inside the buffer even if the plug-in filled it to the last byte.
    notice.back() = '\0';
    std::cerr << kProgram << ": warning: " << notice.data() << "\n";
}

// Our instrument, found from this executable's own place in the build or
// install tree: bin/veltrane-render beside Veltrane/Veltrane.so.
std::string defaultPluginPath(const char* argv0) {
    // /proc/self/exe names the real executable even when it was started through PATH or a symbolic
    // link; argv0 is the fallback. For /opt/x/bin/veltrane-render the result is
    // /opt/x/Veltrane/Veltrane.so, with the ".." folded away. Whether that file exists is left for
    // the load to find out.
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) self = std::filesystem::absolute(argv0, ec);
    return (self.parent_path() / ".." / "Veltrane" / "Veltrane.so").lexically_normal().string();
}

std::string decibels(double level) {
    // Written as a negated test so that NaN is caught along with zero and negative levels, none of
    // which has a usable logarithm. A level of 0.5 gives 20 * log10(0.5), printed as "-6.0 dBFS".
    if (!(level > 0.0)) return "-inf dBFS";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dBFS", 20.0 * std::log10(level));
    return text;
}

// The initial values are the defaults the help shows. An empty string or an unset program means
// the option was not given; an empty pluginPath makes main() use the built-in path.
struct Options {
    std::string midiPath;
    std::string outPath;
    std::string pluginPath;
    std::string format = "24";
    float rate = 44100.0f;
    VstInt32 block = 512;
    double tail = 10.0;
    std::optional<VstInt32> program;
    std::string bank;
    std::string patch;
    std::vector<std::string> params;
    bool info = false;
    std::string snapshot;
    bool quiet = false;
    std::string sound;
    std::string preset;
};

// The command line lets just "16", "24" and "float" through, so the last branch stands for "24".
SampleFormat sampleFormat(const std::string& text) {
    return text == "16" ? SampleFormat::Pcm16 : text == "float" ? SampleFormat::Float : SampleFormat::Pcm24;
}

// Carries one command through to its exit status. Parameters, the MIDI file and the output's
// extension are checked before the plug-in loads, so a mistake there is told early. Then the
// plug-in is loaded, started and given its state, and the run ends in one of three ways: printed
// information, a panel picture or a rendered file. --info wins when --snapshot is given too.
int run(const Options& o, const std::string& pluginPath) {
    PluginState state;
    state.bankFile = o.bank;
    state.program = o.program;
    state.patchFile = o.patch;
    std::string error;
    for (const std::string& p : o.params) {
        std::pair<std::string, float> parsed;
        if (!parseParameter(p, parsed, error)) return fail(error);
        state.parameters.push_back(parsed);
    }

    const bool renderAudio = !o.info && o.snapshot.empty();
    MidiFile midi;
    if (renderAudio) {
        // Tested here and not by the option parser, because --info and --snapshot need neither
        // file.
        if (o.midiPath.empty()) return fail("no MIDI file given (see --help)");
        if (o.outPath.empty()) return fail("no output file given: use --out FILE (see --help)");
        std::vector<char> bytes;
        if (!readWholeFile(o.midiPath, kLargestMidiFile, bytes, error)) return fail(error);
        // The view borrows the bytes, which live to the end of this block; the parser wants them
        // unsigned.
        const std::span<const uint8_t> view(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        if (!parseMidiFile(view, midi, error)) return fail(o.midiPath + ": " + error);
        // Caught before the plug-in loads; the folder is checked when the file opens.
        if (!containerForPath(o.outPath))
            return fail("cannot tell the audio format of " + o.outPath +
                        " from its extension (use .wav, .flac or .ogg)");
    }

    // Alive until the render ends: the plug-in reads the instrument's samples from it.
    import::TrialLibrary trial;
    // Comes before the load so that the plug-in finds the temporary library when it starts. The
    // short circuit makes useForThisProcess() run only after create() succeeded. --preset without
    // --sound has no effect.
    if (!o.sound.empty() && (!trial.create({o.sound, o.preset, ""}, error) || !trial.useForThisProcess(error)))
        return fail(error);

    HostOptions hostOptions;
    hostOptions.sampleRate = o.rate;
    hostOptions.blockSize = o.block;
    auto plugin = HostedPlugin::load(pluginPath, hostOptions, &error);
    if (!plugin) return fail(error);
    plugin->start(o.rate, o.block);
    // Applied ahead of all three outcomes, so the information, the picture and the render each
    // show the chosen bank, program, patch and parameters.
    if (!applyPluginState(*plugin, state, error)) return fail(error);
    warnOfMissingLibrary(*plugin);

    if (o.info) {
        printPluginInfo(*plugin, std::cout);
        return 0;
    }
    if (!o.snapshot.empty()) {
        // Our instrument draws its panel offscreen on request; other plug-ins answer 0.
        std::string path = o.snapshot;
        if (plugin->dispatch(effVendorSpecific, kSnapshotVendorIndex, kSnapshotVendorValue, path.data()) != 1)
            return fail("the plug-in could not draw its panel into " + o.snapshot);
        if (!o.quiet) std::cout << "wrote " << o.snapshot << "\n";
        return 0;
    }

    // Opened only now because the channel count comes from the loaded plug-in. The file takes a
    // whole rate, so a fractional --rate is rounded here, while the plug-in and the renderer get
    // it as given.
    auto out = AudioFileWriter::open(o.outPath, plugin->effect()->numOutputs, static_cast<int>(std::lround(o.rate)),
                                     sampleFormat(o.format), error);
    if (!out) return fail(error);

    RenderSettings settings;
    settings.sampleRate = o.rate;
    settings.blockFrames = o.block;
    settings.tailSeconds = o.tail;
    settings.stopRequested = &stopRequested;
    // Installed just before the render. Until then the signals keep their earlier action, which by
    // default ends the process at once.
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    ProgressBar progress(!o.quiet);
    RenderResult result;
    // Returning early destroys the writer without a commit, so a failed or stopped render leaves
    // an existing target as it was.
    if (!renderPiece(*plugin, midi, settings, *out, progress, result, error)) return fail(error);
    if (!out->commit(error)) return fail(error);

    if (!o.quiet) {
        // RMS is taken over the samples of all channels together. For 441000 stereo frames that is
        // 882000 samples; a sum of squares of 8820 gives a mean of 0.01 and an RMS of 0.1, printed
        // as -20.0 dBFS. At 44100 Hz the length reads "10.000 s". The test for zero samples avoids
        // a division by zero and leads to "-inf dBFS".
        const double samples = static_cast<double>(result.frames) * result.channels;
        const double rms = samples > 0 ? std::sqrt(result.sumSquares / samples) : 0.0;
        std::error_code ec;
        const auto where = std::filesystem::absolute(o.outPath, ec);
        char length[32];
        std::snprintf(length, sizeof length, "%.3f s", static_cast<double>(result.frames) / o.rate);
        // If the absolute path cannot be worked out, the path is shown as the user typed it; the
        // file is already in place by then.
        std::cout << "wrote " << (ec ? o.outPath : where.lexically_normal().string()) << ": " << length << ", "
                  << result.channels << (result.channels == 1 ? " channel" : " channels") << " at "
                  << std::lround(o.rate) << " Hz, peak " << decibels(result.peak) << ", RMS " << decibels(rms) << "\n";
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    // Worked out before parsing because the help for --plugin shows it. It is kept apart from
    // o.pluginPath, which stays empty unless the user names a plug-in.
    const std::string builtIn = defaultPluginPath(argv[0]);
    CLI::App app{
        "Plays a Standard MIDI File (format 0 or 1) through a VST 2 instrument, block by block with\n"
        "processReplacing, and writes the sound to an audio file. Each MIDI event reaches the plug-in\n"
        "in the block it falls in, at its frame. After the last event a tail is rendered until the\n"
        "output falls silent or --tail runs out.",
        kProgram};
    app.add_option("midi-file", o.midiPath, "Standard MIDI File to play")->type_name("");
    app.add_option("-o,--out", o.outPath, "Audio file to write; .wav, .flac or .ogg chooses the format")
        ->type_name("FILE");
    app.add_option("--plugin", o.pluginPath, "VST 2 instrument to load (default: " + builtIn + ")")->type_name("PATH");
    app.add_option("--rate", o.rate, "Sample rate in Hz, 8000 to 384000")
        ->type_name("HZ")
        ->capture_default_str()
        ->check(CLI::Range(8000.0f, 384000.0f).description(""));
    app.add_option("--block", o.block, "Frames per processReplacing call, 1 to 65536")
        ->type_name("FRAMES")
        ->capture_default_str()
        ->check(CLI::Range(1, 65536).description(""));
    app.add_option("--format", o.format,
                   "Sample format of WAV and FLAC files: 16, 24 or float (not FLAC); OGG ignores it")
        ->type_name("16|24|float")
        ->capture_default_str()
        ->check(CLI::IsMember({"16", "24", "float"}).description(""));
    app.add_option("--program", o.program, "Program to select before playing (0 is the first)")->type_name("N");
    app.add_option("--bank", o.bank, "Bank file handed to the plug-in as its bank chunk (effSetChunk)")
        ->type_name("FILE");
    app.add_option("--patch", o.patch,
                   "Patch file handed to the plug-in as the selected program's chunk, after --bank and --program")
        ->type_name("FILE");
    // Each --param takes exactly one value, so a MIDI file named after it is not swallowed as a
    // second one. take_all keeps every repetition in the order given, where a later setting of the
    // same name follows an earlier one.
    app.add_option("--param", o.params,
                   "Set a parameter by its name to VALUE, the number setParameter takes; repeatable, applied last")
        ->type_name("NAME=VALUE")
        ->expected(1)
        ->allow_extra_args(false)
        ->take_all();
    app.add_option("--tail", o.tail,
                   "Longest tail after the last event, 0 to 3600 seconds; it ends sooner when the output falls "
                   "silent, and trailing silence is not written")
        ->type_name("SECONDS")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 3600.0).description(""));
    app.add_flag("--info", o.info,
                 "Print the plug-in's descriptor, parameters and programs (after --bank, --program, --patch and "
                 "--param) and exit");
    app.add_option("--snapshot", o.snapshot,
                   "Draw the plug-in's editor panel offscreen on the selected program and write it as a PNG, then exit")
        ->type_name("PNG");
    app.add_option("--sound", o.sound,
                   "Play this SoundFont 2 preset or SFZ instrument, imported into a temporary library with a "
                   "neutral program, instead of the installed sounds")
        ->type_name("SOURCE");
    app.add_option("--preset", o.preset, "With --sound: the SoundFont preset, BANK:PROGRAM or its name")
        ->type_name("PRESET");
    app.add_flag("-q,--quiet", o.quiet, "No progress bar and no summary line");
    app.footer(
        "On a terminal a progress bar is drawn on stderr. At the end one line on stdout tells where the\n"
        "file is, its length, and its peak and RMS levels.\n"
        "Exit status: 0 when the file was written (or --info printed), 1 on an error, 2 on a wrong\n"
        "command line.");

    // A returned status means the program is to end here with it; an empty result lets the run go
    // on.
    if (const auto status = veltrane::tools::parseCommandLine(app, argc, argv, kProgram)) return *status;

    // Exceptions that escape the run, such as a failed allocation, become one line on stderr and
    // status 1 like other errors.
    try {
        return run(o, o.pluginPath.empty() ? builtIn : o.pluginPath);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}
