/*
 * Turns a SoundFont or an SFZ instrument into an ImportedSet, or lists what such a file holds. The
 * file's extension picks one of two paths, which both end in `buildSet`: each hands it a cleaned
 * name, a list of regions and a ClipProvider that delivers the audio of one region. SoundFont
 * audio comes out of the parsed font in memory, while SFZ samples are separate files, opened when
 * the provider is called for them. Failures return false with a text in `error`.
 */
#include "library/import/importer.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "library/import/sample_audio.h"
#include "library/import/set_writer.h"
#include "library/import/sf2_reader.h"
#include "library/import/sfz_reader.h"

namespace veltrane::import {

namespace {

namespace fs = std::filesystem;

// Far beyond any instrument file, and what a 32-bit sample chunk can address.
constexpr std::uintmax_t kLargestSource = std::uintmax_t{4} << 30;

// The size is checked before anything is loaded, so an oversized file costs no memory. The length
// read must then equal that size: a file that is cut short or grows in the meantime is refused,
// not imported in part.
bool readBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec || !fs::is_regular_file(path, ec)) {
        error = path + ": cannot read the file";
        return false;
    }
    if (size > kLargestSource) {
        error = path + ": " + std::to_string(size) + " bytes, more than an instrument file can be";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad() || bytes.size() != size) {
        error = path + ": cannot read the file";
        return false;
    }
    return true;
}

std::string lower(std::string text) {
    // The cast to unsigned char matters: plain char may be negative for bytes above 127, and
    // `tolower` is undefined for such values.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Only the last ending goes, so "Grand.Soft.sfz" gives "Grand.Soft".
std::string stem(const std::string& path) { return fs::path(path).stem().string(); }

// Bank 0, program 5 gives "000:005", a form `findPreset` accepts back, since its %d reads leading
// zeros as decimal.
std::string presetNumber(const Sf2Preset& p) {
    char text[16];
    std::snprintf(text, sizeof text, "%03d:%03d", p.bank, p.program);
    return text;
}

// The presets in bank and program order.
std::vector<std::size_t> presetOrder(const SoundFont& font) {
    // Sorts indices, not presets, so the results still index `font.presets`. The stable sort keeps
    // presets with equal bank and program in file order, so the first of them in the file is the
    // one `findPreset` returns.
    std::vector<std::size_t> order(font.presets.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::pair(font.presets[a].bank, font.presets[a].program) <
               std::pair(font.presets[b].bank, font.presets[b].program);
    });
    return order;
}

// Picks a preset by number or by name; an empty `wanted` takes the lowest bank and program.
// `index` is set only on success.
bool findPreset(const SoundFont& font, const std::string& wanted, std::size_t& index, std::string& error) {
    const std::vector<std::size_t> order = presetOrder(font);
    if (order.empty()) {
        error = "pdta phdr: the file holds no preset";
        return false;
    }
    if (wanted.empty()) {
        index = order.front();
        return true;
    }
    int bank = -1, program = -1;
    char tail = 0;
    // The %c catches trailing text. "0:5" converts two values and is a number; "0:5x" converts
    // three and "12 Strings" one, so both are looked up as names. A number that matches nothing
    // fails here and is not tried as a name.
    if (std::sscanf(wanted.c_str(), "%d:%d%c", &bank, &program, &tail) == 2) {
        for (const std::size_t i : order)
            if (font.presets[i].bank == bank && font.presets[i].program == program) {
                index = i;
                return true;
            }
        error = "no preset " + wanted + " (--list shows them)";
        return false;
    }
    // Case is ignored. When several presets share a name, the one with the lowest bank and program
    // wins.
    for (const std::size_t i : order)
        if (lower(font.presets[i].name) == lower(wanted)) {
            index = i;
            return true;
        }
    error = "no preset named '" + wanted + "' (--list shows them)";
    return false;
}

bool importSoundFont(const ImportRequest& request, ImportedSet& set, SkipReport& skipped, std::string& error) {
    std::vector<uint8_t> bytes;
    // `readBytes` has already put the path into its message, so this returns before the prefix is
    // added below.
    if (!readBytes(request.source, bytes, error)) return false;
    SoundFont font;
    std::size_t preset = 0;
    std::vector<SourceRegion> regions;
    // Each step needs the result of the one before, and the chain stops at the first failure,
    // whose text then gets the source path.
    if (!readSoundFont(bytes, font, error) || !findPreset(font, request.preset, preset, error) ||
        !presetRegions(font, preset, regions, skipped, error)) {
        error = request.source + ": " + error;
        return false;
    }
    // `clips` keeps a reference to `font`, which must therefore stay alive and in place until
    // `buildSet` is done.
    const ClipProvider clips = soundFontClips(font);
    for (const SourceRegion& r : regions) {
        const uint32_t rate = font.samples[static_cast<std::size_t>(r.sample)].rate;
        // Checked here because the SoundFont provider passes the rate on unexamined and cannot
        // report a fault. 400 and 384000 themselves are accepted.
        if (rate < 400 || rate > 384000) {
            error = request.source + ": " + r.where + ": sample rate " + std::to_string(rate) + " Hz";
            return false;
        }
    }
    const std::string name = cleanSetName(request.name.empty() ? font.presets[preset].name : request.name);
    if (!buildSet(name, regions, clips, set, error)) {
        error = request.source + ": " + error;
        return false;
    }
    return true;
}

// Reads the further files that `readSfz` asks for. The callback reports only success or failure,
// so the detailed message is dropped.
SfzFileLoader fileLoader() {
    return [](const std::string& path, std::string& text) {
        std::vector<uint8_t> bytes;
        std::string ignored;
        if (!readBytes(path, bytes, ignored)) return false;
        text.assign(bytes.begin(), bytes.end());
        return true;
    };
}

// The main file is read directly and not through the loader, which keeps its full error text.
bool readSfzFile(const std::string& path, SfzInstrument& sfz, SkipReport& skipped, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!readBytes(path, bytes, error)) return false;
    return readSfz(path, std::string(bytes.begin(), bytes.end()), fileLoader(), sfz, skipped, error);
}

bool importSfz(const ImportRequest& request, ImportedSet& set, SkipReport& skipped, std::string& error) {
    SfzInstrument sfz;
    if (!readSfzFile(request.source, sfz, skipped, error)) return false;
    const std::string folder = fs::path(request.source).parent_path().string();
    // Decoded files by sample index: regions that share an index decode their file once. The
    // provider below refers to this map and to other locals, so it is valid only until this
    // function returns.
    std::map<int, std::shared_ptr<Clip>> decoded;
    const ClipProvider clips = [&](SourceRegion& region, Clip& clip, std::string& fault) {
        auto& file = decoded[region.sample];
        // A relative sample path is taken from the folder of the SFZ file; an absolute one
        // replaces the folder, as the path operator does.
        const std::string path = (fs::path(folder) / sfz.samplePaths[static_cast<std::size_t>(region.sample)]).string();
        if (!file) {
            std::vector<uint8_t> bytes;
            if (!readBytes(path, bytes, fault)) {
                fault = region.where + ": sample " + path + " cannot be read";
                return false;
            }
            file = std::make_shared<Clip>();
            if (!decodeAudio(bytes, *file, fault)) {
                fault = path + ": " + fault + " (named at " + region.where + ")";
                return false;
            }
        }
        // The samples are interleaved: 88200 values in 2 channels are 44100 frames.
        const int64_t frames = static_cast<int64_t>(file->frames.size()) / file->channels;
        // A negative end means the end of the file. The end is exclusive: with 1000 frames, 1000
        // passes and 1001 fails. An empty range is refused too.
        const int64_t end = region.end < 0 ? frames : region.end;
        if (region.start >= end || end > frames) {
            fault = region.where + ": sample points " + std::to_string(region.start) + ".." + std::to_string(end) +
                    " lie outside " + path + " of " + std::to_string(frames) + " frames";
            return false;
        }
        // No loop opcodes: the file's own loop, if it has one.
        if (region.loopStart == -2 && file->loopEnd > file->loopStart && file->loopStart >= 0)
            region.loopMode = LoopMode::continuous;
        clip = cutClip(*file, region.start, end);
        // Loop points given by the region count from the start of the file, those of a clip from
        // its own first frame: start 1000 with a loop of 1500..3000 becomes 500..2000. Without
        // usable points in the region, the loop comes from the file, and the clip stays as
        // `cutClip` left it.
        if (region.loopMode != LoopMode::none && region.loopStart >= 0 && region.loopEnd > 0) {
            clip.loopStart = region.loopStart - region.start;
            clip.loopEnd = region.loopEnd - region.start;
        } else if (region.loopMode != LoopMode::none && (file->loopEnd <= file->loopStart || file->loopStart < 0)) {
            // Failing here keeps a region that asks for a loop from being imported without one.
            fault = region.where + ": a loop_mode that loops, but neither the region nor " + path + " has a loop";
            return false;
        }
        return true;
    };
    const std::string name = cleanSetName(request.name.empty() ? stem(request.source) : request.name);
    if (!buildSet(name, sfz.regions, clips, set, error)) {
        // Region faults name their file and line already; the others get the source.
        if (error.find(".sfz:") == std::string::npos && error.find(".SFZ:") == std::string::npos)
            error = request.source + ": " + error;
        return false;
    }
    return true;
}

}  // namespace

// `font` is captured by reference and must outlive the provider. `region.sample` must be a valid
// index; nothing is checked here, so the provider always returns true.
ClipProvider soundFontClips(const SoundFont& font) {
    return [&font](SourceRegion& region, Clip& clip, std::string&) {
        // Clears what an earlier region may have left in `clip`; otherwise a region without a loop
        // could keep old loop points.
        clip = Clip{};
        clip.rate = font.samples[static_cast<std::size_t>(region.sample)].rate;
        clip.deep = hasDeepSamples(font);
        clip.frames = soundFontFrames(font, region.start, region.end);
        if (region.loopMode != LoopMode::none) {
            clip.loopStart = region.loopStart - region.start;
            clip.loopEnd = region.loopEnd - region.start;
        }
        return true;
    };
}

// The case of the ending is ignored, so "A.SF2" is a SoundFont. `kind` stays unset when the result
// is false, so callers must test the result first.
bool sourceKindOf(const std::string& path, SourceKind& kind) {
    const std::string ending = lower(fs::path(path).extension().string());
    if (ending == ".sf2")
        kind = SourceKind::soundFont;
    else if (ending == ".sfz")
        kind = SourceKind::sfz;
    else
        return false;
    return true;
}

// Parses the source but decodes no sample audio. Earlier content of `lines` is dropped only once
// the ending is recognised.
bool listSource(const std::string& path, std::vector<std::string>& lines, std::string& error) {
    SourceKind kind;
    if (!sourceKindOf(path, kind)) {
        error = path + ": neither a .sf2 nor a .sfz file";
        return false;
    }
    lines.clear();
    if (kind == SourceKind::soundFont) {
        std::vector<uint8_t> bytes;
        if (!readBytes(path, bytes, error)) return false;
        SoundFont font;
        if (!readSoundFont(bytes, font, error)) {
            error = path + ": " + error;
            return false;
        }
        for (const std::size_t i : presetOrder(font)) {
            const Sf2Preset& p = font.presets[i];
            // A line reads like "000:005 Name (3 zones)"; its first part can be given as the
            // preset to import.
            lines.push_back(presetNumber(p) + " " + p.name + " (" + std::to_string(p.zones.size()) + " zones)");
        }
        return true;
    }
    // What the reader skipped is collected because the call needs a report, but the listing does
    // not show it.
    SfzInstrument sfz;
    SkipReport skipped;
    if (!readSfzFile(path, sfz, skipped, error)) return false;
    for (std::size_t g = 0; g < sfz.groups.size(); ++g)
        lines.push_back("group " + std::to_string(g + 1) + " at " + sfz.groups[g].where + ": " +
                        std::to_string(sfz.groups[g].regions) + " regions");
    for (std::size_t r = 0; r < sfz.regions.size(); ++r) {
        const SourceRegion& region = sfz.regions[r];
        lines.push_back("region at " + region.where + ": notes " + std::to_string(region.lowKey) + "-" +
                        std::to_string(region.highKey) + ", velocities " + std::to_string(region.lowVelocity) + "-" +
                        std::to_string(region.highVelocity) + ", " +
                        sfz.samplePaths[static_cast<std::size_t>(region.sample)]);
    }
    return true;
}

bool importSource(const ImportRequest& request, ImportedSet& set, SkipReport& skipped, std::string& error) {
    SourceKind kind;
    if (!sourceKindOf(request.source, kind)) {
        error = request.source + ": neither a .sf2 nor a .sfz file";
        return false;
    }
    // A preset given for an SFZ file is an error and not ignored, so the user learns that it has
    // no effect.
    if (kind == SourceKind::sfz && !request.preset.empty()) {
        error = request.source + ": --preset is for SoundFonts; an SFZ file is one instrument";
        return false;
    }
    return kind == SourceKind::soundFont ? importSoundFont(request, set, skipped, error)
                                         : importSfz(request, set, skipped, error);
}

}  // namespace veltrane::import
