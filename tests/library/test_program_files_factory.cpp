/*
 * Generates the four factory soundpacks once from a made-up catalogue, then examines the files
 * from several sides: size, sets used, parameter ranges, voicing, variety of effects, and names.
 * The suite setup writes the catalogue and two sound definitions before it runs the generator, and
 * the tests only read the result. Two further checks build the images again and load them into a
 * host's store. The last test needs no files and checks how a name and a loop flag choose the kind
 * of sound.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "library/factory_programs.h"
#include "library/program_names.h"
#include "library/soundpacks.h"
#include "test_program_files_host.h"

namespace veltrane::test {
namespace {

// Names of the kind the library generator writes; the two last base sets name no
// instrument, so their definitions decide (Nebula loops, Zorblat does not).
const char* const kBaseNames[] = {
    "DarkPad",      "WarmStrings", "GlassBells", "ChurchOrgan", "GrandPiano", "NylonGuitar", "SynthBrass",
    "SoftFlute",    "AngelChoir",  "DeepBass",   "SawLead",     "RockDrums",  "TinePiano",   "Felt Mallet",
    "CelloSection", "BrightBrass", "PanPipe",    "PluckHarp",   "AirPad",     "SubBass",     "SquareLead",
};
// There are 21 names, and lookups wrap around with a remainder, so more sets than names can be
// served.
constexpr int kNamedBase = sizeof(kBaseNames) / sizeof(kBaseNames[0]);

std::string setName(int set) {
    if (set == 55) return "Nebula";
    if (set == 56) return "Zorblat";
    // The set number is appended because the names wrap: set 0 is DarkPad0 and set 21 is
    // DarkPad21.
    if (set < kBaseSetCount) return kBaseNames[set % kNamedBase] + std::to_string(set);
    const int pack = soundpackOfSetValue(static_cast<float>(set));
    // 5 and 21 share no factor, so 21 sets in a row get 21 different names before any repeats. For
    // 60 the index is 60 * 5 % 21 = 300 % 21 = 6. The backslash after the folder is part of the
    // catalogue entry.
    return "sp" + std::to_string(pack) + "\\" + kBaseNames[(set * 5) % kNamedBase];
}

// Only the name and the loop flag right after it vary; the other fields are the same in each
// definition. Nebula and Zorblat can thus differ in their voicing only through these two.
void writeDefinition(const TempFolder& folder, const std::string& name, bool looped) {
    std::string text = "<header><0>";
    text += std::string("<1><") + name + "><" + (looped ? "1" : "0") + "><0><0>";
    for (int i = 0; i < 12; ++i) text += "<0>";
    text += "<0><127><0><127><1><1><0><0><0><0><0>";
    writeBytes(folder.file(name + ".SF.txt"), std::vector<unsigned char>(text.begin(), text.end()));
}

// The folder and the result are static because the whole suite shares one generated set of files.
// A test that changed a file here would disturb the tests after it.
class FactoryPrograms : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new TempFolder;
        std::string catalogue;
        // The sets are written in rising order, one to a line, so a set's number is its position
        // in the catalogue. Adding or dropping an entry would shift the sets after it.
        for (int set = 0; set < 121; ++set) catalogue += "<" + setName(set) + ">\n";
        writeBytes(folder->file("sf.txt"), std::vector<unsigned char>(catalogue.begin(), catalogue.end()));
        writeDefinition(*folder, "Nebula", true);
        writeDefinition(*folder, "Zorblat", false);
        // The generator must run last, since it works from the catalogue and definitions written
        // above. Its result is only stored here, and the first test asserts it.
        written = writeFactorySoundpacks(folder->path());
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    static std::vector<ProgramRecord> pack(int n) {
        const auto bytes = readBytes(soundpackPath(folder->path(), n));
        std::vector<ProgramRecord> records(bytes.size() / sizeof(ProgramRecord));
        // Copying into a vector of records gives them proper alignment, which a cast of the byte
        // buffer would not promise.
        std::memcpy(records.data(), bytes.data(), records.size() * sizeof(ProgramRecord));
        return records;
    }

    static TempFolder* folder;
    static bool written;
};
TempFolder* FactoryPrograms::folder = nullptr;
bool FactoryPrograms::written = false;

// The finite check is needed because infinity equals its own floor and would otherwise pass as
// whole.
bool whole(float v) { return std::isfinite(v) && v == std::floor(v); }

TEST_F(FactoryPrograms, FourSoundpacksOf256Programs) {
    ASSERT_TRUE(written);
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(readBytes(soundpackPath(folder->path(), n)).size(), 52224u) << n;
    }
    const auto names = folder->names();
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& s) { return s.find(".tmp") != std::string::npos; }),
              0);
}

TEST_F(FactoryPrograms, EveryProgramPlaysItsOwnSoundpacksSets) {
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        // The binary search below relies on this list being in ascending order.
        const std::vector<int> sets = soundpackSets(n);
        std::map<int, int> uses;
        for (const ProgramRecord& r : pack(n)) {
            const float set = r.params[kMultisample];
            ASSERT_TRUE(whole(set));
            ASSERT_TRUE(std::binary_search(sets.begin(), sets.end(), static_cast<int>(set))) << set;
            EXPECT_EQ(soundpackOfSetValue(set), n);
            ++uses[static_cast<int>(set)];
        }
        // The map holds only sets that were met, and each was found in the list above, so equal
        // sizes mean that no set was left out.
        EXPECT_EQ(uses.size(), sets.size()) << "every set of the soundpack has programs";
    }
    // The four sizes add up to 57 + 24 + 21 + 19 = 121, the number of catalogue entries written in
    // the setup.
    EXPECT_EQ(soundpackSets(0).size(), 57u);
    EXPECT_EQ(soundpackSets(1).size(), 24u);
    EXPECT_EQ(soundpackSets(2).size(), 21u);
    EXPECT_EQ(soundpackSets(3).size(), 19u);
}

TEST_F(FactoryPrograms, ParametersLieInTheirRanges) {
    for (int n = 0; n < 4; ++n) {
        for (const ProgramRecord& r : pack(n)) {
            for (int i = 0; i < kProgramParamCount; ++i) ASSERT_TRUE(std::isfinite(r.params[i])) << i;
            for (int i = 0; i <= kManual; ++i) EXPECT_EQ(r.params[i], 0.0f) << i;
            for (int i = kAttack; i <= kVol; ++i) {
                // These two hold whole numbers that pick a type or shape, not amounts from 0 to 1,
                // so they get their own checks below.
                if (i == kEffType || i == kEffShape) continue;
                EXPECT_GE(r.params[i], 0.0f) << i;
                EXPECT_LE(r.params[i], 1.0f) << i;
            }
            EXPECT_TRUE(whole(r.params[kEffType]));
            EXPECT_GE(r.params[kEffType], 0.0f);
            EXPECT_LE(r.params[kEffType], 132.0f);
            EXPECT_TRUE(whole(r.params[kEffShape]));
            EXPECT_LE(r.params[kEffShape], 13.0f);
            EXPECT_EQ(r.params[kLearn], 0.0f);
        }
    }
}

// The properties a player hears: the filter never closes before the amplitude
// release ends, the wheel gives vibrato rather than a flat bend, tuning is centred.
TEST_F(FactoryPrograms, ProgramsAreVoicedToPlay) {
    for (int n = 0; n < 4; ++n) {
        for (const ProgramRecord& r : pack(n)) {
            EXPECT_GE(r.params[kFRelease], r.params[kRelease]);
            EXPECT_GT(r.params[kLfoRate], 0.0f);
            EXPECT_EQ(r.params[kCoarse], 0.5f);
            EXPECT_EQ(r.params[kFine], 0.5f);
            EXPECT_LE(r.params[kReso], 0.3f);
            EXPECT_LE(r.params[kEnsMix], 0.5f);
            EXPECT_LE(r.params[kDelMix1], 0.3f);
            EXPECT_LE(r.params[kDelMix2], 0.3f);
            // A mix below 0.01 counts as no effect at all. Type 47 is exempt and may have any mix.
            EXPECT_TRUE(r.params[kEffMix] >= 0.01f || r.params[kEffType] == 47.0f) << "effect bypassed";
        }
    }
}

TEST_F(FactoryPrograms, EffectsAndSpaceAreSpreadNotEverywhere) {
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        std::set<float> types;
        std::set<std::string_view> words;
        int echoed = 0, ensembled = 0;
        for (const ProgramRecord& r : pack(n)) {
            types.insert(r.params[kEffType]);
            words.insert(effectWord(r.params[kEffType]));
            // The comparison adds 1 or 0, so this counts the programs with an echo. Of 256
            // programs, at least 26 and at most 128 must have one.
            echoed += r.params[kDelMix1] > 0.0f;
            ensembled += r.params[kEnsMix] >= 0.01f;
        }
        EXPECT_GE(types.size(), 10u);
        EXPECT_GE(words.size(), 6u);
        EXPECT_GT(echoed, 256 / 10);
        EXPECT_LE(echoed, 256 / 2);
        EXPECT_GT(ensembled, 256 / 10);
        EXPECT_LT(ensembled, 256);
    }
}

TEST_F(FactoryPrograms, KindsShapeTheEnvelopes) {
    const auto programs = pack(0);
    // Base sets 0 (DarkPad0), 11 (RockDrums11), 9 (DeepBass9), 3 (ChurchOrgan3).
    auto of = [&](int set) {
        // Several programs can play one set, and the first match stands for it. The match is exact
        // because small whole numbers are exact as floats.
        for (const ProgramRecord& r : programs) {
            if (r.params[kMultisample] == set) return r;
        }
        ADD_FAILURE() << "no program for set " << set;
        // A missing set is recorded as a failure, and the zeroed record lets the remaining checks
        // still run.
        return ProgramRecord{};
    };
    const ProgramRecord pad = of(0), drums = of(11), bass = of(9), organ = of(3), nebula = of(55), zorblat = of(56);
    EXPECT_GT(pad.params[kAttack], 0.3f);
    EXPECT_EQ(drums.params[kAttack], 0.0f);
    EXPECT_EQ(drums.params[kSustain], 0.0f);
    EXPECT_GT(pad.params[kRelease], drums.params[kRelease]);
    EXPECT_EQ(organ.params[kSustain], 1.0f);
    EXPECT_EQ(bass.params[kEnsMix], 0.0f);
    // The lookup above saw only one program of set 9, so this loop covers the others as well.
    for (const ProgramRecord& r : programs) {
        if (r.params[kMultisample] == 9) {
            EXPECT_EQ(r.params[kDelMix1], 0.0f) << "no echoes on a bass";
        }
    }
    // Unnamed sets: the looped one is voiced as a pad, the one-shot one as a pluck.
    EXPECT_GT(nebula.params[kAttack], 0.3f);
    EXPECT_EQ(zorblat.params[kAttack], 0.0f);
    EXPECT_LT(zorblat.params[kSustain], 0.5f);
}

TEST_F(FactoryPrograms, PairsShareASetAndAnEffectAndSplitItsName) {
    for (int n = 0; n < 4; ++n) {
        const auto programs = pack(n);
        // The set starts empty for each soundpack, so names must be unique within a soundpack,
        // while two soundpacks may share one.
        std::set<std::string> names;
        for (int p = 0; p < 256; p += 2) {
            const ProgramRecord& even = programs[p];
            const ProgramRecord& odd = programs[p + 1];
            EXPECT_EQ(even.params[kMultisample], odd.params[kMultisample]);
            EXPECT_EQ(even.params[kEffType], odd.params[kEffType]);
            for (const ProgramRecord* r : {&even, &odd}) {
                const std::string name(programName(*r));
                // Fewer than 24 characters leaves room for the closing zero in the name field.
                EXPECT_LT(name.size(), 24u);
                // Searching backwards from position 0 can match only at the start, so this tests
                // for a prefix.
                EXPECT_EQ(name.rfind(std::string(effectWord(r->params[kEffType])) + " ", 0), 0u) << name;
                EXPECT_TRUE(names.insert(name).second) << "two programs named " << name;
            }
        }
    }
    const auto programs = pack(0);
    const std::string first(programName(programs[0])), second(programName(programs[1]));
    // The text is compared from the first blank on, so the test does not depend on which effect
    // word was chosen. DarkPad0 splits into Dark for the even program and Pad0 for the odd one.
    EXPECT_EQ(first.substr(first.find(' ')), " Dark") << first;
    EXPECT_EQ(second.substr(second.find(' ')), " Pad0") << second;
}

TEST_F(FactoryPrograms, BuildingIsDeterministic) {
    for (int n = 0; n < 4; ++n) {
        // This builds the image again in memory and compares it with the file from the suite
        // setup, so it also shows that the file holds the image unchanged.
        const SoundpackImage image = buildFactorySoundpack(folder->path(), n);
        const auto bytes = readBytes(soundpackPath(folder->path(), n));
        ASSERT_EQ(bytes.size(), sizeof image);
        EXPECT_EQ(std::memcmp(bytes.data(), image.data(), sizeof image), 0) << n;
    }
}

TEST_F(FactoryPrograms, StartUpLoadsThemIntoTheQuarters) {
    FakeProgramStoreHost host;
    host.folder = folder->path();
    ASSERT_TRUE(loadSoundpacks(host));
    for (int n = 0; n < 4; ++n) {
        const auto bytes = readBytes(soundpackPath(folder->path(), n));
        // Soundpack n fills programs 256 * n to 256 * n + 255, so soundpack 2 lands in 512 to 767.
        EXPECT_EQ(recordBytes(host, 256 * n, 256), bytes) << n;
    }
}

TEST(FactorySoundKind, NamesAndLoopsChooseTheKind) {
    struct Case {
        const char* name;
        std::optional<bool> looped;
        SoundKind kind;
    };
    // A known word in the name outranks the loop flag: RockDrums stays percussion although it
    // loops. Some names contain a second word that must not win, such as Harp in Harpsichord or
    // Guitar in BassGuitar. Without a known word, a loop means pad, no loop means pluck, and an
    // unknown flag falls back to keys.
    for (const Case& c : {Case{"DarkPad", {}, SoundKind::kPad}, Case{"WarmStrings", {}, SoundKind::kStrings},
                          Case{"GlassBells", {}, SoundKind::kBells}, Case{"PipeOrgan", {}, SoundKind::kOrgan},
                          Case{"SynthBrass", {}, SoundKind::kBrass}, Case{"SynthLead", {}, SoundKind::kLead},
                          Case{"BassGuitar", {}, SoundKind::kBass}, Case{"Harpsichord", {}, SoundKind::kKeys},
                          Case{"ConcertHarp", {}, SoundKind::kPluck}, Case{"BreathyFlute", {}, SoundKind::kWinds},
                          Case{"RockDrums", true, SoundKind::kPercussion}, Case{"Nebula", true, SoundKind::kPad},
                          Case{"Nebula", false, SoundKind::kPluck}, Case{"Nebula", {}, SoundKind::kKeys}}) {
        EXPECT_EQ(soundKindOf(c.name, c.looped), c.kind) << c.name;
    }
}

}  // namespace
}  // namespace veltrane::test
