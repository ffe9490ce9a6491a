#pragma once

// What kind of instrument a set or a program is, told from its name alone by a
// small table of words, so a measure can pick pianos, strings, brass, held
// sounds and pitched sounds from any installation folder.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace veltrane::measure {

enum class Kind { Unpitched, Pad, Piano, Plucked, Strings, Brass, Held, Decaying };

struct KindRule {
    const char* word;  // found anywhere in the name, without regard to case
    Kind kind;
};

// First matching row wins; the order settles names with two words (PianoPad
// is a pad, PizzicatoStrings is plucked, TineStrings is strings, SteelDrums
// is pitched).
std::span<const KindRule> kindRules();

// The kind of the first row whose word the name holds; nullopt when none does.
std::optional<Kind> kindOfName(std::string_view name);
// A set: its name's kind, else Decaying (a pitched note that fades).
Kind kindOfSet(std::string_view setName);
// A program: its own name's kind, else that of the set it plays.
Kind kindOfProgram(std::string_view programName, std::string_view setName);

const char* kindName(Kind kind);
bool isPitched(Kind kind);
// Sounds that hold their level while the key is held.
bool isSustained(Kind kind);

// The table as --help prints it.
std::string kindRulesText();

}  // namespace veltrane::measure
