/*
 * Parses the text that ties sets to SoundFont presets and answers lookups in the result.
 * parseSetSources takes the text line by line, stores each preset under a number or a name, and
 * stops at the first bad line. SetSources::find then reads both maps.
 */
#include "tools/measure/sources.h"

#include <charconv>
#include <cctype>

namespace veltrane::measure {
namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// from_chars must use up the whole trimmed text, so "12x", an empty text and an overflowing number
// all fail. `out` may be written even when the range check then fails.
bool wholeNumber(std::string_view s, int low, int high, int& out) {
    s = trimmed(s);
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size() && out >= low && out <= high;
}

}  // namespace

// An entry by number wins over one by name. The pointer leads into the map, so it lasts no longer
// than this object keeps the entry.
const SoundFontPreset* SetSources::find(int set, const std::string& name) const {
    if (const auto it = byNumber.find(set); it != byNumber.end()) return &it->second;
    if (const auto it = byName.find(name); it != byName.end()) return &it->second;
    return nullptr;
}

bool parseSetSources(std::string_view text, SetSources& out, std::string& error) {
    int lineNumber = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++lineNumber;
        if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        line = trimmed(line);
        if (line.empty()) continue;
        const std::size_t equals = line.find('=');
        // The colon is sought from the equals sign on, so a set's name may itself hold a colon.
        const std::size_t colon = line.find(':', equals == std::string_view::npos ? 0 : equals);
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        if (equals == std::string_view::npos || colon == std::string_view::npos) {
            error = where + "expected SET = BANK:PROGRAM";
            return false;
        }
        const std::string_view set = trimmed(line.substr(0, equals));
        SoundFontPreset preset;
        if (set.empty() || !wholeNumber(line.substr(equals + 1, colon - equals - 1), 0, 16383, preset.bank) ||
            !wholeNumber(line.substr(colon + 1), 0, 127, preset.program)) {
            error = where + "expected SET = BANK:PROGRAM with a bank of 0..16383 and a program of 0..127";
            return false;
        }
        // A left side that reads as 0..120 is a number, anything else a name: "121 = 0:5" is
        // stored under the name "121". A repeated set overwrites its earlier entry.
        int number = 0;
        if (wholeNumber(set, 0, 120, number))
            out.byNumber[number] = preset;
        else
            out.byName[std::string(set)] = preset;
    }
    return true;
}

}  // namespace veltrane::measure
