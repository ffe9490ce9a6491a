/*
 * Builds the three Turtle texts of the LV2 bundle as strings, piece by piece, and leaves the
 * writing of files to the caller. Small helpers turn names, numbers and URIs into Turtle tokens;
 * controlPort joins them into one port description, and pluginText strings those together ahead of
 * the event, notify and audio ports. The manifest and the presets text name a program through the
 * same presetUri, so the two agree. Nothing is kept between calls: the output depends on the
 * constant tables and, for pluginText, on the set names passed in.
 */
#include "bundle_text.h"

#include <cstdio>
#include <string_view>

#include "engine/effect_chains.h"
#include "engine/modulation.h"
#include "formats/lv2/lv2_ports.h"
#include "library/program_record.h"
#include "plugin/host_parameters.h"
#include "plugin/parameter_table.h"
#include "plugin/synth_plugin.h"

namespace veltrane::lv2_bundle {

namespace {

using namespace veltrane::lv2;

// Prefixes hold only within the Turtle file that declares them, so each of the three texts starts
// with this whole block, whether or not it uses every name.
constexpr const char* kPrefixes =
    "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix rsz: <http://lv2plug.in/ns/ext/resize-port#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
    "@prefix work: <http://lv2plug.in/ns/ext/worker#> .\n"
    "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n\n";

std::string uri(std::string_view text) { return "<" + std::string(text) + ">"; }

// Escapes the two characters that would end or distort a Turtle string: a"b becomes "a\"b". Line
// breaks pass through unescaped, and a string in single double-quotes may not contain one, so the
// text must be one line.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// A port symbol is a C identifier: the name with every other character as "_".
std::string symbolOf(std::string_view name) {
    std::string out;
    for (const char c : name) {
        // Plain ranges keep the result independent of the locale. "Level 2" becomes "Level_2";
        // since LV2 wants each symbol once per plug-in, parameter names must still differ after
        // this replacement.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        out += plain ? c : '_';
    }
    return out;
}

// Up to six significant digits: 0.5 gives "0.5", while 0 first gives "0" and then "0.0". A text
// with an exponent is left alone, being a Turtle double already.
std::string number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", static_cast<double>(value));
    std::string out = text;
    // A Turtle decimal needs its point; an integer literal would be read as xsd:integer.
    if (out.find_first_of(".e") == std::string::npos) out += ".0";
    return out;
}

// Decides both the default and the toggled property in controlPort. Parameters from
// kProgramParamCount on all count as buttons, so one added there becomes a button without a change
// here.
bool isButton(int index) {
    return index == kChangeName || (index >= kOpenPatch && index <= kManual) || index == kLearn || index == kUpdate ||
           index >= kProgramParamCount;
}

// What a choice's positions are called, as the instrument's display shows them.
std::string choiceLabel(int index, int position, const std::vector<std::string>& setNames) {
    switch (index) {
        case kMultisample:
            // A set without a name, or beyond the end of the list, is labelled with its number, so
            // that a scale point never has an empty label.
            if (static_cast<std::size_t>(position) < setNames.size() &&
                !setNames[static_cast<std::size_t>(position)].empty())
                return setNames[static_cast<std::size_t>(position)];
            return std::to_string(position);
        // This table and the shape names are indexed without a check; controlPort keeps the
        // position within 0 to highestChoice(index).
        case kEffType: return kEffectChains[static_cast<std::size_t>(position)].name;
        case kEffShape: return kEffectShapeNames[position];
        default: return std::to_string(position);
    }
}

// Returns one bracketed port description without a separator, which the caller adds. The port
// index is the parameter index itself, so reordering the parameter table renumbers the ports.
std::string controlPort(int index, const std::vector<std::string>& setNames) {
    const ParameterInfo& info = kParameterTable[static_cast<std::size_t>(index)];
    const int highest = highestChoice(index);
    std::string out = "[\n        a lv2:InputPort, lv2:ControlPort ;\n";
    out += "        lv2:index " + std::to_string(index) + " ;\n";
    out += "        lv2:symbol " + quoted(symbolOf(info.name)) + " ;\n";
    out += "        lv2:name " + quoted(info.name) + " ;\n";
    // Only a choice has a highest position above 0. It is described in whole numbers with one
    // label per position: a highest of 2 gives the three scale points 0, 1 and 2.
    if (highest > 0) {
        out += "        lv2:default 0 ;\n        lv2:minimum 0 ;\n";
        out += "        lv2:maximum " + std::to_string(highest) + " ;\n";
        out += "        lv2:portProperty lv2:integer, lv2:enumeration ;\n";
        out += "        lv2:scalePoint";
        for (int position = 0; position <= highest; ++position) {
            out += position == 0 ? " " : " ,\n            ";
            out += "[ rdfs:label " + quoted(choiceLabel(index, position, setNames)) + " ; rdf:value " +
                   std::to_string(position) + " ]";
        }
        out += "\n    ]";
        return out;
    }
    // Buttons press above 0.5; the sound parameters start from the middle of 0..1.
    const float fallback = isButton(index) ? 0.0f : 0.5f;
    out += "        lv2:default " + number(fallback) + " ;\n";
    out += "        lv2:minimum 0.0 ;\n        lv2:maximum 1.0";
    if (isButton(index)) out += " ;\n        lv2:portProperty lv2:toggled";
    out += "\n    ]";
    return out;
}

// Numbers start at 1 and are padded to four digits, so program 0 ends in "0001".
std::string presetUri(int program) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d", program + 1);
    return uri(std::string(kPresetUriPrefix) + text);
}

}  // namespace

std::string manifestText() {
    std::string out = kPrefixes;
    out += uri(kPluginUri) + "\n    a lv2:Plugin ;\n";
    out += "    lv2:binary " + uri(kBinaryName) + " ;\n";
    out += "    rdfs:seeAlso <veltrane.ttl> .\n\n";
    out += uri(kUiUri) + "\n    a ui:X11UI ;\n";
    out += "    ui:binary " + uri(kUiBinaryName) + " ;\n";
    out += "    rdfs:seeAlso <veltrane.ttl> .\n";
    // Each preset is declared here with a pointer to presets.ttl, since a host discovers a
    // bundle's contents from the manifest before it loads the other files.
    for (int program = 0; program < kProgramCount; ++program) {
        out += "\n" + presetUri(program) + "\n    a pset:Preset ;\n";
        out += "    lv2:appliesTo " + uri(kPluginUri) + " ;\n";
        out += "    rdfs:seeAlso <presets.ttl> .\n";
    }
    return out;
}

std::string pluginText(const std::vector<std::string>& setNames) {
    std::string out = kPrefixes;
    out += uri(kPluginUri) + "\n    a lv2:InstrumentPlugin ;\n";
    out += "    doap:name " + quoted(kProductName) + " ;\n";
    out += "    doap:maintainer [ foaf:name " + quoted(kVendorName) + " ] ;\n";
    out += "    lv2:minorVersion 0 ;\n    lv2:microVersion 0 ;\n";
    // A host that lacks a required feature must not load the plug-in; one without the optional
    // features may still do so.
    out += "    lv2:requiredFeature urid:map ;\n";
    out += "    lv2:optionalFeature lv2:hardRTCapable, work:schedule ;\n";
    out += "    lv2:extensionData state:interface, work:interface ;\n";
    out += "    ui:ui " + uri(kUiUri) + " ;\n";
    out += "    lv2:port ";
    // The separator can follow each control port, the last included, because the event port always
    // comes next.
    for (int index = 0; index < kParamCount; ++index) out += controlPort(index, setNames) + " , ";
    out += "[\n        a lv2:InputPort, atom:AtomPort ;\n        atom:bufferType atom:Sequence ;\n";
    out += "        atom:supports midi:MidiEvent ;\n        lv2:designation lv2:control ;\n";
    out += "        lv2:index " + std::to_string(kEventsInPort) + " ;\n";
    out += "        lv2:symbol \"events\" ;\n        lv2:name \"Events\"\n    ] , [\n";
    out += "        a lv2:OutputPort, atom:AtomPort ;\n        atom:bufferType atom:Sequence ;\n";
    out += "        rsz:minimumSize " + std::to_string(kNotifyBufferBytes) + " ;\n";
    out += "        lv2:index " + std::to_string(kNotifyOutPort) + " ;\n";
    out += "        lv2:symbol \"notify\" ;\n        lv2:name \"Notify\"\n    ] , [\n";
    out += "        a lv2:OutputPort, lv2:AudioPort ;\n";
    out += "        lv2:index " + std::to_string(kLeftOutPort) + " ;\n";
    out += "        lv2:symbol \"out_left\" ;\n        lv2:name \"Left\"\n    ] , [\n";
    out += "        a lv2:OutputPort, lv2:AudioPort ;\n";
    out += "        lv2:index " + std::to_string(kRightOutPort) + " ;\n";
    out += "        lv2:symbol \"out_right\" ;\n        lv2:name \"Right\"\n    ] .\n\n";
    out += uri(kUiUri) + "\n    a ui:X11UI ;\n";
    out += "    lv2:requiredFeature ui:parent, ui:idleInterface, urid:map ;\n";
    out += "    lv2:optionalFeature ui:resize ;\n";
    out += "    lv2:extensionData ui:idleInterface ;\n";
    out += "    ui:portNotification [\n        ui:plugin " + uri(kPluginUri) + " ;\n";
    // This must stay the same symbol as the notify output port's above, because the interface's
    // subscription finds the port by it.
    out += "        lv2:symbol \"notify\" ;\n        ui:notifyType atom:Atom\n    ] .\n";
    return out;
}

std::string presetsText() {
    std::string out = kPrefixes;
    for (int program = 0; program < kProgramCount; ++program) {
        // The label counts from 1 and the stored state from 0: program 0 reads "Program 1 (group
        // 1, patch 1)" and stores "0". Whole division gives the group, the remainder the place
        // within it.
        const int group = program / kProgramsPerGroup;
        const int slot = program % kProgramsPerGroup;
        out += presetUri(program) + "\n    a pset:Preset ;\n";
        out += "    lv2:appliesTo " + uri(kPluginUri) + " ;\n";
        out += "    rdfs:label " +
               quoted("Program " + std::to_string(program + 1) + " (group " + std::to_string(group + 1) + ", patch " +
                      std::to_string(slot + 1) + ")") +
               " ;\n";
        out += "    state:state [\n        " + uri(kProgramKey) + " \"" + std::to_string(program) +
               "\"^^xsd:int\n    ] .\n\n";
    }
    return out;
}

}  // namespace veltrane::lv2_bundle
