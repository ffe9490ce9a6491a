/*
 * Sorts instrument names into kinds by searching one ordered table of words. kindOfName() does the
 * matching, kindOfSet() and kindOfProgram() add the fallbacks for names that match nothing, and
 * kindRulesText() prints the same table, so the help follows any change to it.
 */
#include "tools/measure/kinds.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace veltrane::measure {
namespace {

// Moving a row can change results. "BassClarinet" is held because Clarinet stands above Bass, and
// "SteelGuitar" is decaying because Steel stands above Guitar. Words match inside longer ones too:
// "Harpsichord" is plucked through Harp.
constexpr KindRule kRules[] = {
    {"Kit", Kind::Unpitched},     {"Percussion", Kind::Unpitched},
    {"Pad", Kind::Pad},           {"Drone", Kind::Pad},
    {"Drift", Kind::Pad},         {"Steel", Kind::Decaying},
    {"Pizzicato", Kind::Plucked}, {"Piano", Kind::Piano},
    {"Grand", Kind::Piano},       {"Tonk", Kind::Piano},
    {"String", Kind::Strings},    {"Violin", Kind::Strings},
    {"Cello", Kind::Strings},     {"Orchestra", Kind::Strings},
    {"Tines", Kind::Piano},       {"Brass", Kind::Brass},
    {"Trumpet", Kind::Brass},     {"Horn", Kind::Brass},
    {"Fanfare", Kind::Brass},     {"Organ", Kind::Held},
    {"Drawbar", Kind::Held},      {"Pipes", Kind::Held},
    {"Choir", Kind::Held},        {"Aahs", Kind::Held},
    {"Oohs", Kind::Held},         {"Vox", Kind::Held},
    {"Flute", Kind::Held},        {"Clarinet", Kind::Held},
    {"Oboe", Kind::Held},         {"Woodwind", Kind::Held},
    {"Lead", Kind::Held},         {"Saw", Kind::Held},
    {"Stack", Kind::Held},        {"Harmonica", Kind::Held},
    {"Guitar", Kind::Plucked},    {"Harp", Kind::Plucked},
    {"Pluck", Kind::Plucked},     {"Koto", Kind::Plucked},
    {"Sitar", Kind::Plucked},     {"Bass", Kind::Plucked},
};

bool contains(std::string_view name, std::string_view word) {
    return std::search(name.begin(), name.end(), word.begin(), word.end(), [](char a, char b) {
               // tolower() is undefined for negative values other than EOF, and a plain char may
               // be negative for non-ASCII bytes, hence the casts.
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           }) != name.end();
}

}  // namespace

std::span<const KindRule> kindRules() { return kRules; }

std::optional<Kind> kindOfName(std::string_view name) {
    for (const KindRule& rule : kRules)
        if (contains(name, rule.word)) return rule.kind;
    return std::nullopt;
}

Kind kindOfSet(std::string_view setName) { return kindOfName(setName).value_or(Kind::Decaying); }

// "Warm Pad" on a set called "Piano" is a pad. "Sunrise" matches no row, so on a set called
// "Violins" it becomes strings, and on a set that matches nothing either, decaying.
Kind kindOfProgram(std::string_view programName, std::string_view setName) {
    return kindOfName(programName).value_or(kindOfSet(setName));
}

const char* kindName(Kind kind) {
    // Without a default case a compiler can warn when a new kind has no name here.
    switch (kind) {
        case Kind::Unpitched: return "unpitched";
        case Kind::Pad: return "pad";
        case Kind::Piano: return "piano";
        case Kind::Plucked: return "plucked";
        case Kind::Strings: return "strings";
        case Kind::Brass: return "brass";
        case Kind::Held: return "held";
        case Kind::Decaying: return "decaying";
    }
    return "?";
}

bool isPitched(Kind kind) { return kind != Kind::Unpitched; }

bool isSustained(Kind kind) {
    return kind == Kind::Pad || kind == Kind::Strings || kind == Kind::Brass || kind == Kind::Held;
}

std::string kindRulesText() {
    // The rows in their order, neighbours of one kind on one line.
    std::string text;
    // A row is compared with both neighbours, so the first output line is "  Kit, Percussion ->
    // unpitched". Steel is first and last of its run and gets a line alone. Piano rows occur in
    // two separate runs and give two lines, which keeps the matching order visible.
    for (std::size_t i = 0; i < std::size(kRules); ++i) {
        const bool first = i == 0 || kRules[i - 1].kind != kRules[i].kind;
        const bool last = i + 1 == std::size(kRules) || kRules[i + 1].kind != kRules[i].kind;
        text += first ? "  " : ", ";
        text += kRules[i].word;
        if (last) text += std::string(" -> ") + kindName(kRules[i].kind) + "\n";
    }
    return text;
}

}  // namespace veltrane::measure
