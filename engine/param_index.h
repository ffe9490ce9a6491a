#pragma once

// Parameter indices as the host numbers them. 0..44 live in every program record
// and in the live copy the engine reads; 45..52 are momentary editor buttons.
namespace veltrane {

enum ParamIndex : int {
    kPatchSelect = 0,
    kGroupSelect = 1,
    kChangeName = 2,
    kPatchName = 3,
    kOpenPatch = 4,
    kSavePatch = 5,
    kOpenBank = 6,
    kSaveBank = 7,
    kManual = 8,
    kMultisample = 9,
    kAttack = 10,
    kDecay = 11,
    kSustain = 12,
    kRelease = 13,
    kVelo = 14,
    kCutoff = 15,
    kReso = 16,
    kFAttack = 17,
    kFDecay = 18,
    kFSustain = 19,
    kFRelease = 20,
    kFAmount = 21,
    kFVelo = 22,
    kCoarse = 23,
    kFine = 24,
    kEnsAmount = 25,
    kEnsMix = 26,
    kEffType = 27,
    kEffBase = 28,
    kEffRate = 29,
    kEffDepth = 30,
    kEffFeed = 31,
    kEffShape = 32,
    kEffMix = 33,
    kLfoRate = 34,
    kLfoDepth = 35,
    kDelTime1 = 36,
    kDelFeed1 = 37,
    kDelMix1 = 38,
    kDelTime2 = 39,
    kDelFeed2 = 40,
    kDelMix2 = 41,
    kVol = 42,
    kLearn = 43,
    kUpdate = 44,
    kIncPatchBtn = 45,
    kDecPatchBtn = 46,
    kIncSampBtn = 47,
    kDecSampBtn = 48,
    kIncEffBtn = 49,
    kDecEffBtn = 50,
    kIncShapeBtn = 51,
    kDecShapeBtn = 52,
};

inline constexpr int kProgramParamCount = 45;  // stored in a program record
inline constexpr int kParamCount = 53;         // reported to the host

// Whole-number parameters (Multisample, EffType, EffShape) are floats read this way,
// so a value a rounding step below the number still reads as that number. Values
// from files and automation may be NaN or huge: those read as 0 instead of an
// undefined conversion.
inline int wholeParam(float value) {
    float v = value + 0.1f;
    return (v > -2.0e9f && v < 2.0e9f) ? static_cast<int>(v) : 0;
}

}  // namespace veltrane
