/*
 * Runs a plug-in inside a real Ardour through its command-line Lua tool and collects what the host
 * did with it. Constructing the host writes Ardour's configuration and export files; a plug-in
 * then has to be scanned or linked in before a run can use it. A run writes the case as a Lua
 * table, starts one process to build the session and another to play it, and parses the marked
 * lines they print. The path of the saved session goes back to the caller, who can read parameter
 * values and the plug-in's state chunk out of it.
 */
#include "ardour_host.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "support/std_regex.h"
#include "test_render_support.h"

namespace veltrane::testing {
namespace {

namespace fs = std::filesystem;

// Debian's ardour package: the Lua session tool on PATH, the scanner with the
// libraries it links beside it.
constexpr const char* kLuaTool = "/usr/bin/ardour7-lua";
// Given to the scanner as LD_LIBRARY_PATH, since it is started directly and has to find Ardour's
// own libraries.
constexpr const char* kArdourLibraries = "/usr/lib/ardour7";
constexpr const char* kVstScanner = "/usr/lib/ardour7/ardour-vst-scanner";
const std::string kScript = VELTRANE_SOURCE_DIR "/tests/hosts/ardour/veltrane_session.lua";

// A plain float WAV without dither or normalising, so the export holds the
// plug-in's samples as the master bus passes them.
constexpr const char* kFormatId = "5b0e93c4-5d2e-4f0a-9c71-0d6a3e8b2f41";
// Appears in the preset file and again in each exporting case file. The two must agree, as the
// script gets only this id to name the preset.
constexpr const char* kPresetId = "c8f1a2d6-7e34-4b59-8a0c-6f2d9e1b3a75";

std::string formatFile() {
    return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<ExportFormatSpecification name="Veltrane test float" id=")") +
           kFormatId +
           R"(" with-cue="false" with-toc="false" with-mp4chaps="false" command="" analyse="false" soundcloud-upload="false">
  <Encoding id="F_WAV" type="T_Sndfile" extension="wav" name="WAV" has-sample-format="true" channel-limit="256"/>
  <SampleRate rate="1"/>
  <SRCQuality quality="SRC_SincBest"/>
  <EncodingOptions>
    <Option name="sample-format" value="SF_Float"/>
    <Option name="dithering" value="D_None"/>
    <Option name="tag-metadata" value="false"/>
    <Option name="tag-support" value="false"/>
    <Option name="broadcast-info" value="false"/>
  </EncodingOptions>
  <Processing>
    <Normalize enabled="false" loudness="no" dbfs="0" lufs="-23" dbtp="-1"/>
    <Silence>
      <Start><Trim enabled="false"/><Add enabled="false"><Duration format="Timecode" hours="0" minutes="0" seconds="0" frames="0"/></Add></Start>
      <End><Trim enabled="false"/><Add enabled="false"><Duration format="Timecode" hours="0" minutes="0" seconds="0" frames="0"/></Add></End>
    </Silence>
  </Processing>
</ExportFormatSpecification>
)";
}

// Refers to the format by its id, so both files must use kFormatId. Only the timespan field goes
// into the file name, which is why the WAV is later found by its extension and not by a fixed
// name.
std::string presetFile() {
    return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id=")") +
           kPresetId + R"(" name="Veltrane test float">
  <ExportFormat id=")" +
           kFormatId + R"("/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="label" enabled="0"/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="1"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
)";
}

std::string configFolder() {
    // An empty XDG_CONFIG_HOME counts as unset, as it would otherwise turn the paths built on it
    // into ones at the file system's root.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "/tmp") + "/.config";
}

// Quotes and backslashes are the only characters escaped, so the text must not hold line breaks,
// which a quoted Lua string cannot contain.
std::string luaString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string luaNumber(double value) {
    std::ostringstream out;
    // Nine significant digits are enough to bring any float back exactly: 0.1f is written as
    // 0.100000001 and reads back as the same float.
    out.precision(9);
    out << value;
    return out.str();
}

// Writes the case as a Lua chunk that returns one table. Optional entries are left out altogether,
// so the script reads nil for them. The commas after the last items are legal in Lua.
std::string caseFile(const ArdourCase& c, const std::string& dir, const std::string& out) {
    std::string t = "return {\n";
    t += "  dir = " + luaString(dir) + ", name = \"veltrane\",\n";
    t += "  rate = " + std::to_string(c.rate) + ", block = " + std::to_string(c.block) + ",\n";
    t += "  frames = " + std::to_string(c.frames) + ",\n";
    t += "  plugin_type = " + luaString(c.pluginType) + ", plugin_id = " + luaString(c.pluginId) + ",\n";
    if (!c.midiFile.empty()) t += "  midi = " + luaString(c.midiFile) + ",\n";
    if (c.exportAudio) t += "  out = " + luaString(out) + ", preset = " + luaString(kPresetId) + ",\n";
    t += "  params = {";
    for (const auto& [index, value] : c.params) t += "{" + std::to_string(index) + ", " + luaNumber(value) + "}, ";
    t += "},\n  lanes = {\n";
    for (const AutomationLane& lane : c.lanes) {
        t += "    {index = " + std::to_string(lane.index) + ", points = {";
        for (const auto& [frame, value] : lane.points)
            t += "{" + std::to_string(frame) + ", " + luaNumber(value) + "}, ";
        t += "}},\n";
    }
    t += "  },\n}\n";
    return t;
}

// The lines "veltrane: <tag> <index> <value>" into a map.
void readValues(const std::string& line, const std::string& tag, std::map<int, float>& into) {
    std::istringstream in(line);
    std::string prefix, word;
    int index = -1;
    float value = 0.0f;
    // A line with too few fields or a word other than the tag changes nothing. "veltrane: held 3
    // 0.5" with tag "held" sets entry 3 to 0.5, and a later line for the same index replaces it.
    if (in >> prefix >> word >> index >> value && word == tag) into[index] = value;
}

std::string firstWav(const std::string& folder) {
    // With the error code, a folder that does not exist gives an empty walk and so an empty path,
    // not an exception.
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec))
        if (e.path().extension() == ".wav") return e.path().string();
    return {};
}

}  // namespace

std::map<int, StoredControl> storedControls(const std::string& sessionFile) {
    const std::string text = readFile(sessionFile);
    // Ardour writes the attributes of a plug-in's Controllable in this order.
    static const std::regex control(
        R"re(<Controllable name="([^"]*)" id="[^"]*" flags="[^"]*" value="([^"]*)" parameter="(\d+)")re");
    std::map<int, StoredControl> out;
    // The matches point into the text, which therefore has to outlive the loop. Results are keyed
    // by parameter number, and if a number occurs twice the later one stays.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), control); it != std::sregex_iterator(); ++it)
        out[std::stoi((*it)[3])] = {(*it)[1], std::stof((*it)[2])};
    return out;
}

StoredChunk storedChunk(const std::string& sessionFile) {
    const std::string text = readFile(sessionFile);
    // Found by hand: std::regex recurses once a character and overflows the
    // stack on a chunk of a few hundred kilobytes.
    const std::string open = "<chunk program=\"";
    StoredChunk out;
    // The three searches can run before any check, because a search that starts at npos finds
    // nothing and gives npos again. A file without a complete chunk returns the empty result.
    const std::size_t at = text.find(open);
    const std::size_t body = text.find('>', at);
    const std::size_t end = text.find("</chunk>", body);
    if (at == std::string::npos || body == std::string::npos || end == std::string::npos) return out;
    // Reads the digits after the opening quote and stops at the closing one.
    out.program = std::atoi(text.c_str() + at + open.size());
    // Base64, four characters to three bytes.
    uint32_t bits = 0;
    int count = 0;
    for (char c : std::string_view(text).substr(body + 1, end - body - 1)) {
        int value = -1;
        if (c >= 'A' && c <= 'Z') value = c - 'A';
        if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
        if (c >= '0' && c <= '9') value = c - '0' + 52;
        if (c == '+') value = 62;
        if (c == '/') value = 63;
        // Skips line breaks and the padding sign, so neither adds bits.
        if (value < 0) continue;
        bits = (bits << 6) | static_cast<uint32_t>(value);
        count += 6;
        // A byte is ready once eight bits are waiting. For "TWFu", T is 19 and W is 22, which
        // makes 1238 in 12 bits; shifting out the 4 spare ones leaves 77, the letter M. Older bits
        // remain above, but the cast keeps the low eight. Fewer than eight bits left at the end
        // are padding and are dropped.
        if (count >= 8) {
            count -= 8;
            out.bytes.push_back(static_cast<unsigned char>(bits >> count));
        }
    }
    return out;
}

// An empty text means that both programs are there and can be executed; otherwise it says which
// one is lacking.
std::string ArdourHost::missing() {
    if (::access(kLuaTool, X_OK) != 0) return "ardour7-lua is not installed (Debian package ardour)";
    if (::access(kVstScanner, X_OK) != 0) return "Ardour's VST 2 scanner is not installed (Debian package ardour)";
    return {};
}

ArdourHost::ArdourHost() {
    // The environment is read at this moment, so XDG_CONFIG_HOME must be set before the host is
    // constructed if the files are to land anywhere but under HOME.
    const std::string ardour = configFolder() + "/ardour7";
    // The Dummy backend is hidden from a release build's list unless asked
    // for; only our folder is searched for VST 2 plug-ins.
    writeFile(ardour + "/config", R"(<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="plugin-path-lxvst" value=")" +
                                      vst_.path() + R"("/>
  </Config>
</Ardour>
)");
    writeFile(ardour + "/export/veltrane-test-float.format", formatFile());
    writeFile(ardour + "/export/veltrane-test-float.preset", presetFile());
}

// Returns the id the scanner found, or nothing with the reason in why_. The plug-in's path should
// be absolute, since a relative link target is resolved from the link's own folder. Scanning the
// same file name twice on one host fails at the link, which already exists.
std::optional<std::string> ArdourHost::scanVst(const std::string& plugin) {
    const fs::path link = fs::path(vst_.path()) / fs::path(plugin).filename();
    std::error_code ec;
    fs::create_symlink(plugin, link, ec);
    if (ec) {
        why_ = "cannot link " + plugin + ": " + ec.message();
        return std::nullopt;
    }
    // The library path is set through env so that it affects this one process. The exit code is
    // not looked at: a cache entry is what counts as success, and the scanner's output goes into
    // the reason if there is none.
    const test::ProgramRun scan = test::runProgram({"/usr/bin/env", std::string("LD_LIBRARY_PATH=") + kArdourLibraries,
                                                    "timeout", "60", kVstScanner, "-f", link.string()});
    // The cache file is named for a hash of the plug-in's path.
    static const std::regex info(R"re(<VST2Info id="(\d+)")re");
    for (const auto& e : fs::recursive_directory_iterator(cache_.path(), ec)) {
        if (e.path().extension() != ".v2i") continue;
        const std::string text = readFile(e.path().string());
        std::smatch m;
        // The cache may hold entries of plug-ins scanned earlier, so an entry counts only if it
        // names this link.
        if (text.find(link.string()) != std::string::npos && std::regex_search(text, m, info)) return m[1].str();
    }
    why_ = "the scanner left no cache entry for " + link.string() + " under " + cache_.path() + ":\n" + scan.out +
           scan.err;
    return std::nullopt;
}

void ArdourHost::addLv2Bundle(const std::string& bundle) {
    std::error_code ec;
    // The path must not end in a slash, as its filename would then be empty. The error is dropped,
    // so linking a bundle again leaves the first link in place.
    fs::create_symlink(bundle, fs::path(lv2_.path()) / fs::path(bundle).filename(), ec);
}

ArdourRun ArdourHost::run(const ArdourCase& c) {
    // The counter gives each run its own session, export folder and script, so results of earlier
    // runs on this host stay readable.
    const std::string tag = "case" + std::to_string(++runs_);
    const std::string dir = work_ / (tag + "-session");
    const std::string out = work_ / (tag + "-export");
    fs::create_directories(out);
    const std::string file = work_ / (tag + ".lua");
    writeFile(file, caseFile(c, dir, out));

    ArdourRun run;
    int done = 0;
    std::string printed;
    // The order matters: play opens the session that build has saved.
    for (const char* step : {"build", "play"}) {
        // Ardour 7.3 dies of a heap fault as an export ends in about one run
        // in twelve, with any plug-in (as often with the DPF and ACE
        // instruments), and in most runs when the Dummy backend runs at 50
        // times its speed, so a race of its own: a step that ends by a signal
        // starts again from its beginning, three times at most. A step that
        // ends with an error or with wrong results never does.
        test::ProgramRun lua;
        for (int attempt = 0; attempt < 4; ++attempt) {
            std::error_code ec;
            // Only build starts from an empty session folder. Clearing it for play would delete
            // the very session it needs.
            if (std::string(step) == "build") fs::remove_all(dir, ec);
            // Removes what an attempt that died may have left, so that a half-written WAV is not
            // taken for the export.
            for (const auto& e : fs::directory_iterator(out, ec)) fs::remove_all(e.path(), ec);
            lua = test::runProgram({"timeout", "300", kLuaTool, kScript, file, step});
            run.output += std::string("ardour7-lua ") + step + " (exit " + std::to_string(lua.exitCode) + "):\n" +
                          lua.out + lua.err;
            // -1 is what this loop takes for death by a signal. A step stopped by its time limit
            // ends with timeout's own code, 124, and is not repeated.
            if (lua.exitCode != -1) break;
            ++run.crashes;
            std::printf("ardour7-lua %s died of a signal; run again\n", step);
        }
        // A failed build skips play, and the count of finished steps stays below two.
        if (lua.exitCode != 0) break;
        // Only the output of a successful attempt is parsed, so values printed before a crash are
        // not mixed in. The run's output keeps the text of them all.
        printed += lua.out;
        ++done;
    }
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("veltrane: ", 0) != 0) continue;
        // The marker "veltrane: " is ten characters long, so what remains starts at the tag.
        std::istringstream in(line.substr(10));
        std::string word;
        in >> word;
        if (word == "block") in >> run.blockSize;
        if (word == "notes") in >> run.notes;
        if (word == "set") {
            int index = -1, ok = 0;
            // "set 4 0" records parameter 4 as refused, while "set 4 1" leaves no trace.
            if (in >> index >> ok && !ok) run.refused.push_back(index);
        }
        // Gets the whole line, since readValues reads past the marker itself.
        readValues(line, "held", run.held);
        readValues(line, "restored", run.restored);
    }
    run.finished = done == 2;
    // Follows from the directory and the name "veltrane" written into the case file, so the two
    // must change together. It is set even if the run failed, when the file may not exist.
    run.sessionFile = dir + "/veltrane.ardour";
    if (c.exportAudio) run.wavFile = firstWav(out);
    return run;
}

}  // namespace veltrane::testing
