/*
 * Turns the text of an SFZ instrument and its includes into a flat list of regions, sample paths
 * and groups. Each line passes through comment stripping, $NAME replacement and directives, then
 * is split into headers and opcodes stored per level. A region is built only when the next header
 * or the end of the input closes it, because its opcodes may span many lines and inherit from the
 * global, master and group levels. Malformed input stops the reading with its place; regions that
 * cannot be played go into the skip report, and reading goes on.
 */
#include "library/import/sfz_reader.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <set>

namespace veltrane::import {

namespace {

using Opcodes = std::map<std::string, std::string>;

// Keeps the slash so that a name can be appended directly: "kits/piano.sfz" gives "kits/". Only
// forward slashes are seen, so slashes() has to run first.
std::string folderPart(const std::string& path) {
    const std::size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string slashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Lines are split at \n alone, so the \r of a CRLF file is still at their end and has to go here.
std::string trim(const std::string& text) {
    const std::size_t a = text.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    return text.substr(a, text.find_last_not_of(" \t\r") - a + 1);
}

bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Opcodes whose values may hold blanks: they run to the next opcode or header.
bool takesBlanks(const std::string& name) { return name == "sample" || name == "default_path"; }

// The whole text must be one finite number: "12x", "inf" and empty text fail. from_chars takes no
// leading plus, so it is stepped over. value may have changed even when the result is false.
bool readNumber(const std::string& text, double& value) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') ++begin;
    const auto [stop, ec] = std::from_chars(begin, end, value);
    return ec == std::errc() && stop == end && std::isfinite(value);
}

// The opcodes a region is read from; everything else is reported.
const std::set<std::string>& playedOpcodes() {
    // finishRegion() looks up each merged opcode here. One that is newly read must be added too,
    // or it is reported as not played although it works.
    static const std::set<std::string> names = {
        "sample",    "default_path",    "lokey",       "hikey",      "key",        "lovel",
        "hivel",     "pitch_keycenter", "transpose",   "tune",       "volume",     "pan",
        "amplitude", "offset",          "end",         "loop_mode",  "loopmode",   "loop_start",
        "loopstart", "loop_end",        "loopend",     "trigger",    "seq_length", "seq_position",
        "lorand",    "hirand",          "sw_last",     "sw_default", "sw_lokey",   "sw_hikey",
        "sw_down",   "sw_up",           "sw_previous", "group",      "off_by"};
    return names;
}

// Defines, the current level and the open region carry on through an #include, so an included file
// can continue a group begun outside it. Nothing resets this state, so each run needs a new
// Parser, and the referenced objects must outlive it.
class Parser {
public:
    Parser(const SfzFileLoader& load, SfzInstrument& out, SkipReport& skipped, std::string& error)
        : load_(load), out_(out), skipped_(skipped), error_(error) {}

    bool run(const std::string& mainPath, const std::string& text) {
        root_ = folderPart(slashes(mainPath));
        std::vector<std::string> chain{mainPath};
        if (!file(mainPath, text, chain)) return false;
        // The last region has no header after it to close it.
        return finishRegion();
    }

private:
    bool fail(const std::string& file, std::size_t line, const std::string& what) {
        error_ = file + ":" + std::to_string(line) + ": " + what;
        return false;
    }

    // Reads one file and calls itself for each #include. chain lists the files now open, outermost
    // first. A block comment left open ends with its file, as the flag is local.
    bool file(const std::string& path, const std::string& text, std::vector<std::string>& chain) {
        bool inBlockComment = false;
        std::size_t lineNumber = 0;
        std::size_t at = 0;
        while (at <= text.size()) {
            const std::size_t stop = std::min(text.find('\n', at), text.size());
            std::string line = text.substr(at, stop - at);
            at = stop + 1;
            ++lineNumber;
            // Comments go first, so that one behind a #define does not become part of its value
            // and a directive inside a comment is not obeyed.
            line = stripComments(line, inBlockComment);
            // A #define's own name is not replaced, only its value.
            const std::string raw = trim(line);
            const bool defining = raw.rfind("#define", 0) == 0;
            line = defining ? raw : substitute(line);
            // Defines that name each other, and files included many times over,
            // grow without end; no real instrument comes near these limits.
            if (line.size() > kMaxSfzLineChars)
                return fail(
                    path, lineNumber,
                    "longer than " + std::to_string(kMaxSfzLineChars) + " characters once its $names are replaced");
            // The count runs over all files of the run, so repeated includes add up.
            if (++linesRead_ > kMaxSfzLines)
                return fail(path, lineNumber,
                            "more than " + std::to_string(kMaxSfzLines) + " lines with every #include");
            const std::string body = trim(line);
            if (body.rfind("#define", 0) == 0) {
                std::string rest = trim(body.substr(7));
                // For "#define $DIR Grand Piano/" the name is "$DIR", dollar sign included, and
                // the value is all the rest, inner blank too.
                const std::size_t gap = rest.find_first_of(" \t");
                if (rest.empty() || rest[0] != '$' || gap == std::string::npos)
                    return fail(path, lineNumber, "#define needs a $NAME and a value");
                // Expanded now with the defines known so far; changing one of them later does not
                // alter this value.
                const std::string value = substitute(trim(rest.substr(gap)));
                if (value.size() > kMaxSfzLineChars)
                    return fail(
                        path, lineNumber,
                        "longer than " + std::to_string(kMaxSfzLineChars) + " characters once its $names are replaced");
                defines_[rest.substr(0, gap)] = value;
                continue;
            }
            if (body.rfind("#include", 0) == 0) {
                const std::string rest = trim(body.substr(8));
                if (rest.size() < 2 || rest.front() != '"' || rest.find('"', 1) == std::string::npos)
                    return fail(path, lineNumber, "#include needs a file name in quotes");
                const std::string name = slashes(rest.substr(1, rest.find('"', 1) - 1));
                // Relative names start at the main file's folder, even when the #include stands in
                // a file from another folder.
                const std::string included = name.size() && name[0] == '/' ? name : root_ + name;
                // Compares with the files open right now, so including the same file twice in a
                // row is allowed, for instance with other defines in between.
                if (std::find(chain.begin(), chain.end(), included) != chain.end())
                    return fail(path, lineNumber, "#include \"" + name + "\" includes itself again (a cycle)");
                if (chain.size() >= static_cast<std::size_t>(kMaxIncludeDepth))
                    return fail(path, lineNumber, "#include nested deeper than " + std::to_string(kMaxIncludeDepth));
                std::string includedText;
                if (!load_(included, includedText))
                    return fail(path, lineNumber, "cannot read the #include'd file " + included);
                chain.push_back(included);
                if (!file(included, includedText, chain)) return false;
                chain.pop_back();
                continue;
            }
            if (!statements(path, lineNumber, line)) return false;
            if (at > text.size()) break;
        }
        return true;
    }

    static std::string stripComments(const std::string& line, bool& inBlock) {
        std::string out;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (inBlock) {
                if (line.compare(i, 2, "*/") == 0) {
                    inBlock = false;
                    ++i;
                }
                continue;
            }
            if (line.compare(i, 2, "//") == 0) break;
            if (line.compare(i, 2, "/*") == 0) {
                inBlock = true;
                ++i;
                continue;
            }
            out += line[i];
        }
        return out;
    }

    // $NAME of every #define, longest names first so $AB is not read as $A.
    std::string substitute(std::string line) const {
        if (line.find('$') == std::string::npos) return line;
        if (line.size() > kMaxSfzLineChars) return line;
        std::vector<const std::pair<const std::string, std::string>*> byLength;
        for (const auto& d : defines_) byLength.push_back(&d);
        std::sort(byLength.begin(), byLength.end(), [](auto* a, auto* b) { return a->first.size() > b->first.size(); });
        for (const auto* d : byLength) {
            // The search resumes behind the inserted value, so a value holding its own name does
            // not loop. Shorter names inside it are still replaced by later passes. Growth stops
            // once the line passes the limit, and the caller's length check then rejects it.
            for (std::size_t at = line.find(d->first); at != std::string::npos && line.size() <= kMaxSfzLineChars;
                 at = line.find(d->first, at + d->second.size()))
                line.replace(at, d->first.size(), d->second);
        }
        return line;
    }

    bool statements(const std::string& path, std::size_t lineNumber, const std::string& line) {
        std::size_t i = 0;
        while (i < line.size()) {
            if (std::isspace(static_cast<unsigned char>(line[i]))) {
                ++i;
                continue;
            }
            if (line[i] == '<') {
                const std::size_t close = line.find('>', i);
                if (close == std::string::npos) return fail(path, lineNumber, "header without its closing '>'");
                if (!header(path, lineNumber, line.substr(i + 1, close - i - 1))) return false;
                i = close + 1;
                continue;
            }
            std::size_t nameEnd = i;
            while (nameEnd < line.size() && isNameChar(line[nameEnd])) ++nameEnd;
            if (nameEnd == i || nameEnd >= line.size() || line[nameEnd] != '=')
                return fail(path, lineNumber, "expected an opcode name=value at '" + line.substr(i, 20) + "'");
            const std::string name = line.substr(i, nameEnd - i);
            std::size_t valueEnd = nameEnd + 1;
            if (takesBlanks(name)) {
                // Up to the next " name=" or header.
                std::size_t scan = valueEnd;
                // In "sample=Grand C4.wav lokey=60" the blank after Grand leads to "C4", which is
                // followed by a dot and not by "=", so it belongs to the value. The blank after
                // .wav leads to "lokey=", and the value ends there.
                while (scan < line.size()) {
                    if (line[scan] == '<') break;
                    if (std::isspace(static_cast<unsigned char>(line[scan]))) {
                        std::size_t k = scan;
                        while (k < line.size() && std::isspace(static_cast<unsigned char>(line[k]))) ++k;
                        std::size_t n = k;
                        while (n < line.size() && isNameChar(line[n])) ++n;
                        if ((n > k && n < line.size() && line[n] == '=') || (k < line.size() && line[k] == '<')) break;
                    }
                    ++scan;
                }
                valueEnd = scan;
            } else {
                // The first blank ends the value here, so a stray word behind it is taken for the
                // next opcode and fails for want of "=".
                while (valueEnd < line.size() && !std::isspace(static_cast<unsigned char>(line[valueEnd])) &&
                       line[valueEnd] != '<')
                    ++valueEnd;
            }
            if (!opcode(path, lineNumber, name, trim(line.substr(nameEnd + 1, valueEnd - nameEnd - 1)))) return false;
            i = valueEnd;
        }
        return true;
    }

    // A header clears the levels below its own: a new <group> keeps the global and master opcodes,
    // a new <global> drops the old ones of all three.
    bool header(const std::string& path, std::size_t lineNumber, const std::string& name) {
        // Has to come before the clearing, because the open region still inherits from those maps.
        if (!finishRegion()) return false;
        level_ = Level::other;
        if (name == "control") {
            level_ = Level::control;
        } else if (name == "global") {
            global_.clear();
            master_.clear();
            group_.clear();
            level_ = Level::global;
        } else if (name == "master") {
            master_.clear();
            group_.clear();
            level_ = Level::master;
        } else if (name == "group") {
            group_.clear();
            level_ = Level::group;
            out_.groups.push_back({path + ":" + std::to_string(lineNumber), 0});
            currentGroup_ = static_cast<int>(out_.groups.size()) - 1;
        } else if (name == "region") {
            level_ = Level::region;
            region_ = Opcodes{};
            // Errors found in finishRegion() name this header's line, even when the faulty opcode
            // stands elsewhere or is inherited.
            regionPlace_ = path + ":" + std::to_string(lineNumber);
            regionOpen_ = true;
        } else {
            skipped_.add("<" + name + "> headers and their opcodes (not played)");
        }
        return true;
    }

    // Stores the text unparsed, so a bad number comes to light only in finishRegion(). An opcode
    // repeated on one level keeps its last value.
    bool opcode(const std::string& path, std::size_t lineNumber, const std::string& name, const std::string& value) {
        switch (level_) {
            case Level::control:
                // Affects the regions built from here on. A region before <control> was closed by
                // that header and keeps the old path.
                if (name == "default_path")
                    defaultPath_ = slashes(value);
                else
                    skipped_.add("opcode " + name + " in <control> (not played)");
                return true;
            case Level::global: global_[name] = value; break;
            case Level::master: master_[name] = value; break;
            case Level::group: group_[name] = value; break;
            case Level::region: region_[name] = value; break;
            case Level::none: return fail(path, lineNumber, "opcode " + name + " before any header");
            // The header itself was reported, so its opcodes are dropped without further entries.
            case Level::other: return true;
        }
        return true;
    }

    // Reads a numeric opcode; false with the place when it is no number.
    bool number(const Opcodes& op, const char* name, double& value) {
        const auto it = op.find(name);
        // An absent opcode counts as success and leaves value alone, so callers set the default
        // beforehand.
        if (it == op.end()) return true;
        if (!readNumber(it->second, value)) {
            error_ = regionPlace_ + ": " + name + "=" + it->second + " is not a number";
            return false;
        }
        return true;
    }

    bool note(const Opcodes& op, const char* name, int& value) {
        const auto it = op.find(name);
        if (it == op.end()) return true;
        if (!sfzNoteNumber(it->second, value)) {
            error_ = regionPlace_ + ": " + name + "=" + it->second + " is not a note";
            return false;
        }
        return true;
    }

    // Merges the levels, decides whether the region can be played, converts its values and appends
    // it to out_. A skipped region also returns true; false stops the reading. The tests for
    // trigger, round robin and key switches come before the sound values are parsed, so a bad tune
    // in a release region is no error.
    bool finishRegion() {
        if (!regionOpen_) return true;
        regionOpen_ = false;
        Opcodes op = global_;
        // From outer to inner, each level overwriting the last: volume=-6 in <group> and volume=-3
        // in <region> give -3.
        for (const Opcodes* level : {&master_, &group_, &region_})
            for (const auto& [k, v] : *level) op[k] = v;

        // Inherited opcodes are in op by now, so an unknown one in <global> is added again for
        // each region.
        for (const auto& [name, value] : op)
            if (!playedOpcodes().count(name)) skipped_.add("opcode " + name + " (not played)");

        const auto text = [&](const char* name) {
            const auto it = op.find(name);
            return it == op.end() ? std::string() : it->second;
        };
        const std::string trigger = text("trigger");
        if (!trigger.empty() && trigger != "attack") {
            skipped_.add("regions with trigger=" + trigger + " (not played)");
            return true;
        }
        double seqPosition = 1, lorand = 0;
        // Of two regions with lorand=0 and lorand=0.5 the first is kept and the second skipped.
        // Absent opcodes count as first.
        if (!number(op, "seq_position", seqPosition) || !number(op, "lorand", lorand)) return false;
        if (seqPosition > 1 || lorand > 0) {
            skipped_.add("round-robin regions after the first (not played)");
            return true;
        }
        if (!text("sw_last").empty() || !text("sw_down").empty() || !text("sw_up").empty() ||
            !text("sw_previous").empty()) {
            // The defaults differ, and no note is -2, so sw_last without sw_default never matches.
            // sw_last=c1 with sw_default=24 does, as c1 is 0 + 12 * 2 = 24.
            int last = -1, fallback = -2;
            if (!note(op, "sw_last", last) || !note(op, "sw_default", fallback)) return false;
            if (last != fallback || !text("sw_down").empty() || !text("sw_up").empty() ||
                !text("sw_previous").empty()) {
                skipped_.add("regions of key switches other than the default (not played)");
                return true;
            }
        }
        const std::string sample = slashes(text("sample"));
        if (sample.empty()) {
            skipped_.add("regions without a sample (not played)");
            return true;
        }
        if (sample[0] == '*') {
            skipped_.add("regions of generated sounds such as " + sample + " (not played)");
            return true;
        }
        // Only kept regions count. Unlike the cases above, passing the limit fails the whole read.
        if (out_.regions.size() >= kMaxSfzRegions) {
            error_ = regionPlace_ + ": more than " + std::to_string(kMaxSfzRegions) + " regions";
            return false;
        }

        SourceRegion r;
        r.where = regionPlace_;
        int key = -1;
        if (!note(op, "key", key)) return false;
        // key sets range and root together. lokey, hikey and pitch_keycenter are read after it and
        // so win, wherever they stand in the text.
        if (key >= 0) r.lowKey = r.highKey = r.rootKey = key;
        if (!note(op, "lokey", r.lowKey) || !note(op, "hikey", r.highKey) || !note(op, "pitch_keycenter", r.rootKey))
            return false;
        double lovel = 1, hivel = 127, transpose = 0, tune = 0, volume = 0, pan = 0, amplitude = 100, offset = 0,
               end = -1, loopStart = -1, loopEnd = -1;
        // Both spellings of a loop opcode write the same variable; if both are present, the one
        // without the inner underscore wins.
        if (!number(op, "lovel", lovel) || !number(op, "hivel", hivel) || !number(op, "transpose", transpose) ||
            !number(op, "tune", tune) || !number(op, "volume", volume) || !number(op, "pan", pan) ||
            !number(op, "amplitude", amplitude) || !number(op, "offset", offset) || !number(op, "end", end) ||
            !number(op, "loop_start", loopStart) || !number(op, "loopstart", loopStart) ||
            !number(op, "loop_end", loopEnd) || !number(op, "loopend", loopEnd))
            return false;
        r.lowKey = std::clamp(r.lowKey, 0, 127);
        // No lower clamp here: hikey=-1 has to stay below lowKey so that the region is skipped.
        // Raised to 0, it could play on key 0.
        r.highKey = std::min(r.highKey, 127);
        if (r.highKey < r.lowKey || end == 0 || hivel < lovel) {
            skipped_.add("regions that no note plays (not played)");
            return true;
        }
        r.lowVelocity = static_cast<int>(std::clamp(lovel, 0.0, 127.0));
        r.highVelocity = static_cast<int>(std::clamp(hivel, 0.0, 127.0));
        r.rootKey = std::clamp(r.rootKey, 0, 127);
        r.tuneCents = std::clamp(100.0 * transpose + tune, -12800.0, 12800.0);
        // log10 of 0 would make the gain minus infinity.
        if (amplitude <= 0) {
            skipped_.add("regions at amplitude 0 (not played)");
            return true;
        }
        // amplitude is a percentage: 50 adds about -6 dB, and values above 100 count as 100, so it
        // can only lower the level.
        r.gainDb = std::clamp(volume, -144.0, 48.0) + 20.0 * std::log10(std::min(amplitude, 100.0) / 100.0);
        r.pan = std::clamp(pan, -100.0, 100.0) / 100.0;
        if (offset < 0 || end < -1 || loopStart < -1 || loopEnd < -1) {
            error_ = regionPlace_ + ": a negative sample point";
            return false;
        }
        constexpr double kFarthestPoint = 1e12;  // frames; beyond any sample file
        // Has to precede the casts below, since converting a double outside the int64_t range is
        // undefined.
        if (offset > kFarthestPoint || end > kFarthestPoint || loopStart > kFarthestPoint || loopEnd > kFarthestPoint) {
            error_ = regionPlace_ + ": a sample point beyond any sample";
            return false;
        }
        r.start = static_cast<int64_t>(offset);
        r.end = end < 0 ? -1 : static_cast<int64_t>(end) + 1;  // the opcode names the last frame played
        r.loopStart = static_cast<int64_t>(loopStart);
        // Made exclusive like end: loop_end=999 becomes 1000, while an unset -1 stays -1.
        r.loopEnd = loopEnd < 0 ? -1 : static_cast<int64_t>(loopEnd) + 1;

        const std::string mode = text("loop_mode").empty() ? text("loopmode") : text("loop_mode");
        if (mode.empty()) {
            // Unset: the sample file's own loop decides, as the builder finds it.
            r.loopMode = (loopStart >= 0 && loopEnd >= 0) ? LoopMode::continuous : LoopMode::none;
            // A single loop point is not enough for a loop; it is overwritten here as well.
            if (r.loopMode == LoopMode::none) r.loopStart = r.loopEnd = -2;  // -2: loop if the file has one
        } else if (mode == "no_loop" || mode == "one_shot") {
            r.loopMode = LoopMode::none;
            if (mode == "one_shot")
                skipped_.add("loop_mode=one_shot played as no_loop (the release still ends the note)");
        } else if (mode == "loop_continuous") {
            r.loopMode = LoopMode::continuous;
        } else if (mode == "loop_sustain") {
            r.loopMode = LoopMode::sustain;
        } else {
            error_ =
                regionPlace_ + ": loop_mode=" + mode + " is none of no_loop, one_shot, loop_continuous, loop_sustain";
            return false;
        }

        // Plain joining: "Samples/" and "a.wav" give "Samples/a.wav", and a missing slash is not
        // put in. root_ is not added.
        const std::string path = defaultPath_ + sample;
        const auto found = std::find(out_.samplePaths.begin(), out_.samplePaths.end(), path);
        // For a new path, found is the end, so the index equals the size, which is the slot
        // push_back fills. It must be taken first, because push_back invalidates found.
        r.sample = static_cast<int>(found - out_.samplePaths.begin());
        if (found == out_.samplePaths.end()) out_.samplePaths.push_back(path);
        out_.regions.push_back(r);
        // Stays in step with regions, one entry each; -1 stands for a region before any <group>.
        out_.regionGroup.push_back(currentGroup_);
        if (currentGroup_ >= 0) ++out_.groups[static_cast<std::size_t>(currentGroup_)].regions;
        return true;
    }

    enum class Level { none, control, global, master, group, region, other };

    const SfzFileLoader& load_;
    SfzInstrument& out_;
    SkipReport& skipped_;
    std::string& error_;
    std::string root_;
    std::string defaultPath_;
    std::map<std::string, std::string> defines_;
    Level level_ = Level::none;
    Opcodes global_, master_, group_, region_;
    bool regionOpen_ = false;
    std::string regionPlace_;
    int currentGroup_ = -1;
    std::size_t linesRead_ = 0;
};

}  // namespace

// Tries a plain number first, then a note name: "60" and "c4" both give 60, as c4 is 0 + 12 * (4 +
// 1). note is written only on success.
bool sfzNoteNumber(const std::string& text, int& note) {
    double number = 0;
    if (readNumber(text, number)) {
        if (number != std::floor(number) || number < -1 || number > 127) return false;
        note = static_cast<int>(number);
        return true;
    }
    if (text.empty()) return false;
    static constexpr int kSteps[7] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    if (letter < 'a' || letter > 'g') return false;
    int value = kSteps[letter - 'a'];
    std::size_t i = 1;
    // A b behind the letter is a flat: "bb3" is 11 - 1 + 12 * 4 = 58, while "b3" is 59.
    if (i < text.size() && (text[i] == '#' || text[i] == 'b')) value += text[i++] == '#' ? 1 : -1;
    const std::string octave = text.substr(i);
    double o = 0;
    if (!readNumber(octave, o) || o != std::floor(o) || o < -1 || o > 9) return false;
    value += 12 * (static_cast<int>(o) + 1);
    // g9 is 127 and passes, g#9 is 128 and fails. cb-1 comes to -1 and fails too, although the
    // plain number -1 is accepted above.
    if (value < 0 || value > 127) return false;
    note = value;
    return true;
}

bool readSfz(const std::string& mainPath, const std::string& text, const SfzFileLoader& load, SfzInstrument& out,
             SkipReport& skipped, std::string& error) {
    // out starts empty, while skipped keeps what it already holds. After a false result out may
    // contain the regions read before the fault.
    out = SfzInstrument{};
    Parser parser(load, out, skipped, error);
    return parser.run(mainPath, text);
}

}  // namespace veltrane::import
