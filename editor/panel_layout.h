#pragma once

#include <array>
#include <string>

#include "engine/param_index.h"
#include "platform/gui/color.h"

namespace veltrane {

// The panel's bitmap resources; image slot i of the registry holds id 271 + i.
enum PanelBitmap : int {
    kPanelBackground = 271,  // 600 x 470, every caption drawn in
    kKnobStrip = 272,        // 67 faces of 22 x 22
    kVolumeKnobStrip = 273,  // 80 faces of 20 x 20
    kOpenBankFace = 274,
    kSaveBankFace = 275,
    kOpenPatchFace = 276,
    kSavePatchFace = 277,
    kRenameArrow = 278,
    kManualFace = 279,
    kLearnFace = 280,
    kUpdateFace = 281,
    kNextPatchArrow = 282,
    kPreviousPatchArrow = 283,
    kNextSampleArrow = 284,
    kPreviousSampleArrow = 285,
    kNextEffectArrow = 286,
    kPreviousEffectArrow = 287,
    kNextShapeArrow = 288,
    kPreviousShapeArrow = 289,
};
inline constexpr int kPanelImageCount = 19;

// The window's fixed size in pixels: the background's.
inline constexpr int kPanelWidth = 600;
inline constexpr int kPanelHeight = 470;

inline constexpr int kKnobFrames = 67;
inline constexpr int kVolumeKnobFrames = 80;

// The text of the name field and of every menu.
inline constexpr kit::CColor kControlGrey{134, 134, 134, 0};

enum class ControlKind { kNameField, kKickButton, kOnOffButton, kKnob, kMenu, kPatchMenu };

// One control of the panel. Image controls take their size from the image;
// width and height are used by the name field and the menus only.
struct PanelControl {
    int tag;  // the parameter index
    ControlKind kind;
    int left;
    int top;
    int width;
    int height;
    int bitmap;  // resource id, 0 for none
    int frames;  // knob faces in the strip
};

inline constexpr int kPanelControlCount = 53;

// In creation order, which is drawing order.
extern const std::array<PanelControl, kPanelControlCount> kPanelControls;

// Positions of the menus' entries.
inline constexpr int kGroupMenuBaseEntries = 4;  // "G1".."G4", always present
inline constexpr int kSampleSetEntries = 121;
inline constexpr int kProgramMenuEntries = 64;

// "%d. %s": the set's number from 1, then its display name when it is
// available, otherwise its soundpack's label.
std::string sampleMenuEntry(int set, bool available, const std::string& displayName, const std::string& soundpackLabel);

// The menu position a whole-number parameter selects: truncated toward zero, -1
// (which every menu ignores) for a value that is not a number or lies far outside
// any menu.
int menuPosition(float value);

}  // namespace veltrane
