/*
 * Holds the manual's wording for the panel and checks it against the editor's layout. One table
 * names the sections, another gives each control a section, a label and a sentence, tied to the
 * panel by the control's tag. captionOf() looks up that wording, while controlKindName() reads the
 * kind of control from kPanelControls. The layout and the captions are kept separately, so
 * captionProblems() compares them in both directions and should come back empty before the lookups
 * are used to write anything.
 */
#include "tools/manual_tables/panel_tour.h"

#include <map>

#include "editor/panel_layout.h"
#include "engine/param_index.h"

namespace veltrane::manual {

namespace {

// The values are positions in panelSections(), so the two lists must keep the same order and
// length. Inserting a section in only one of them would shift the later controls under the wrong
// heading, which captionProblems() cannot see as long as the number stays in range.
enum Section : int {
    kTopBar,
    kSoundSource,
    kFilter,
    kFilterEnvelope,
    kAmpEnvelope,
    kPitch,
    kLfo,
    kEnsemble,
    kDelay1,
    kDelay2,
    kEffect,
};

}  // namespace

// The order here is the order of the headings in tour.ms. The names also become the first half of
// the control names in parameters.ms, so a changed name shows up in both.
const std::vector<PanelSection>& panelSections() {
    static const std::vector<PanelSection> sections = {
        {"Top bar", {}},
        {"VOLUME and MULTISAMPLE", {}},
        {"FILTER", {"FILTER"}},
        {"FILTER ENVELOPE", {"FILTER", "ENVELOPE"}},
        {"AMP ENVELOPE", {"AMP", "ENVELOPE"}},
        {"PITCH", {"PITCH"}},
        {"LFO", {"LFO"}},
        {"ENSEMBLE", {"ENSEMBLE"}},
        {"DELAY 1", {"DELAY 1"}},
        {"DELAY 2", {"DELAY 2"}},
        {"EFFECT", {"EFFECT"}},
    };
    return sections;
}

// One row per control, filled by position: tag, section, two caption strings, label and role. The
// arrows have both caption strings empty and are known by their label alone. Within a section the
// rows appear in tour.ms in the order given here. Counts inside the sentences, such as 64 programs
// or 133 effect types, are plain text and do not follow the engine's constants, so they have to be
// edited by hand when those change.
const std::vector<ControlCaption>& controlCaptions() {
    static const std::vector<ControlCaption> captions = {
        {kPatchName, kTopBar, "NAME", "", "NAME field",
         "Holds a name to give the current program (up to 23 characters)."},
        {kChangeName, kTopBar, "", "", "arrow beside NAME",
         "Renames the current program to the text in the NAME field."},
        {kGroupSelect, kTopBar, "GROUP", "", "GROUP menu",
         "Chooses the group, G1 to G16; the PATCH menu then lists its programs."},
        {kPatchSelect, kTopBar, "PATCH", "", "PATCH menu", "Chooses one of the 64 programs of the group."},
        {kDecPatchBtn, kTopBar, "", "", "left arrow beside PATCH",
         "Previous program; from the very first it goes to the very last."},
        {kIncPatchBtn, kTopBar, "", "", "right arrow beside PATCH",
         "Next program, across groups; after the very last comes the first."},
        {kSaveBank, kTopBar, "SAVE", "BANK", "SAVE BANK", "Saves all 1024 programs in a bank file."},
        {kSavePatch, kTopBar, "SAVE", "PATCH", "SAVE PATCH", "Saves the current program in a patch file."},
        {kOpenBank, kTopBar, "OPEN", "BANK", "OPEN BANK", "Loads a bank file into the program store."},
        {kOpenPatch, kTopBar, "OPEN", "PATCH", "OPEN PATCH", "Loads a patch file into the current program."},
        {kLearn, kTopBar, "LEARN", "MIDI", "LEARN", "Switches MIDI learn on (lit) and off."},
        {kUpdate, kTopBar, "UPDATE", "WEB", "UPDATE",
         "Starts the update tool of the installation folder, when there is one."},
        {kManual, kTopBar, "HELP", "PDF", "HELP", "Opens this manual."},
        {kVol, kSoundSource, "VOLUME", "", "VOLUME", "Output level of the instrument."},
        {kMultisample, kSoundSource, "MULTISAMPLE", "", "MULTISAMPLE menu",
         "Chooses the multisample set the program plays."},
        {kDecSampBtn, kSoundSource, "", "", "left arrow beside MULTISAMPLE",
         "Previous set; from the first it goes to the last."},
        {kIncSampBtn, kSoundSource, "", "", "right arrow beside MULTISAMPLE",
         "Next set; after the last comes the first."},
        {kCutoff, kFilter, "CUTOFF", "", "CUTOFF", "Where the low-pass filter of every voice starts to cut the highs."},
        {kReso, kFilter, "RESONANCE", "", "RESONANCE", "Emphasis of the frequencies at the cutoff."},
        {kFAmount, kFilter, "ENV AMOUNT", "", "ENV AMOUNT", "How far the filter envelope opens the filter."},
        {kFAttack, kFilterEnvelope, "ATTACK", "", "ATTACK", "Time the filter envelope takes to rise to its peak."},
        {kFDecay, kFilterEnvelope, "DECAY", "", "DECAY", "Time from the peak down to the sustain level."},
        {kFSustain, kFilterEnvelope, "SUSTAIN", "", "SUSTAIN",
         "Level the filter envelope holds while the key is down."},
        {kFRelease, kFilterEnvelope, "RELEASE", "", "RELEASE",
         "Time the filter takes to close after the key is let go."},
        {kFVelo, kFilterEnvelope, "VELOCITY", "", "VELOCITY", "How much harder playing opens the filter."},
        {kAttack, kAmpEnvelope, "ATTACK", "", "ATTACK", "Time a note takes to rise to full level."},
        {kDecay, kAmpEnvelope, "DECAY", "", "DECAY", "Time from full level down to the sustain level."},
        {kSustain, kAmpEnvelope, "SUSTAIN", "", "SUSTAIN", "Level a note holds while the key is down."},
        {kRelease, kAmpEnvelope, "RELEASE", "", "RELEASE", "Time a note takes to fade after the key is let go."},
        {kVelo, kAmpEnvelope, "VELOCITY", "", "VELOCITY", "How much the level follows how hard you play."},
        {kCoarse, kPitch, "COARSE", "", "COARSE", "Transposes the instrument in semitones."},
        {kFine, kPitch, "FINE", "", "FINE", "Fine tuning within half a semitone either way."},
        {kLfoRate, kLfo, "RATE", "", "RATE", "Speed of the vibrato."},
        {kLfoDepth, kLfo, "DEPTH", "", "DEPTH", "Depth of the vibrato (the modulation wheel adds more)."},
        {kEnsAmount, kEnsemble, "AMOUNT", "", "AMOUNT", "How far the two detuned copies drift from the played pitch."},
        {kEnsMix, kEnsemble, "MIX", "", "MIX", "Share of the detuned copies in the sound; at 0 the ensemble is off."},
        {kDelTime1, kDelay1, "TIME", "", "TIME", "Echo time of the left channel."},
        {kDelFeed1, kDelay1, "FEEDBACK", "", "FEEDBACK", "How much of each echo comes back as a further echo."},
        {kDelMix1, kDelay1, "MIX", "", "MIX", "Balance of dry sound and echo on the left."},
        {kDelTime2, kDelay2, "TIME", "", "TIME", "Echo time of the right channel."},
        {kDelFeed2, kDelay2, "FEEDBACK", "", "FEEDBACK", "How much of each echo comes back as a further echo."},
        {kDelMix2, kDelay2, "MIX", "", "MIX", "Balance of dry sound and echo on the right."},
        {kEffMix, kEffect, "MIX", "", "MIX",
         "Amount of the effect; below 1 % the effect section is off for most types."},
        {kEffBase, kEffect, "BASE", "", "BASE", "Starting point of what the effect sweeps."},
        {kEffFeed, kEffect, "FEEDBACK", "", "FEEDBACK", "Feedback or spread of the effect."},
        {kEffRate, kEffect, "RATE", "", "RATE", "Speed of the effect's modulation."},
        {kEffDepth, kEffect, "DEPTH", "", "DEPTH", "How far the modulation sweeps from BASE."},
        {kEffType, kEffect, "EFFECT TYPE", "", "EFFECT TYPE menu", "Chooses one of the 133 effect types."},
        {kDecEffBtn, kEffect, "", "", "left arrow beside EFFECT TYPE",
         "Previous effect type; from the first it goes to the last."},
        {kIncEffBtn, kEffect, "", "", "right arrow beside EFFECT TYPE",
         "Next effect type; after the last comes the first."},
        {kEffShape, kEffect, "SHAPE", "", "SHAPE menu", "Chooses one of the 14 modulation shapes."},
        {kIncShapeBtn, kEffect, "", "", "left arrow beside SHAPE",
         "Previous shape; from the first it goes to the last."},
        {kDecShapeBtn, kEffect, "", "", "right arrow beside SHAPE", "Next shape; after the last comes the first."},
    };
    return captions;
}

// Returns the first row with the tag, or null when there is none, so callers must test the result.
// The pointer goes into the static table and stays valid until the program ends. A second row for
// the same tag could never be reached, which is why captionProblems() reports duplicates.
const ControlCaption* captionOf(int tag) {
    for (const ControlCaption& c : controlCaptions())
        if (c.tag == tag) return &c;
    return nullptr;
}

std::string controlKindName(int tag) {
    for (const PanelControl& c : kPanelControls) {
        if (c.tag != tag) continue;
        // The switch has no default: a kind without a case falls through to the next control and
        // ends as an empty string, like a tag that is not on the panel. A new ControlKind needs
        // its word here.
        switch (c.kind) {
            case ControlKind::kNameField: return "text field";
            case ControlKind::kKickButton: return "button";
            case ControlKind::kOnOffButton: return "switch";
            case ControlKind::kKnob: return "knob";
            case ControlKind::kMenu:
            case ControlKind::kPatchMenu: return "menu";
        }
    }
    return "";
}

// Returns one message per mismatch, and an empty list when captions and panel cover the same tags,
// each with a single caption row and a valid section. main() prints the messages and refuses to
// write fragments if there are any.
std::vector<std::string> captionProblems() {
    std::vector<std::string> problems;
    std::map<int, int> rows;
    for (const ControlCaption& c : controlCaptions()) {
        // Comparing with exactly 2 reports a repeated tag once, however many rows it has: a third
        // row brings the count to 3 and adds no message.
        if (++rows[c.tag] == 2) problems.push_back("tag " + std::to_string(c.tag) + " has two caption rows");
        if (c.section < 0 || c.section >= static_cast<int>(panelSections().size()))
            problems.push_back("tag " + std::to_string(c.tag) + " names no section");
    }
    std::map<int, bool> onPanel;
    for (const PanelControl& c : kPanelControls) {
        onPanel[c.tag] = true;
        // Uses count() because rows[c.tag] would insert the missing tag, and the loop below would
        // then take it for a caption row.
        if (!rows.count(c.tag)) problems.push_back("tag " + std::to_string(c.tag) + " of the panel has no caption row");
    }
    // The opposite direction: captions whose control has left the panel. It has to wait until the
    // loop above has collected all the panel's tags. The map is sorted, so these messages come in
    // tag order.
    for (const auto& [tag, count] : rows)
        if (!onPanel.count(tag))
            problems.push_back("caption row for tag " + std::to_string(tag) + ", which is not on the panel");
    return problems;
}

}  // namespace veltrane::manual
