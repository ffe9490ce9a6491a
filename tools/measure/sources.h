#pragma once

// Which SoundFont preset each imported set came from, read from a small text
// file: one "SET = BANK:PROGRAM" per line, SET a set's name or its number
// (0..120), "#" starting a comment. Sets the file does not name count as
// synthesised.

#include <map>
#include <string>
#include <string_view>

namespace veltrane::measure {

struct SoundFontPreset {
    int bank = 0;     // 0..16383
    int program = 0;  // 0..127
};

struct SetSources {
    std::map<std::string, SoundFontPreset> byName;
    std::map<int, SoundFontPreset> byNumber;

    const SoundFontPreset* find(int set, const std::string& name) const;
    bool empty() const { return byName.empty() && byNumber.empty(); }
};

// False with one line in `error`, naming the line, for anything else.
bool parseSetSources(std::string_view text, SetSources& out, std::string& error);

}  // namespace veltrane::measure
