/*
 * Writes a plain-text report on a hosted plug-in. printPluginInfo reads numeric fields straight
 * from the descriptor and gets the rest by querying the plug-in through HostedPlugin, one section
 * after another. The small helpers turn codes, flags, categories and answers into words, and text
 * the plug-in supplies goes through quoted() before it is printed. The host-call section comes
 * last, so its counts include calls the plug-in made while answering the earlier sections.
 */
#include "hosting/plugin_info.h"

#include <cstdio>
#include <cstring>
#include <iomanip>

namespace veltrane {

namespace {

struct FlagName {
    VstInt32 bit;
    const char* name;
};

// describeFlags prints names in table order, so entries must stay in ascending bit order to keep
// the order the header promises. A bit without an entry here shows up only in the hexadecimal
// value.
constexpr FlagName kFlagNames[] = {
    {effFlagsHasEditor, "HasEditor"},
    {effFlagsHasClip, "HasClip"},
    {effFlagsHasVu, "HasVu"},
    {effFlagsCanMono, "CanMono"},
    {effFlagsCanReplacing, "CanReplacing"},
    {effFlagsProgramChunks, "ProgramChunks"},
    {effFlagsIsSynth, "IsSynth"},
    {effFlagsNoSoundInStop, "NoSoundInStop"},
    {effFlagsExtIsAsync, "ExtIsAsync"},
    {effFlagsExtHasBuffer, "ExtHasBuffer"},
    {effFlagsCanDoubleReplacing, "CanDoubleReplacing"},
};

const char* categoryName(VstIntPtr category) {
    static const char* const names[] = {"Unknown",     "Effect",         "Synth",  "Analysis",
                                        "Mastering",   "Spacializer",    "RoomFx", "SurroundFx",
                                        "Restoration", "OfflineProcess", "Shell",  "Generator"};
    // The category comes from the plug-in and may be any number, so it is range-checked before it
    // indexes the table. The table needs an entry for each value below kPlugCategMaxCount.
    return category >= 0 && category < kPlugCategMaxCount ? names[category] : "?";
}

// The sign decides, not the exact value: 1 and 5 both read as "yes", -1 as "no", and 0 means the
// plug-in gave no opinion.
const char* answerName(VstIntPtr answer) { return answer > 0 ? "yes" : answer < 0 ? "no" : "don't know"; }

// Returns null for an opcode not listed, and printPluginInfo then prints the number instead. The
// names are string literals, so the pointer stays valid.
const char* hostOpcodeName(VstInt32 opcode) {
    switch (opcode) {
        case audioMasterAutomate: return "audioMasterAutomate";
        case audioMasterVersion: return "audioMasterVersion";
        case audioMasterCurrentId: return "audioMasterCurrentId";
        case audioMasterIdle: return "audioMasterIdle";
        case audioMasterWantMidi: return "audioMasterWantMidi";
        case audioMasterGetTime: return "audioMasterGetTime";
        case audioMasterProcessEvents: return "audioMasterProcessEvents";
        case audioMasterIOChanged: return "audioMasterIOChanged";
        case audioMasterSizeWindow: return "audioMasterSizeWindow";
        case audioMasterGetSampleRate: return "audioMasterGetSampleRate";
        case audioMasterGetBlockSize: return "audioMasterGetBlockSize";
        case audioMasterGetCurrentProcessLevel: return "audioMasterGetCurrentProcessLevel";
        case audioMasterGetAutomationState: return "audioMasterGetAutomationState";
        case audioMasterGetVendorString: return "audioMasterGetVendorString";
        case audioMasterGetProductString: return "audioMasterGetProductString";
        case audioMasterGetVendorVersion: return "audioMasterGetVendorVersion";
        case audioMasterCanDo: return "audioMasterCanDo";
        case audioMasterGetLanguage: return "audioMasterGetLanguage";
        case audioMasterGetDirectory: return "audioMasterGetDirectory";
        case audioMasterUpdateDisplay: return "audioMasterUpdateDisplay";
        case audioMasterBeginEdit: return "audioMasterBeginEdit";
        case audioMasterEndEdit: return "audioMasterEndEdit";
        default: return nullptr;
    }
}

// Keeps a line on one line whatever a plug-in puts in its texts.
std::string printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) out += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
    return out;
}

std::string quoted(const std::string& text) { return "\"" + printable(text) + "\""; }

}  // namespace

const std::vector<std::string>& commonPluginCapabilities() {
    // Built once, on the first call, so the returned reference stays valid for later callers.
    static const std::vector<std::string> list = {
        "receiveVstEvents",
        "receiveVstMidiEvent",
        "receiveVstMidiEvents",
        "receiveVstTimeInfo",
        "sendVstEvents",
        "sendVstMidiEvent",
        "offline",
        "midiProgramNames",
        "bypass",
    };
    return list;
}

std::string describeFlags(VstInt32 flags) {
    std::string out;
    for (const FlagName& f : kFlagNames) {
        // A flags value with only the effFlagsCanReplacing and effFlagsIsSynth bits set gives
        // "CanReplacing IsSynth"; zero gives an empty string.
        if (!(flags & f.bit)) continue;
        if (!out.empty()) out += ' ';
        out += f.name;
    }
    return out;
}

std::string fourCharText(VstInt32 code) {
    const auto u = static_cast<uint32_t>(code);
    std::string text;
    // Takes the highest byte first, so 0x56737450 reads "VstP".
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c = static_cast<char>((u >> shift) & 0xff);
        // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it
        // is unsigned they fail the second. One bad byte rejects the whole code rather than
        // returning part of it.
        if (c < 0x20 || c > 0x7e) return {};
        text += c;
    }
    return text;
}

void printPluginInfo(HostedPlugin& plugin, std::ostream& out) {
    const AEffect* e = plugin.effect();
    // Everything below reads through this pointer, so without a descriptor the report ends here
    // and no query is sent.
    if (!e) {
        out << "No plug-in instance.\n";
        return;
    }
    // Shows the text form when there is one and the number in either case: 0x56737450 prints as
    // 'VstP' (1450406992), while 1 prints as just (1).
    auto code = [](VstInt32 value) {
        const std::string text = fourCharText(value);
        return (text.empty() ? std::string() : "'" + text + "' ") + "(" + std::to_string(value) + ")";
    };
    char flagsHex[16];
    // Four digits is a minimum width. A value with high bits set prints up to eight, which still
    // fits the buffer with its prefix and terminator.
    std::snprintf(flagsHex, sizeof flagsHex, "0x%04x", static_cast<unsigned>(e->flags));

    out << "Plug-in: " << plugin.path() << "\n\n";
    out << "Descriptor\n";
    out << "  magic           " << code(e->magic) << "\n";
    out << "  unique ID       " << code(e->uniqueID) << "\n";
    out << "  version         " << e->version << "\n";
    out << "  programs        " << e->numPrograms << "\n";
    out << "  parameters      " << e->numParams << "\n";
    out << "  inputs          " << e->numInputs << "\n";
    out << "  outputs         " << e->numOutputs << "\n";
    out << "  initial delay   " << e->initialDelay << "\n";
    out << "  flags           " << flagsHex << " " << describeFlags(e->flags) << "\n\n";

    out << "Identity\n";
    out << "  effect name     " << quoted(plugin.effectName()) << "\n";
    out << "  vendor          " << quoted(plugin.vendorString()) << "\n";
    out << "  product         " << quoted(plugin.productString()) << "\n";
    out << "  vendor version  " << plugin.vendorVersion() << "\n";
    out << "  VST version     " << plugin.vstVersion() << "\n";
    const VstIntPtr category = plugin.plugCategory();
    out << "  category        " << category << " (" << categoryName(category) << ")\n\n";

    out << "Capabilities asked (effCanDo)\n";
    for (const std::string& capability : commonPluginCapabilities()) {
        const VstIntPtr answer = plugin.canDo(capability);
        // std::left and std::right persist on the stream while setw covers only the next item, so
        // the alignment is switched back for the number and for later rows.
        out << "  " << std::left << std::setw(22) << capability << std::right << std::setw(3) << answer << " ("
            << answerName(answer) << ")\n";
    }
    out << "\n";

    out << "Output pins\n";
    for (VstInt32 pin = 0; pin < e->numOutputs; ++pin) {
        // Zeroed for each pin, so a field the plug-in leaves unfilled prints as empty or 0 and not
        // as the previous pin's value.
        VstPinProperties props{};
        if (!plugin.outputProperties(pin, props)) {
            out << "  " << pin << "  (not described)\n";
            continue;
        }
        // A plug-in may fill the whole array without a terminator; quoted() takes this one as a C
        // string, so the last byte is forced to end it.
        props.label[sizeof props.label - 1] = '\0';
        // The short label is measured within its array instead, so a text that fills it completely
        // keeps its last character.
        const std::string shortLabel(props.shortLabel, strnlen(props.shortLabel, sizeof props.shortLabel));
        out << "  " << pin << "  " << quoted(props.label) << " short " << quoted(shortLabel) << " flags " << props.flags
            << "\n";
    }
    out << "\n";

    out << "Parameters (" << e->numParams << ")\n";
    for (VstInt32 i = 0; i < e->numParams; ++i) {
        // The widths count the added quotes and are minimums: a longer name pushes the row to the
        // right and is not cut.
        out << "  " << std::setw(3) << i << "  " << std::left << std::setw(16) << quoted(plugin.parameterName(i))
            << " label " << std::setw(14) << quoted(plugin.parameterLabel(i)) << std::right << " display "
            << quoted(plugin.parameterDisplay(i)) << "\n";
    }
    out << "\n";

    out << "Programs (" << e->numPrograms << ")\n";
    for (VstInt32 i = 0; i < e->numPrograms; ++i) {
        // Asking by index leaves the current program selected. An empty name prints as "",
        // distinct from a plug-in that gives no name at all.
        const auto name = plugin.programNameIndexed(i);
        out << "  " << std::setw(4) << i << "  " << (name ? quoted(*name) : std::string("(no name given)")) << "\n";
    }
    out << "\n";

    out << "Host calls made by the plug-in\n";
    // callbackCounts returns a map by value, so the loop walks a snapshot in ascending opcode
    // order.
    for (const auto& [opcode, count] : plugin.callbackCounts()) {
        const char* name = hostOpcodeName(opcode);
        const std::string label = name ? std::string(name) : "opcode " + std::to_string(opcode);
        out << "  " << label << "  x" << count << "\n";
    }
}

}  // namespace veltrane
