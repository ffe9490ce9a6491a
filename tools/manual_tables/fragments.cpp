/*
 * Turns the instrument's constants, caption rows and measurements into groff text for the manual.
 * Small helpers format numbers, ranges and .ds or .nr definitions; the table functions fill a
 * RoffTable that renderTable() turns into text. rangeOf() draws on the same cached measurements as
 * the tables, so a range quoted in parameters.ms agrees with the rows printed elsewhere. Fragments
 * are returned as text, and the caller writes them to files. Caption rows should pass
 * captionProblems() first, because their section and tag serve here as unchecked indexes.
 */
#include "tools/manual_tables/fragments.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "engine/distortion_shaper.h"
#include "engine/effect_chains.h"
#include "engine/envelopes.h"
#include "engine/modulation.h"
#include "engine/numeric.h"
#include "engine/param_index.h"
#include "engine/parameter_scales.h"
#include "engine/sample_zone.h"
#include "engine/voice_table.h"
#include "engine/volume.h"
#include "fs/file_dialog.h"
#include "library/catalogue.h"
#include "library/controller_map.h"
#include "library/file_selector.h"
#include "library/launcher.h"
#include "library/maintenance.h"
#include "library/program_files.h"
#include "library/program_record.h"
#include "library/soundpacks.h"
#include "library/voice_limit.h"
#include "platform/gui/anim_knob.h"
#include "platform/os/settings_store.h"
#include "plugin/parameter_table.h"
#include "plugin/synth_plugin.h"
#include "tools/make_library/library_writer.h"
#include "tools/manual_tables/effect_groups.h"
#include "tools/manual_tables/panel_tour.h"
#include "tools/manual_tables/roff.h"
#include "tools/manual_tables/units.h"

namespace veltrane::manual {

namespace {

const std::string kEnDash = "\u2013";
const std::string kMinus = "\u2212";
const std::string kPlusMinus = "\u00b1";

std::string str(long v) { return std::to_string(v); }

// 208896 as "208,896".
std::string grouped(unsigned long long v) {
    const std::string digits = std::to_string(v);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits still to come are a multiple of three: in 208896 that
        // is at i = 3. The test on i keeps one from leading a number such as 208.
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string span(long from, long to) { return str(from) + kEnDash + str(to); }

// -12 as "−12", 0.5 as "+0.5".
std::string signedAmount(double v) {
    // The sign is printed apart from the magnitude, so a negative value gets the typographic minus
    // instead of printf's hyphen. Zero counts as positive and reads "+0".
    char text[32];
    std::snprintf(text, sizeof text, "%g", std::fabs(v));
    return (v < 0 ? kMinus : std::string("+")) + text;
}

// A knob's pitch range from its two ends; its centre is named when it changes nothing.
std::string semitoneSpan(float low, float high, float centre, const char* unit) {
    return signedAmount(low) + " to " + signedAmount(high) + " " + unit + (centre == 0.0f ? "; 0.5: none" : "");
}

std::string defineString(const std::string& name, const std::string& value) {
    // The leading quote keeps any blanks the value starts with.
    return ".ds " + name + " \"" + roffEscape(value) + "\n";
}

std::string defineNumber(const std::string& name, long value) { return ".nr " + name + " " + str(value) + "\n"; }

// Accepts both kinds of slash. A path without one comes back whole; one that ends in a slash gives
// an empty string.
std::string lastComponent(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Gives "DELAY 1: TIME" for kDelTime1; the section is needed because labels such as TIME and MIX
// repeat. Without a caption row the result is empty, which parametersFragment() prints as "none".
std::string controlName(int tag) {
    const ControlCaption* c = captionOf(tag);
    if (!c) return "";
    return std::string(panelSections()[c->section].name) + ": " + c->label;
}

std::string hzList(const std::vector<double>& hz) {
    std::string s;
    for (double f : hz) {
        char text[16];
        if (f >= 1000.0)
            std::snprintf(text, sizeof text, "%.1fk", f / 1000.0);
        else
            std::snprintf(text, sizeof text, "%.0f", f);
        s += (s.empty() ? "" : ", ") + std::string(text);
    }
    return s;
}

std::string oneDecimal(double v) {
    char t[32];
    std::snprintf(t, sizeof t, "%.1f", v);
    return t;
}

// The measurements run once per program run.
const std::vector<CutoffRow>& cutoffs() {
    // Filled on the first call and shared afterwards, so the reference stays valid until the
    // program ends. rangeOf() takes front() and back() as the ends of the range, which needs at
    // least one row and rows that run from the lowest knob position to the highest.
    static const auto rows = cutoffCorners();
    return rows;
}
const std::vector<DelayRow>& delays() {
    static const auto rows = delayTimes();
    return rows;
}
const std::vector<VibratoRow>& vibratos() {
    static const auto rows = vibratoRates();
    return rows;
}
const std::vector<EffectRateRow>& rates() {
    static const auto rows = effectRates();
    return rows;
}

// A parameter's range in a musician's units, from the engine's mappings and
// measurements at 44.1 kHz.
std::string rangeOf(int index) {
    const std::string to = " to ";
    // An index without a case gets the default, which suits push buttons such as the arrows. A new
    // knob or menu needs its own case, or the manual will say that it acts above 0.5.
    switch (index) {
        case kPatchSelect:
            return span(0, kProgramsPerGroup - 1) + ": patch 1" + kEnDash + str(kProgramsPerGroup) + " of the group";
        case kGroupSelect: return span(0, kGroupCount - 1) + ": G1" + kEnDash + "G" + str(kGroupCount);
        case kPatchName: return "none: the field holds text";
        case kOpenPatch:
        case kSavePatch:
        case kOpenBank:
        case kSaveBank: return "acts at exactly 1";
        case kMultisample: return span(0, kSampleSetCount - 1) + ": sets 1" + kEnDash + str(kSampleSetCount);
        case kAttack:
        case kDecay:
        case kFAttack:
        case kFDecay:
            return formatSeconds(envelopeTime(0.0f)) + to + formatSeconds(envelopeTime(1.0f)) +
                   "; 0.5: " + formatSeconds(envelopeTime(0.5f));
        case kSustain:
        case kFSustain: return "0 to 100 % of the peak";
        case kRelease:
        case kFRelease:
            return formatSeconds(releaseSeconds(0.0f)) + to + formatSeconds(releaseSeconds(1.0f)) +
                   "; 0.5: " + formatSeconds(releaseSeconds(0.5f));
        case kVelo:
        case kFVelo: return "0 (velocity ignored) to 1 (fully)";
        case kCutoff:
            return "corner " + formatHertz(cutoffs().front().cornerHz) + to + formatHertz(cutoffs().back().cornerHz);
        case kReso: return "0 (none) to 1 (strongest)";
        case kFAmount: return "0 (closed) to 1 (fully open)";
        case kCoarse:
            return semitoneSpan(coarseSemitones(0.0f), coarseSemitones(1.0f), coarseSemitones(0.5f), "semitones");
        case kFine: return semitoneSpan(fineSemitones(0.0f), fineSemitones(1.0f), fineSemitones(0.5f), "semitone");
        case kEnsAmount: return "0 to 1: depth of the detuning";
        case kEnsMix: return "0 to 1; off below 0.01";
        case kEffType: return span(0, kEffectTypeCount - 1) + ": types 1" + kEnDash + str(kEffectTypeCount);
        case kEffBase:
        case kEffDepth:
        case kEffFeed: return "0 to 1, as the effect uses it";
        // Quotes the row of the highest knob position for Sine alone; the other shapes have their
        // own columns in effect-rates.ms.
        case kEffRate: return "still" + to + formatHertz(rates().back().sineHz) + " (Sine)";
        case kEffShape: return span(0, kEffectShapeCount - 1) + ": shapes 1" + kEnDash + str(kEffectShapeCount);
        case kEffMix: return "0 to 1; below 0.01 most types are off";
        case kLfoRate: return formatHertz(0.0) + to + formatHertz(vibratos().back().cyclesPerSecond);
        case kLfoDepth: return "0 to " + kPlusMinus + oneDecimal(vibratoSwingSemitones()) + " semitone";
        case kDelTime1:
        case kDelTime2: return "echo up to " + formatSeconds(delays().back().settledSeconds) + " (TIME\u00b2 seconds)";
        case kDelFeed1:
        case kDelFeed2: return "0 to 1: each echo up to 0.75 of the one before";
        case kDelMix1:
        case kDelMix2: return "0 (dry only) to 1 (echo only)";
        case kVol:
            return formatDecibels(Volume::gainFor(0.0f)) + to + formatDecibels(Volume::gainFor(1.0f)) +
                   "; 0.5: " + formatDecibels(Volume::gainFor(0.5f));
        case kLearn: return "on above 0.5";
        default: return "acts above 0.5";
    }
}

// What a parameter does: every one has a control on the panel, whose caption
// row carries the sentence.
std::string meaningOf(int index) {
    if (const ControlCaption* c = captionOf(index)) return c->role;
    return "";
}

}  // namespace

std::vector<ParameterRow> parameterRows() {
    std::vector<ParameterRow> rows;
    // The braces fill ParameterRow by position, and four of its five fields are strings, so
    // reordering the struct would swap texts without a compile error.
    for (const ParameterInfo& p : kParameterTable)
        rows.push_back({p.index, p.name, controlName(p.index), rangeOf(p.index), meaningOf(p.index)});
    return rows;
}

// Holds definitions and no table. The manual refers to them by name, so renaming an entry here
// leaves a gap wherever its source still uses the old name.
std::string factsFragment() {
    std::ostringstream o;
    o << ".\\\" Names, counts and file names of the instrument, written by veltrane-manual-tables.\n";
    o << defineString("vt-product", kProductName) << defineString("vt-vendor", kVendorName)
      << defineString("vt-version", kProductVersion);
    o << defineNumber("vt-params", kParamCount) << defineNumber("vt-program-params", kProgramParamCount)
      << defineNumber("vt-last-program-param", kProgramParamCount - 1);
    o << defineNumber("vt-programs", kProgramCount) << defineNumber("vt-groups", kGroupCount)
      << defineNumber("vt-group-size", kProgramsPerGroup) << defineNumber("vt-quarter", kProgramsPerQuarter)
      << defineNumber("vt-name-max", kProgramNameMax);
    // The factory voice figure comes from a default-constructed WriteOptions, so it follows the
    // library writer's own default, separately from kDefaultVoiceLimit.
    o << defineNumber("vt-sets", kSampleSetCount) << defineNumber("vt-base-sets", kBaseSetCount)
      << defineNumber("vt-zones", kMaxZones) << defineNumber("vt-voice-capacity", kVoiceCapacity)
      << defineNumber("vt-voice-default", kDefaultVoiceLimit)
      << defineNumber("vt-voice-factory", make_library::WriteOptions{}.maxVoices);
    o << defineNumber("vt-effects", kEffectTypeCount) << defineNumber("vt-shapes", kEffectShapeCount);
    o << defineNumber("vt-controllers", kControllerMapEntries)
      << defineNumber("vt-cm-bytes", kControllerMapEntries * 4);
    // Sizes go out as strings because the commas from grouped() do not fit a number register.
    o << defineString("vt-patch-bytes", grouped(kPatchImageBytes))
      << defineString("vt-bank-bytes", grouped(kBankImageBytes))
      << defineString("vt-soundpack-bytes", grouped(kSoundpackImageBytes));
    o << defineString("vt-patch-ext", dialogTextOf(FileDialogKind::SavePatch).extension)
      << defineString("vt-bank-ext", dialogTextOf(FileDialogKind::SaveBank).extension);
    // The folder given to the path functions does not matter, since lastComponent() removes it;
    // the file name is the one those functions produce.
    o << defineString("vt-maxvoices-file", kVoiceLimitFileName) << defineString("vt-cm-file", kControllerMapFileName)
      << defineString("vt-manual-file", kManualFileName) << defineString("vt-update-tool", kUpdateToolFileName)
      << defineString("vt-settings-file", kSettingsFileName) << defineString("vt-install-setting", kInstallPathSetting)
      << defineString("vt-latest-setting", kLatestPathSetting)
      << defineString("vt-fs-file", lastComponent(fileSelectorLibraryPath("/x")))
      << defineString("vt-count-file", lastComponent(setCountOutputPath()))
      << defineString("vt-soundpack0-file", lastComponent(soundpackPath("/x", 0)));
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.0f", slicesPerSecond());
    o << defineNumber("vt-slice", static_cast<long>(sliceLength(kReferenceRate)))
      << defineString("vt-slice-rate", rate);
    o << defineString("vt-first-distortion", kEffectChains[kFirstDistortionType].name);
    o << defineNumber("vt-knob-drag", kit::CAnimKnob::kDragRange);
    return o.str();
}

std::string tourFragment() {
    RoffTable t;
    t.options = "center tab(\t)";
    t.columns = {"lw(1.55i)", "l", "l", "lw(2.45i)"};
    // One flag per entry of columns, true exactly where the column has a fixed lw width; the
    // tables below keep the two lists in step in the same way.
    t.wrapped = {true, false, false, true};
    t.header = {"Control", "Kind", "Parameter", "What it does"};
    // Sections come in panel order and controls in the order of controlCaptions(). A row whose
    // section is out of range matches no pass and would vanish from the table; captionProblems()
    // reports such rows.
    for (std::size_t s = 0; s < panelSections().size(); ++s) {
        t.rows.push_back({{panelSections()[s].name}, true});
        for (const ControlCaption& c : controlCaptions()) {
            if (c.section != static_cast<int>(s)) continue;
            // The tag doubles as the position in kParameterTable, so a captioned control must be a
            // parameter and the table must stay in index order.
            t.rows.push_back({{c.label, controlKindName(c.tag), kParameterTable[c.tag].name, c.role}, false});
        }
    }
    return renderTable(t);
}

std::string parametersFragment() {
    RoffTable t;
    t.options = "center tab(\t)";
    t.columns = {"n", "l", "lw(1.6i)", "lw(2.75i)"};
    t.wrapped = {false, false, true, true};
    t.header = {"No.", "Name", "Panel control", "What it does; its range"};
    for (const ParameterRow& r : parameterRows()) {
        // The cell mixes text with groff requests, so the two texts are escaped separately and the
        // whole goes in through rawCell(); escaping it in one piece would spoil .br and the font
        // changes. \fI sets the range in italics and \fP returns to the previous font.
        const std::string use = roffEscape(r.meaning) + "\n.br\n\\fI" + roffEscape(r.range) + "\\fP";
        t.rows.push_back({{str(r.index), r.name, r.control.empty() ? "none" : r.control, rawCell(use)}, false});
    }
    return renderTable(t);
}

std::string envelopeFragment() {
    RoffTable t;
    t.columns = {"n", "r", "r"};
    t.header = {"Knob", "ATTACK, DECAY", "RELEASE"};
    for (const EnvelopeTimeRow& r : envelopeTimes())
        t.rows.push_back(
            {{formatKnob(r.knob), formatSeconds(r.attackDecaySeconds), formatSeconds(r.releaseSeconds)}, false});
    return renderTable(t);
}

std::string cutoffFragment() {
    RoffTable t;
    t.columns = {"n", "r"};
    t.header = {"CUTOFF", "Corner (\u22123 dB)"};
    for (const CutoffRow& r : cutoffs()) t.rows.push_back({{formatKnob(r.knob), formatHertz(r.cornerHz)}, false});
    return renderTable(t);
}

std::string volumeFragment() {
    RoffTable t;
    t.columns = {"n", "r"};
    t.header = {"VOLUME", "Gain"};
    for (const VolumeRow& r : volumeGains()) t.rows.push_back({{formatKnob(r.knob), formatDecibels(r.gain)}, false});
    return renderTable(t);
}

std::string delayFragment() {
    RoffTable t;
    t.columns = {"n", "r", "r"};
    t.header = {"TIME", "Echo after loading", "Echo once TIME was lower"};
    for (const DelayRow& r : delays())
        t.rows.push_back({{formatKnob(r.knob), formatSeconds(r.freshSeconds), formatSeconds(r.settledSeconds)}, false});
    return renderTable(t);
}

std::string vibratoFragment() {
    RoffTable t;
    t.columns = {"n", "r"};
    t.header = {"LFO RATE", "Vibrato"};
    for (const VibratoRow& r : vibratos())
        t.rows.push_back({{formatKnob(r.knob), formatHertz(r.cyclesPerSecond)}, false});
    // The swings follow the table as strings, so text can quote them once this fragment is
    // included. The first comes from the same function as the LFO DEPTH range.
    std::string out = renderTable(t);
    out += defineString("vt-vibrato-swing", oneDecimal(vibratoSwingSemitones()));
    out += defineString("vt-wheel-swing", oneDecimal(wheelSwingSemitones()));
    return out;
}

std::string effectRatesFragment() {
    RoffTable t;
    t.columns = {"n", "r", "r", "r"};
    t.header = {"EFFECT RATE", "Sine", "Sqre, Up, Down, UpDn", "Rand, Step"};
    for (const EffectRateRow& r : rates())
        t.rows.push_back(
            {{formatKnob(r.knob), formatHertz(r.sineHz), formatHertz(r.rampHz), formatHertz(r.slowHz)}, false});
    std::string out = renderTable(t);
    // "Rand" walks 4096 levels per cycle: the lowest RATE at which it reaches a
    // new level at every step of the modulator.
    const EffectRateRow& probe = rates().front();
    // Leaves cycles per modulator step for a curve value of 1. This relies on the slow frequency
    // being proportional to responseCurve(), and the first row's knob must not sit where the curve
    // is 0, or the division has no finite result.
    const double slowPerCurve = probe.slowHz / (responseCurve(probe.knob) * slicesPerSecond());
    float everyStep = 1.0f;
    // Goes down from 1.00 to 0.00 without stopping early, so the lowest v that passes remains; if
    // none does, 1 stands. The product is table entries per step: with 4096 entries and, say,
    // slowPerCurve at 1/1024, the test passes once the curve reaches 0.25.
    for (int i = 100; i >= 0; --i) {
        const float v = static_cast<float>(i) / 100.0f;
        if (slowPerCurve * kShapeTableSize * responseCurve(v) >= 1.0) everyStep = v;
    }
    out += defineString("vt-rand-every-step", formatKnob(everyStep));
    return out;
}

std::string filterBankFragment() {
    RoffTable t;
    t.columns = {"l", "lw(1.75i)", "lw(1.75i)", "lw(1.75i)"};
    t.wrapped = {false, true, true, true};
    t.header = {"Kind", "At rest", "At rest, FEEDBACK 1", "Fully swept"};
    for (const FilterBankRow& r : filterBankBands())
        t.rows.push_back({{bankKindName(r.kind), hzList(r.restHz), hzList(r.restSpreadHz), hzList(r.sweptHz)}, false});
    return renderTable(t);
}

std::string shapesFragment() {
    // What each of the seven waves does over one cycle, by table.
    static const char* const waves[kShapeTableCount] = {
        "rises and falls smoothly, like the top half of a sine",
        "jumps to a new random level at every step",
        "high for the first half of the cycle, low for the second",
        "rises steadily, then drops back",
        "falls steadily, then jumps back up",
        "sixteen short rises and falls, the rises climbing and the falls descending over the cycle",
        "sixteen steps, down from high to low and back up",
    };
    RoffTable t;
    t.columns = {"l", "lw(3.3i)", "l"};
    t.wrapped = {false, true, false};
    t.header = {"Shape", "Over one cycle the modulation", "Feedback swing"};
    for (int i = 0; i < kEffectShapeCount; ++i) {
        // The shapes run through the waves again with feedback swing. With seven tables, shape 9
        // gives 9 % 7 = 2, the wave that is high for the first half, and "yes" because 9 is at
        // least 7.
        const int wave = i % kShapeTableCount;
        t.rows.push_back({{kEffectShapeNames[i], waves[wave], i >= kShapeTableCount ? "yes" : "no"}, false});
    }
    return renderTable(t);
}

std::string effectsFragment() {
    // One row per group: the menu names, one per line, beside the build they share.
    RoffTable t;
    t.options = "center tab(\t)";
    t.columns = {"lw(2.1i)", "lw(3.6i)"};
    t.wrapped = {true, true};
    t.header = {"Effect types", "Built from, in this order"};
    t.ruled = true;
    for (const EffectGroup& g : effectGroups()) {
        std::string names;
        // The separator puts .br on a line of its own, because groff reads a request only at the
        // start of a line. The joined names therefore go in through rawCell().
        for (int type : g.types) names += (names.empty() ? "" : "\n.br\n") + roffLine(kEffectChains[type].name);
        t.rows.push_back({{rawCell(names), g.title + "."}, false});
    }
    return renderTable(t);
}

std::string soundpacksFragment() {
    RoffTable t;
    t.columns = {"n", "l", "l", "l"};
    t.header = {"Soundpack", "Bank file", "Multisample sets", "Groups"};
    for (int n = 0; n < kSoundpackCount; ++n) {
        std::string sets;
        if (n == 0) {
            sets = span(1, kBaseSetCount) + " (always there)";
        } else {
            // A soundpack may own several ranges, joined by commas. The stored bounds are
            // zero-based and inclusive, so both get one added: 4 to 7 prints as 5 to 8.
            for (const SoundpackSetRange& r : kSoundpackSetRanges)
                if (r.soundpack == n) sets += (sets.empty() ? "" : ", ") + span(r.firstSet + 1, r.lastSet + 1);
        }
        // Each soundpack covers one quarter of the programs. If a quarter holds 256 programs and a
        // group 64, that is four groups, so soundpack 1 runs from 1 * 4 + 1 = 5 to 5 + 4 - 1 = 8.
        // The quarter must be a whole multiple of the group size, as the division drops any
        // remainder.
        const int firstGroup = n * (kProgramsPerQuarter / kProgramsPerGroup) + 1;
        const int lastGroup = firstGroup + kProgramsPerQuarter / kProgramsPerGroup - 1;
        std::string groups = "G" + str(firstGroup) + kEnDash + "G" + str(lastGroup);
        if (n > 0) groups += " when all are there";
        t.rows.push_back({{str(n), lastComponent(soundpackPath("/x", n)), sets, groups}, false});
    }
    return renderTable(t);
}

// Stays out of allFragments() because it needs the picture's path and size; main() calls it once
// the PDF has been made.
std::string pictureFragment(const std::string& pdfPath, int width, int height) {
    return defineString("vt-panel-file", pdfPath) + defineNumber("vt-panel-width", width) +
           defineNumber("vt-panel-height", height);
}

std::vector<Fragment> allFragments() {
    // A braced list is evaluated in the order written, so parametersFragment() is the first to
    // need the cached measurements and the later tables reuse them. The names must match those the
    // manual's source includes.
    return {
        {"facts.ms", factsFragment()},
        {"tour.ms", tourFragment()},
        {"parameters.ms", parametersFragment()},
        {"envelope-times.ms", envelopeFragment()},
        {"cutoff.ms", cutoffFragment()},
        {"volume.ms", volumeFragment()},
        {"delay-times.ms", delayFragment()},
        {"vibrato.ms", vibratoFragment()},
        {"effect-rates.ms", effectRatesFragment()},
        {"filter-bank.ms", filterBankFragment()},
        {"shapes.ms", shapesFragment()},
        {"effects.ms", effectsFragment()},
        {"soundpacks.ms", soundpacksFragment()},
    };
}

}  // namespace veltrane::manual
