/*
 * Brings a plug-in to a requested starting state: an optional bank file, program, patch file and
 * list of named parameters, applied through the StateTarget interface. parseParameter turns
 * NAME=VALUE text into a name and a number, and applyPluginState later looks such names up in the
 * plug-in with findParameter. Chunk files are read whole and checked before the plug-in sees them.
 * Functions that can fail return false and leave a message for the user in error.
 */
#include "tools/common/instrument_state.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <fstream>
#include <stdexcept>

namespace veltrane {

namespace {

// Strips spaces and tabs only; a text of nothing else becomes empty. The lambda takes unsigned
// char because tolower is undefined for negative values.
std::string trimmedLower(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    std::string out = text.substr(first, last - first + 1);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Each check comes before setChunk, so a refused file leaves the plug-in as it was.
bool loadChunk(StateTarget& target, const std::string& path, bool preset, std::string& error) {
    // Far above any bank a VST 2 plug-in saves; a larger file is not one.
    constexpr std::size_t kLargestChunk = 64u << 20;
    std::vector<char> bytes;
    if (!readWholeFile(path, kLargestChunk, bytes, error)) return false;
    if (bytes.empty()) {
        error = "cannot load " + path + ": the file is empty";
        return false;
    }
    if (!target.takesChunks()) {
        error = "cannot load " + path + ": the plug-in does not take chunks";
        return false;
    }
    // The instrument's own chunk of this kind has the one size it takes: a file
    // of another size is damaged or of another kind, and its bytes would land
    // in the wrong places.
    const std::size_t taken = target.chunkSize(preset);
    // A size of 0 switches this check off, and a non-empty file of whatever length is then passed
    // on.
    if (taken > 0 && bytes.size() != taken) {
        error = "cannot load " + path + ": it holds " + std::to_string(bytes.size()) +
                " bytes, and the plug-in takes " + (preset ? "a patch" : "a bank") + " of " + std::to_string(taken) +
                " bytes only";
        return false;
    }
    target.setChunk(bytes, preset);
    return true;
}

}  // namespace

bool parseParameter(const std::string& text, std::pair<std::string, float>& out, std::string& error) {
    // Splits at the last equals sign, so a name may contain one itself: A=B=0.5 gives the name A=B
    // and the value 0.5. An equals sign in first place means an empty name and is refused.
    const auto equals = text.rfind('=');
    if (equals == std::string::npos || equals == 0) {
        error = "--param " + text + ": expected NAME=VALUE";
        return false;
    }
    const std::string value = text.substr(equals + 1);
    try {
        std::size_t used = 0;
        const float number = std::stof(value, &used);
        // stof stops at the first character it cannot use, so 0.5x converts with 3 of 4 characters
        // used and is refused here. It also accepts nan and inf, which isfinite rejects. The throw
        // joins stof's own failures in the one handler below.
        if (used != value.size() || !std::isfinite(number)) throw std::invalid_argument(value);
        out = {text.substr(0, equals), number};
        return true;
    } catch (const std::exception&) {
        error = "--param " + text + ": the value is not a number";
        return false;
    }
}

// An exact match wins, and the first one if names repeat. Only then are case and outer blanks
// ignored, so "level " finds Level.
std::optional<int> findParameter(StateTarget& target, const std::string& name) {
    const int count = target.parameterCount();
    for (int i = 0; i < count; ++i)
        if (target.parameterName(i) == name) return i;
    const std::string wanted = trimmedLower(name);
    std::optional<int> found;
    for (int i = 0; i < count; ++i) {
        if (trimmedLower(target.parameterName(i)) != wanted) continue;
        if (found) return std::nullopt;  // two names differ only in case: not a match
        found = i;
    }
    return found;
}

bool readWholeFile(const std::string& path, std::size_t limit, std::vector<char>& bytes, std::string& error) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    // Checked by itself because opening a folder for reading can succeed, and the failure would
    // then only show as a read error.
    if (S_ISDIR(info.st_mode)) {
        error = "cannot read " + path + ": it is a folder";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    // Read in pieces up to the limit rather than trusting a size the file reports.
    bytes.clear();
    char piece[65536];
    while (in) {
        in.read(piece, sizeof piece);
        // The last read usually falls short and sets the fail bit, yet its bytes count: 70000
        // bytes arrive as 65536 and then 4464.
        const auto got = static_cast<std::size_t>(in.gcount());
        // Tested before appending, so bytes never grows past the limit; a file of exactly that
        // size is accepted.
        if (bytes.size() + got > limit) {
            error = "cannot read " + path + ": larger than " + std::to_string(limit >> 20) + " MiB";
            return false;
        }
        bytes.insert(bytes.end(), piece, piece + got);
    }
    if (in.bad()) {
        error = "cannot read " + path + ": read error";
        return false;
    }
    return true;
}

// The order matters: a bank can replace the programs, so it goes first; the program is chosen
// before the patch, which is loaded as a preset; single parameters come last so that the chunks
// cannot overwrite them. The first failure stops the work, and steps already applied are not
// undone.
bool applyPluginState(StateTarget& target, const PluginState& state, std::string& error) {
    if (!state.bankFile.empty() && !loadChunk(target, state.bankFile, false, error)) return false;
    if (state.program) {
        const int count = target.programCount();
        if (*state.program < 0 || *state.program >= count) {
            error = "program " + std::to_string(*state.program) + " does not exist: the plug-in has " +
                    std::to_string(count) + (count == 1 ? " program" : " programs") +
                    (count > 0 ? " (0 to " + std::to_string(count - 1) + ")" : std::string());
            return false;
        }
        target.selectProgram(*state.program);
    }
    if (!state.patchFile.empty() && !loadChunk(target, state.patchFile, true, error)) return false;
    // Applied in list order, so when a name is given twice the later value stands.
    for (const auto& [name, value] : state.parameters) {
        const auto index = findParameter(target, name);
        if (!index) {
            error = "the plug-in has no parameter named \"" + name + "\" (" + state.parameterListHint + ")";
            return false;
        }
        target.setParameter(*index, value);
    }
    return true;
}

}  // namespace veltrane
