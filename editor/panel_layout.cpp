/*
 * Holds the panel as a table, one row per control, which SynthEditor::buildControls walks from top
 * to bottom, and two helpers for filling and positioning its menus. The small row makers leave at
 * 0 the fields their kind of control does not use.
 */
#include "editor/panel_layout.h"

namespace veltrane {

namespace {

using K = ControlKind;

// Width and height stay 0 because the registry takes the size from one face of the strip. The
// volume knob has its own strip and frame count, so its row is written out in full.
constexpr PanelControl knob(int tag, int left, int top) {
    return {tag, K::kKnob, left, top, 0, 0, kKnobStrip, kKnobFrames};
}
// Frames stays 0: the registry splits a button's image into two faces by itself.
constexpr PanelControl kick(int tag, int left, int top, int bitmap) {
    return {tag, K::kKickButton, left, top, 0, 0, bitmap, 0};
}
constexpr PanelControl menu(int tag, int left, int top, int width, int height) {
    return {tag, K::kMenu, left, top, width, height, 0, 0};
}

}  // namespace

// Moving a row changes what is drawn on top, and the rows are not in tag order. A new row needs
// kPanelControlCount raised as well. A count larger than the number of rows still compiles and
// leaves zeroed rows at the end, each a name field with tag 0.
const std::array<PanelControl, kPanelControlCount> kPanelControls = {{
    {kPatchName, K::kNameField, 27, 21, 86, 14, 0, 0},
    kick(kChangeName, 118, 18, kRenameArrow),
    {kPatchSelect, K::kPatchMenu, 176, 21, 109, 12, 0, 0},
    menu(kGroupSelect, 147, 21, 16, 12),
    kick(kOpenBank, 391, 18, kOpenBankFace),
    kick(kSaveBank, 327, 18, kSaveBankFace),
    kick(kOpenPatch, 422, 18, kOpenPatchFace),
    kick(kSavePatch, 358, 18, kSavePatchFace),
    kick(kManual, 525, 18, kManualFace),
    {kLearn, K::kOnOffButton, 455, 18, 0, 0, kLearnFace, 0},
    kick(kUpdate, 490, 18, kUpdateFace),
    menu(kMultisample, 78, 103, 101, 11),
    knob(kAttack, 219, 246),
    knob(kDecay, 292, 274),
    knob(kSustain, 365, 303),
    knob(kRelease, 438, 316),
    knob(kVelo, 508, 316),
    knob(kCutoff, 77, 165),
    knob(kReso, 89, 209),
    knob(kFAttack, 207, 197),
    knob(kFDecay, 280, 225),
    knob(kFSustain, 353, 254),
    knob(kFRelease, 425, 269),
    knob(kFVelo, 496, 268),
    knob(kFAmount, 100, 250),
    knob(kCoarse, 330, 117),
    knob(kFine, 343, 170),
    knob(kEnsAmount, 509, 134),
    knob(kEnsMix, 522, 184),
    knob(kEffBase, 318, 369),
    knob(kEffRate, 446, 387),
    knob(kEffDepth, 508, 386),
    knob(kEffFeed, 382, 380),
    menu(kEffShape, 493, 445, 52, 10),
    knob(kEffMix, 252, 347),
    menu(kEffType, 266, 445, 139, 10),
    knob(kLfoRate, 423, 143),
    knob(kLfoDepth, 435, 194),
    knob(kDelTime1, 75, 327),
    knob(kDelFeed1, 86, 369),
    knob(kDelMix1, 98, 410),
    knob(kDelTime2, 155, 327),
    knob(kDelFeed2, 166, 369),
    knob(kDelMix2, 177, 410),
    {kVol, K::kKnob, 29, 65, 0, 0, kVolumeKnobStrip, kVolumeKnobFrames},
    kick(kIncPatchBtn, 305, 18, kNextPatchArrow),
    kick(kDecPatchBtn, 290, 18, kPreviousPatchArrow),
    kick(kIncSampBtn, 195, 100, kNextSampleArrow),
    kick(kDecSampBtn, 183, 100, kPreviousSampleArrow),
    kick(kIncEffBtn, 423, 442, kNextEffectArrow),
    kick(kDecEffBtn, 411, 442, kPreviousEffectArrow),
    // The shape pair's names are swapped against their arrows: 51 is the left
    // arrow and steps back, 52 the right arrow and steps forward.
    kick(kIncShapeBtn, 550, 442, kPreviousShapeArrow),
    kick(kDecShapeBtn, 562, 442, kNextShapeArrow),
}};

// Only the text that available selects is read, so the other may be empty. Set 4 is listed as "5.
// " and its text.
std::string sampleMenuEntry(int set, bool available, const std::string& displayName,
                            const std::string& soundpackLabel) {
    return std::to_string(set + 1) + ". " + (available ? displayName : soundpackLabel);
}

// The test is written as a negation so that a NaN, for which both comparisons are false, also
// gives -1. The range is checked before the cast because converting a float that does not fit an
// int is undefined. 2.9 gives 2, -0.5 gives 0 and 1025 gives -1.
int menuPosition(float value) {
    // Every menu holds at most 1024 entries; anything beyond selects nothing.
    if (!(value > -1.0f && value < 1025.0f)) return -1;
    return static_cast<int>(value);
}

}  // namespace veltrane
