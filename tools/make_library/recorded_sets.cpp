/*
 * Holds the table that says which sets are built from SoundFont presets, and looks its rows up by
 * set number. A row pairs a set number with its layers, and a layer names a preset by bank and
 * program, with optional changes of pitch, level, pan and note range. importRecordedSet walks the
 * layers of a row, finds each preset and merges the adjusted regions into one set. A number
 * without a row, such as 27 or 56, yields a null pointer. The table is constant, so lookups change
 * no state.
 */
#include "recorded_sets.h"

namespace veltrane::make_library {

namespace {

// Layers below the main one sit lower, as in the synthesised sets.
constexpr double kSecond = -5.2;
// These offsets are decibels, which placeRegion adds to the gain of the layer's regions: -5.2 is
// about 0.55 of the amplitude, -9.1 about 0.35. Set 15 uses both, with the octave below at kSecond
// and the octave above at kThird.
constexpr double kThird = -9.1;

// General MIDI program numbers (bank 0), and the drum kits of bank 128.
// clang-format off
enum Gm {
    // Programs count from 0, as a MIDI program change sends them, so kTrumpet is 56 where a list
    // counting from 1 says 57. findPreset compares the number exactly, and a preset the SoundFont
    // lacks makes the import of the whole set fail.
    kPiano = 0, kBrightPiano = 1, kElectricGrand = 2, kHonkyTonk = 3, kTines = 4, kFmPiano = 5, kHarpsichord = 6, kClavinet = 7,
    kCelesta = 8, kGlockenspiel = 9, kMusicBox = 10, kVibraphone = 11, kMarimba = 12, kTubularBells = 14,
    kDrawbarOrgan = 16, kPercussiveOrgan = 17, kChurchOrgan = 19, kNylonGuitar = 24, kFingeredBass = 33,
    // In a split the two ranges must meet without overlap, since both limits are inclusive: set 54
    // plays kSynthBass up to note 47 and the organ from 48, set 67 the cello up to 59 and the
    // violin from 60. The limits apply to the notes played, after any transposition.
    kSynthBass = 38, kViolin = 40, kCello = 42, kPizzicato = 45, kHarp = 46, kTimpani = 47, kStrings = 48,
    kSlowStrings = 49, kChoirAahs = 52, kVoiceOohs = 53, kTrumpet = 56, kMutedTrumpet = 59, kFrenchHorns = 60,
    kBrassSection = 61, kOboe = 68, kClarinet = 71, kFlute = 73, kPanFlute = 75, kWarmPad = 89,
    kSitar = 104, kKoto = 107, kKalimba = 108, kTinkleBell = 112, kSteelDrums = 114,
};
// clang-format on
enum Kit { kStandardKit = 0, kElectronicKit = 24, kTr808Kit = 25 };

// Only the program is set; the other fields keep their defaults. A layer that changes more is
// written out in the table, its designators in the order the fields are declared, as C++ requires.
// A transpose of 12 makes note 48 play what the preset has at 60.
RecordedLayer gm(int program) { return {.program = program}; }
// The bank is what tells a kit from an instrument, as the numbers overlap: 24 is kNylonGuitar
// through gm() but kElectronicKit here. Both enums convert to int, so the compiler does not catch
// a mix-up. The drum bank also makes importRecordedSet skip fillKeyGaps, so a drum is not
// stretched over neighbouring keys.
RecordedLayer kit(int program) { return {.bank = kDrumBank, .program = program}; }

// clang-format off
const std::vector<RecordedSet> kRecorded = {
    {0, {gm(kPiano)}},
    {1, {gm(kBrightPiano)}},
    {2, {gm(kHonkyTonk)}},
    {3, {gm(kTines)}},
    {4, {{.program = kTines, .levelDb = -4}}},
    {5, {gm(kElectricGrand)}},
    {6, {gm(kPiano), {.program = kStrings, .levelDb = kSecond}}},
    {7, {gm(kPiano), {.program = kWarmPad, .levelDb = kSecond}}},
    {8, {gm(kTines), {.program = kWarmPad, .levelDb = kSecond}}},
    {9, {gm(kClavinet)}},
    {10, {gm(kHarpsichord)}},
    {11, {gm(kHarpsichord), {.program = kHarpsichord, .transpose = 12, .levelDb = kSecond}}},
    {12, {gm(kDrawbarOrgan)}},
    {13, {gm(kPercussiveOrgan)}},
    {14, {gm(kChurchOrgan)}},
    {15, {gm(kChurchOrgan), {.program = kChurchOrgan, .transpose = 12, .levelDb = kThird},
          {.program = kChurchOrgan, .transpose = -12, .levelDb = kSecond}}},
    {16, {gm(kChurchOrgan), {.program = kChoirAahs, .levelDb = kSecond}}},
    {17, {gm(kStrings)}},
    {18, {gm(kStrings), {.program = kStrings, .transpose = 12, .levelDb = kSecond}}},
    {19, {{.program = kStrings, .cents = -6, .pan = -0.7}, {.program = kStrings, .cents = 6, .pan = 0.7}}},
    {20, {gm(kBrassSection)}},
    {21, {{.program = kBrassSection, .levelDb = -4}}},
    {22, {gm(kStrings), {.program = kBrassSection, .levelDb = kSecond}}},
    {23, {gm(kChoirAahs)}},
    {24, {gm(kVoiceOohs)}},
    {25, {gm(kChoirAahs), {.program = kVoiceOohs, .transpose = 12, .levelDb = kThird},
          {.program = kWarmPad, .levelDb = kThird}}},
    {26, {gm(kFingeredBass)}},
    {28, {{.program = kFingeredBass, .highNote = 54}, {.program = kPiano, .lowNote = 55}}},
    {29, {{.program = kFingeredBass, .highNote = 54}, {.program = kTines, .lowNote = 55}}},
    {30, {gm(kNylonGuitar)}},
    {31, {gm(kHarp)}},
    {32, {gm(kHarp), {.program = kStrings, .levelDb = kSecond}}},
    {33, {gm(kMarimba)}},
    {34, {gm(kVibraphone)}},
    {35, {gm(kGlockenspiel)}},
    {36, {gm(kTubularBells)}},
    {37, {gm(kMusicBox)}},
    {38, {gm(kWarmPad), {.program = kGlockenspiel, .levelDb = kSecond}}},
    {42, {gm(kFlute)}},
    {43, {gm(kFlute), {.program = kStrings, .levelDb = kSecond}}},
    {47, {kit(kStandardKit)}},
    {48, {kit(kElectronicKit)}},
    {49, {gm(kMarimba), {.program = kWarmPad, .levelDb = kSecond}}},
    {50, {gm(kVibraphone), {.program = kWarmPad, .levelDb = kThird}}},
    {51, {{.program = kPiano, .cents = -2, .pan = -0.35}, {.program = kPiano, .cents = 2, .pan = 0.35}}},
    {52, {gm(kTines), {.program = kStrings, .levelDb = kSecond}}},
    {53, {gm(kVoiceOohs), {.program = kWarmPad, .levelDb = kSecond}}},
    {54, {{.program = kSynthBass, .highNote = 47}, {.program = kDrawbarOrgan, .lowNote = 48}}},
    {55, {gm(kClavinet), {.program = kElectricGrand, .levelDb = kSecond}}},

    {57, {gm(kCello)}},
    {58, {gm(kViolin)}},
    {59, {gm(kPizzicato)}},
    {60, {gm(kTrumpet)}},
    {61, {gm(kFrenchHorns)}},
    {62, {gm(kClarinet)}},
    {63, {gm(kOboe)}},
    {64, {gm(kTimpani)}},
    {65, {gm(kCelesta)}},
    {66, {gm(kSlowStrings)}},
    {67, {{.program = kCello, .highNote = 59}, {.program = kViolin, .lowNote = 60}}},
    {68, {{.program = kFrenchHorns, .cents = -5, .pan = -0.4}, {.program = kFrenchHorns, .cents = 5, .pan = 0.4}}},
    {69, {gm(kClarinet), {.program = kOboe, .transpose = 12, .levelDb = kSecond}}},
    {70, {gm(kPizzicato), {.program = kSlowStrings, .levelDb = kThird}}},
    {71, {gm(kTrumpet), {.program = kFrenchHorns, .transpose = -12, .levelDb = kSecond}}},

    {77, {gm(kFmPiano)}},
    {79, {kit(kTr808Kit)}},

    {82, {gm(kSitar)}},
    {83, {gm(kKoto)}},
    {84, {gm(kKalimba)}},
    {85, {gm(kSteelDrums)}},
    {86, {gm(kPanFlute)}},
    {87, {gm(kTinkleBell)}},
    {89, {kit(kStandardKit)}},
    {90, {gm(kSitar), {.program = kWarmPad, .transpose = -12, .levelDb = kThird}}},

    {91, {gm(kViolin), {.program = kViolin, .transpose = 12, .levelDb = kSecond}}},
    {92, {{.program = kCello, .cents = -7, .pan = -0.6}, gm(kCello), {.program = kCello, .cents = 7, .pan = 0.6}}},
    {93, {gm(kMutedTrumpet)}},
    {94, {{.program = kFrenchHorns, .levelDb = -4}}},
    {95, {gm(kClarinet), {.program = kSlowStrings, .levelDb = kSecond}}},
    {96, {gm(kCelesta), {.program = kSlowStrings, .levelDb = kSecond}}},
    {97, {gm(kSlowStrings), {.program = kTimpani, .levelDb = kSecond, .highNote = 59}}},
    {98, {gm(kSlowStrings), {.program = kFrenchHorns, .levelDb = kSecond},
          {.program = kTrumpet, .transpose = 12, .levelDb = kThird}}},
    {99, {{.program = kViolin, .pan = -0.5}, {.program = kCello, .transpose = -12, .pan = 0.5}}},

    {103, {gm(kFmPiano), {.program = kWarmPad, .levelDb = kSecond}}},

    {111, {gm(kKoto), {.program = kWarmPad, .levelDb = kThird}}},
    {112, {{.program = kKalimba, .pan = -0.3}, {.program = kKalimba, .transpose = 12, .levelDb = kSecond, .pan = 0.3}}},
    {113, {{.program = kSteelDrums, .cents = -6, .pan = -0.4},
           {.program = kSteelDrums, .cents = 6, .levelDb = kThird, .pan = 0.4}}},
    {114, {gm(kPanFlute), {.program = kPanFlute, .transpose = 12, .levelDb = kThird}}},
    {115, {gm(kTinkleBell), {.program = kTinkleBell, .transpose = -12, .levelDb = kSecond}}},
    {117, {{.program = kKoto, .highNote = 59}, {.program = kSitar, .lowNote = 60}}},
    {118, {gm(kKalimba), {.program = kSteelDrums, .levelDb = kSecond}}},
    {119, {gm(kPanFlute), {.program = kTinkleBell, .transpose = 12, .levelDb = kThird}}},
};
// clang-format on

}  // namespace

// The reference stays valid until the program ends. The vector is filled during static
// initialisation, so the initialiser of a global in another source file must not rely on it.
const std::vector<RecordedSet>& recordedSets() { return kRecorded; }

// Rows are searched by their number because gaps make it differ from their position: set 28 is at
// index 27. Were a number listed twice, the first row would win. The pointer leads into the table,
// so the caller must not delete it.
const RecordedSet* recordedSet(int set) {
    for (const RecordedSet& r : kRecorded)
        if (r.set == set) return &r;
    // Reached for a set that has no row and equally for a number out of range; the two look the
    // same to the caller.
    return nullptr;
}

}  // namespace veltrane::make_library
