/*
 * Puts the effect chain table into words for the manual and groups neighbouring types that read
 * the same. The wording is built from the inside out: fixed knob values, then a block, then the
 * whole chain. Grouping compares the finished text, so any change of wording that separates or
 * merges two builds also changes the groups.
 */
#include "tools/manual_tables/effect_groups.h"

#include <cctype>
#include <cstdio>
#include <optional>

namespace veltrane::manual {

namespace {

// The values a block takes in place of the knobs: "(FEEDBACK fixed at 0.75)",
// "(BASE, DEPTH and MIX fixed at 0, 1 and 1)".
std::string takenValues(const TakenValues& t) {
    std::vector<std::string> knobs, values;
    auto add = [&](const char* knob, const std::optional<float>& v) {
        // A knob without a fixed value is left out of both lists, which keeps names and values
        // paired by position.
        if (!v) return;
        char text[32];
        std::snprintf(text, sizeof text, "%g", static_cast<double>(*v));
        knobs.push_back(knob);
        values.push_back(text);
    };
    add("BASE", t.base);
    add("DEPTH", t.depth);
    add("FEEDBACK", t.feed);
    add("MIX", t.mix);
    auto join = [](const std::vector<std::string>& v) {
        std::string s;
        // The separator goes before each item: none before the first, "and" before the last,
        // commas between. One item stands alone, and two are joined by "and" only.
        for (std::size_t i = 0; i < v.size(); ++i) s += (i == 0 ? "" : i + 1 == v.size() ? " and " : ", ") + v[i];
        return s;
    };
    if (knobs.empty()) return "";
    return "(" + join(knobs) + " fixed at " + join(values) + ")";
}

// Without the kind, each filter bank gets the same words, so chains that differ only in that kind
// compare equal in effectGroups(). An empty block returns nothing, not even its fixed values.
std::string blockWords(const BlockRun& run, bool withKind) {
    std::string s;
    switch (run.block) {
        case EffectBlock::None: return "";
        case EffectBlock::Resonator: s = "resonator"; break;
        case EffectBlock::Flanger: s = "flanger"; break;
        case EffectBlock::FilterBank:
            s = "filter bank";
            s += withKind ? std::string(" ") + bankKindName(run.bankKind) : std::string(" of the named kind");
            break;
        case EffectBlock::Reverb: s = "reverb"; break;
        case EffectBlock::SubOscillator: s = "sub octave, its level set by MIX and swept by DEPTH"; break;
        case EffectBlock::SubOscillatorFixed: s = "sub octave at half level"; break;
        case EffectBlock::AmplitudeMod: s = "amplitude modulation"; break;
        case EffectBlock::PitchShifter: s = "pitch shifter"; break;
    }
    const std::string taken = takenValues(run.taken);
    if (!taken.empty()) s += " " + taken;
    return s;
}

// Lists the parts in a fixed order: voice distortion, the serial blocks, then the cross-fade.
// Empty serial slots are skipped, so where they lie does not affect the text.
std::string chainWords(const EffectChain& chain, bool withKind) {
    std::vector<std::string> parts;
    if (chain.distortion == VoiceDistortion::Plain) parts.push_back("distortion in the voices");
    if (chain.distortion == VoiceDistortion::Modulated)
        parts.push_back("distortion in the voices, swept by the modulator");
    for (const BlockRun& run : chain.serial)
        if (run.block != EffectBlock::None) parts.push_back(blockWords(run, withKind));
    if (chain.hasCrossFade())
        parts.push_back("cross-fade between " + blockWords(chain.crossX, withKind) + " (at 0) and " +
                        blockWords(chain.crossY, withKind) + " (at 1)");
    std::string s;
    for (const std::string& p : parts) s += (s.empty() ? "" : ", then ") + p;
    // Blocks are worded in lower case because they can land mid-sentence; only the finished chain
    // gets a capital. The inner cast is needed because std::toupper is undefined for negative char
    // values.
    if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    return s;
}

bool usesBank(const EffectChain& chain) {
    auto bank = [](const BlockRun& r) { return r.block == EffectBlock::FilterBank; };
    for (const BlockRun& r : chain.serial)
        if (bank(r)) return true;
    return bank(chain.crossX) || bank(chain.crossY);
}

}  // namespace

const char* bankKindName(int kind) {
    static const char* const names[kFilterBankKindCount] = {"A1", "A2", "A3", "A4", "BP1", "BP2", "B1", "B2"};
    // An index out of range gives an empty string, never null, so the result can be appended
    // directly.
    return kind >= 0 && kind < kFilterBankKindCount ? names[kind] : "";
}

std::string describeChain(const EffectChain& chain) { return chainWords(chain, true); }

std::string effectNameWithoutNumber(int t) {
    // t is not checked and must be below kEffectTypeCount. Everything up to the first dot goes,
    // then the spaces after it; a name without a dot loses only leading spaces.
    const std::string name = kEffectChains[t].name;
    const std::size_t dot = name.find('.');
    std::size_t start = dot == std::string::npos ? 0 : dot + 1;
    while (start < name.size() && name[start] == ' ') ++start;
    return name.substr(start);
}

std::vector<EffectGroup> effectGroups() {
    std::vector<EffectGroup> groups;
    for (int t = 0; t < kEffectTypeCount; ++t) {
        const EffectChain& chain = kEffectChains[t];
        const std::string title = chainWords(chain, false);
        // Only the latest group is compared, so a build that returns after a different one opens a
        // second group with the same title. This keeps the indices in each group consecutive.
        if (groups.empty() || groups.back().title != title) groups.push_back({title, {}, false});
        groups.back().types.push_back(t);
        groups.back().bankKindVaries = groups.back().bankKindVaries || usesBank(chain);
    }
    return groups;
}

}  // namespace veltrane::manual
