/*
 * Runs the sample set loader against a real folder on disk and checks the table of zones it leaves
 * behind. Fixture tests start with a fresh folder holding a catalogue, definition files and raw
 * samples. The catalogue has to be read before a load, since a set's number is looked up there to
 * find its definition, whose entries in turn name the samples. The library remembers the last set
 * asked for, even when that load failed, and skips a repeated request, so tests go through another
 * set to force a reload.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "library/sample_set_loader.h"

namespace veltrane::test {
namespace {

namespace fs = std::filesystem;

// An installation folder of its own, removed with everything in it.
class InstallFolder {
public:
    InstallFolder() {
        // mkdtemp overwrites the X's in place, which is why the pattern is a local, writable
        // string.
        std::string pattern = (fs::temp_directory_path() / "veltrane-sets-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no temporary folder";
        path_ = pattern;
    }
    ~InstallFolder() {
        // The error_code overload keeps remove_all from throwing on a file system error; an
        // exception leaving a destructor would end the whole test run.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    InstallFolder(const InstallFolder&) = delete;
    InstallFolder& operator=(const InstallFolder&) = delete;

    const std::string& path() const { return path_; }

    void write(const std::string& relative, const std::string& bytes) const {
        const fs::path file = fs::path(path_) / relative;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    void writeFrames(const std::string& relative, const std::vector<int16_t>& frames) const {
        std::string bytes;
        for (const int16_t f : frames) {
            bytes += static_cast<char>(static_cast<uint16_t>(f) & 0xff);
            bytes += static_cast<char>(static_cast<uint16_t>(f) >> 8);
        }
        write(relative, bytes);
    }
    // A catalogue of 121 entries: the named ones and "Unused<i>" for the rest.
    void writeCatalogue(const std::map<int, std::string>& names) const {
        std::string text = "Veltrane test catalogue\n";
        // A set's number is its position among the bracketed names, so the gaps need fillers: the
        // Strings entry is set 57 only with 57 names before it. The title line has no brackets and
        // does not count.
        for (int set = 0; set < kSampleSetCount; ++set) {
            const auto it = names.find(set);
            text += "<" + (it != names.end() ? it->second : "Unused" + std::to_string(set)) + ">\n";
        }
        write("sf.txt", text);
    }

private:
    std::string path_;
};

std::vector<int16_t> sine(std::size_t frames, double period, double amplitude = 12000) {
    std::vector<int16_t> out(frames);
    for (std::size_t i = 0; i < frames; ++i)
        out[i] = static_cast<int16_t>(
            std::lround(amplitude * std::sin(2 * std::numbers::pi * static_cast<double>(i) / period)));
    return out;
}

// One entry of a definition file; numbers are text so that a case can write anything.
struct Entry {
    // The defaults describe a single one-shot zone over the whole key and velocity range. Tests
    // set fields with designated initialisers, which must follow the declaration order, so moving
    // a field can break them.
    std::string fileCount = "1";
    std::string file1 = "sine", loop1 = "0";
    std::string file2 = "", loop2 = "0";
    std::string lowKey = "0", highKey = "127", lowVelocity = "0", highVelocity = "127";
    std::string gainLeft = "1", gainRight = "1", keyOffset = "0", tuneOffset = "0";
    // The first three tokens are file 1's loop start, loop end and sustain flag, and the next
    // three are file 2's. All zeros means that a zone has no loop points.
    std::vector<std::string> spare = std::vector<std::string>(12, "0");  // the tokens after the files
    bool endMark = false;
};

// Writes the set name and tune, then one line per entry. An entry with one file comes to 28
// bracketed tokens: the count, 4 for the file, 12 spare, 8 for ranges, gains and offsets, and 3
// zeros. A second file adds 4. Tokens carry no label of their own, so their order must match what
// the loader expects.
std::string definition(const std::vector<Entry>& entries, const std::string& setTune = "0") {
    std::string text = "<Test set> tune <" + setTune + ">\n";
    for (const Entry& e : entries) {
        text += (e.endMark ? "<<<" : "<") + e.fileCount + ">";
        text += " file <" + e.file1 + "> loop <" + e.loop1 + "> <0> <0>";
        // A count above 2 still writes just two file groups, which leaves the loader to reuse the
        // second.
        if (std::atoi(e.fileCount.c_str()) > 1) text += " file <" + e.file2 + "> loop <" + e.loop2 + "> <0> <0>";
        for (const std::string& t : e.spare) text += " <" + t + ">";
        text +=
            " keys <" + e.lowKey + "> <" + e.highKey + "> velocity <" + e.lowVelocity + "> <" + e.highVelocity + ">";
        text +=
            " gains <" + e.gainLeft + "> <" + e.gainRight + "> offsets <" + e.keyOffset + "> <" + e.tuneOffset + ">";
        text += " <0> <0> <0>\n";
    }
    return text;
}

// A three-zone set of short sines as set 0, a soundpack-1 set in sp1 as set 57,
// a soundpack-2 set as set 75.
class SampleSets : public ::testing::Test {
protected:
    // The zones of set 0 meet at keys 59/60 and 83/84 and differ in length, so a mix-up between
    // them shows. The soundpack sets are written in full but without their bank files, so they
    // load only once a test adds the bank.
    void SetUp() override {
        folder.writeCatalogue({{0, "Trio"}, {57, "sp1\\Strings"}, {75, "sp2\\Brass"}});
        folder.writeFrames("low.raw", sine(2000, 200));
        folder.writeFrames("mid.raw", sine(3000, 100));
        folder.writeFrames("high.raw", sine(4000, 50));
        Entry low{.file1 = "low", .highKey = "59", .gainLeft = "0.5", .gainRight = "0.25", .keyOffset = "12"};
        Entry mid{.file1 = "mid", .loop1 = "1", .lowKey = "60", .highKey = "83", .tuneOffset = "-0.5"};
        Entry high{.file1 = "high", .lowKey = "84", .lowVelocity = "64"};
        folder.write("Trio.SF.txt", definition({low, mid, high}));
        folder.writeFrames("sp1/strings.raw", sine(6000, 100));
        folder.write("sp1/Strings.SF.txt", definition({Entry{.file1 = "strings", .loop1 = "1"}}));
        folder.writeFrames("sp2/brass.raw", sine(6000, 100));
        folder.write("sp2/Brass.SF.txt", definition({Entry{.file1 = "brass"}}));
        // Comes last because the catalogue must be on disk by now. Tests that rewrite Trio.SF.txt
        // need not repeat it, as the catalogue gives the path and not the contents.
        library.readCatalogue(folder.path());
    }

    // Loads `text` as set 0's definition, after another set so the load is not skipped.
    const ZoneTable& loadDefinition(const std::string& text) {
        folder.write("Trio.SF.txt", text);
        // Set 1 is in the catalogue but has no definition file, so loading it empties the table.
        // The reference returned below is to the library's own table, and the next call changes
        // what it shows.
        library.loadSampleSet(folder.path(), 1);
        library.loadSampleSet(folder.path(), 0);
        return library.zoneTable();
    }

    InstallFolder folder;
    SampleLibrary library;
};

TEST_F(SampleSets, LoadsEveryZoneWithItsRangesGainsAndData) {
    library.loadSampleSet(folder.path(), 0);
    EXPECT_EQ(library.heldSampleSet(), 0);
    const ZoneTable& table = library.zoneTable();
    ASSERT_EQ(table.count, 3u);

    struct Expect {
        const char* name;
        uint32_t frames, lowKey, highKey, lowVelocity;
        bool looped;
        float gainLeft, gainRight, keyOffset, tuneOffset;
    };
    const Expect expected[] = {
        {"low", 2000, 0, 59, 0, false, 0.5f, 0.25f, 12.0f, 0.0f},
        {"mid", 3000, 60, 83, 0, true, 1.0f, 1.0f, 0.0f, -0.5f},
        {"high", 4000, 84, 127, 64, false, 1.0f, 1.0f, 0.0f, 0.0f},
    };
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const SampleZone& z = table.zones[k];
        const Expect& e = expected[k];
        EXPECT_STREQ(z.name, e.name);
        ASSERT_NE(z.data, nullptr);
        EXPECT_EQ(z.frameCount, e.frames);
        EXPECT_EQ(z.playLength, e.frames - 3);
        EXPECT_EQ(z.looped != 0, e.looped);
        EXPECT_EQ(z.lowKey, e.lowKey);
        EXPECT_EQ(z.highKey, e.highKey);
        EXPECT_EQ(z.lowVelocity, e.lowVelocity);
        EXPECT_EQ(z.highVelocity, 127u);
        EXPECT_EQ(z.gainLeft, e.gainLeft);
        EXPECT_EQ(z.gainRight, e.gainRight);
        EXPECT_EQ(z.keyOffset, e.keyOffset);
        EXPECT_EQ(z.tuneOffset, e.tuneOffset);
        // Normalised: the sine's crest reaches the 16-bit peak (half of it once looped).
        int peak = 0;
        for (uint32_t i = 0; i < z.frameCount; ++i) peak = std::max(peak, std::abs(int{z.data[i]}));
        // A crest of 12000 is scaled to 32767 and cut to 32766. The looped zone's halves are 1500
        // frames apart, 15 whole cycles, so the cross-fade keeps the tone and halves it to 16383.
        EXPECT_NEAR(peak, e.looped ? 16383 : 32766, 2);
    }
}

// With the files deleted, an unchanged data pointer shows that the second request returned early.
// A set without a definition still becomes the held one, with no zones, and that is what sends the
// next request for set 0 back to disk.
TEST_F(SampleSets, AskingForTheHeldSetTouchesNoFile) {
    library.loadSampleSet(folder.path(), 0);
    const int16_t* data = library.zoneTable().zones[0].data;
    fs::remove(fs::path(folder.path()) / "Trio.SF.txt");
    fs::remove(fs::path(folder.path()) / "low.raw");

    library.loadSampleSet(folder.path(), 0);
    ASSERT_EQ(library.zoneTable().count, 3u);
    EXPECT_EQ(library.zoneTable().zones[0].data, data);

    library.loadSampleSet(folder.path(), 1);  // no definition file: nothing held
    EXPECT_EQ(library.zoneTable().count, 0u);
    EXPECT_EQ(library.heldSampleSet(), 1);
    library.loadSampleSet(folder.path(), 0);  // now really reloaded, and the file is gone
    EXPECT_EQ(library.zoneTable().count, 0u);
}

TEST_F(SampleSets, ATwoFileEntryGivesTwoZonesWithTheSameRanges) {
    folder.writeFrames("other.raw", sine(1500, 30));
    Entry both{.fileCount = "2",
               .file1 = "sine",
               .file2 = "other",
               .loop2 = "1",
               .lowKey = "40",
               .highKey = "50",
               .lowVelocity = "10",
               .highVelocity = "20",
               .gainLeft = "0.3",
               .gainRight = "0.7",
               .keyOffset = "-2",
               .tuneOffset = "0.1"};
    folder.writeFrames("sine.raw", sine(1000, 40));
    const ZoneTable& table = loadDefinition(definition({both}));
    ASSERT_EQ(table.count, 2u);
    const SampleZone& a = table.zones[0];
    const SampleZone& b = table.zones[1];
    EXPECT_STREQ(a.name, "sine");
    EXPECT_STREQ(b.name, "other");
    EXPECT_EQ(a.looped, 0);
    EXPECT_EQ(b.looped, 1);
    EXPECT_EQ(b.frameCount, 1500u);
    for (const SampleZone* z : {&a, &b}) {
        EXPECT_EQ(z->lowKey, 40u);
        EXPECT_EQ(z->highKey, 50u);
        EXPECT_EQ(z->lowVelocity, 10u);
        EXPECT_EQ(z->highVelocity, 20u);
        EXPECT_EQ(z->gainLeft, 0.3f);
        EXPECT_EQ(z->gainRight, 0.7f);
        EXPECT_EQ(z->keyOffset, -2.0f);
        EXPECT_EQ(z->tuneOffset, 0.1f);
    }
}

TEST_F(SampleSets, SpareTokensCarryEachFilesLoopPointsAndSustainFlag) {
    folder.writeFrames("long.raw", sine(9000, 100));
    folder.writeFrames("other.raw", sine(9000, 50));
    Entry looped{.fileCount = "2", .file1 = "long", .loop1 = "1", .file2 = "other", .loop2 = "1"};
    // The six sevens lie past both files' loop settings and must have no effect. Both loops fit in
    // 9000 frames, so their points come through unchanged.
    looped.spare = {"2000", "5000", "0", "1000", "1800", "1", "7", "7", "7", "7", "7", "7"};
    Entry plain{.file1 = "mid", .loop1 = "1"};  // as every stored file writes it: all spare tokens 0
    const ZoneTable& table = loadDefinition(definition({looped, plain}));
    ASSERT_EQ(table.count, 3u);
    EXPECT_EQ(table.zones[0].loopStart, 2000u);
    EXPECT_EQ(table.zones[0].loopEnd, 5000u);
    EXPECT_EQ(table.zones[0].loopSustain, 0);
    EXPECT_EQ(table.zones[1].loopStart, 1000u);
    EXPECT_EQ(table.zones[1].loopEnd, 1800u);
    EXPECT_EQ(table.zones[1].loopSustain, 1);
    EXPECT_EQ(table.zones[2].loopStart, 0u);
    EXPECT_EQ(table.zones[2].loopEnd, 0u);
    // The zone loops as it always has: the whole sample cross-faded onto itself.
    std::vector<int16_t> whole(3000);
    for (std::size_t i = 0; i < whole.size(); ++i) whole[i] = table.zones[2].data[i];
    EXPECT_EQ(table.zones[2].playLength, 2997u);
    for (std::size_t i = 0; i < 1500; ++i) ASSERT_EQ(whole[i], whole[i + 1500]) << i;
}

// Preparing a sample rewrites its frames, with a cross-fade for a loop or a fade-out for a long
// enough one-shot, so one block cannot serve both kinds. The first zone to name a file decides,
// and later zones take over its loop flag and play length whatever their own entry says.
TEST_F(SampleSets, ZonesNamingOneFileShareOneBlockPreparedByTheFirst) {
    folder.writeFrames("shared.raw", sine(5000, 100));
    folder.writeFrames("second.raw", sine(5000, 50));
    struct Case {
        std::string firstLoop, secondLoop;
    };
    for (const Case& c : {Case{"1", "0"}, Case{"0", "1"}}) {
        SCOPED_TRACE(c.firstLoop);
        Entry first{.file1 = "shared", .loop1 = c.firstLoop, .highKey = "60"};
        Entry second{.file1 = "shared", .loop1 = c.secondLoop, .lowKey = "61"};
        // Three files from one entry: file 2 is added again for the third.
        Entry triple{.fileCount = "3", .file1 = "second", .file2 = "shared", .loop2 = c.secondLoop};
        const ZoneTable& table = loadDefinition(definition({first, second, triple}));
        ASSERT_EQ(table.count, 5u);
        const SampleZone& z0 = table.zones[0];
        // The triple's files follow the first two zones: "second" at 2, then "shared" at 3 and 4.
        // So 0, 1, 3 and 4 share one block.
        for (const int k : {1, 3, 4}) {
            EXPECT_EQ(table.zones[k].data, z0.data) << k;
            EXPECT_EQ(table.zones[k].looped, z0.looped) << k;
            EXPECT_EQ(table.zones[k].playLength, z0.playLength) << k;
            EXPECT_STREQ(table.zones[k].name, "shared") << k;
        }
        EXPECT_EQ(z0.looped != 0, c.firstLoop == "1");
        EXPECT_NE(table.zones[2].data, z0.data);
        EXPECT_EQ(table.zones[1].lowKey, 61u);  // ranges stay each entry's own
        EXPECT_EQ(library.findZoneByName("shared"), 0);
        EXPECT_EQ(library.findZoneByName("second"), 2);
        EXPECT_EQ(library.findZoneByName("shar"), -1);
    }
    // Every block is released exactly once (the sanitizer build checks the frees).
    library.releaseZones();
    // Four zones pointed at one block, so releasing it per zone would free it four times. Pointers
    // and names are cleared too, not just the count.
    EXPECT_EQ(library.zoneTable().count, 0u);
    EXPECT_EQ(library.zoneTable().zones[0].data, nullptr);
    EXPECT_STREQ(library.zoneTable().zones[1].name, "");
}

// The third entry starts with <<<1>, so it and the entry after it are dropped: four entries give 2
// zones.
TEST_F(SampleSets, AThirdEntryWrittenWithThreeBracketsEndsTheSet) {
    Entry ended{.endMark = true};
    std::string text = definition({Entry{}, Entry{.lowKey = "5"}, ended, Entry{}});
    folder.writeFrames("sine.raw", sine(1000, 40));
    EXPECT_EQ(loadDefinition(text).count, 2u);

    // Only an entry's first token ends the set: three brackets elsewhere are read as a token.
    text = definition({Entry{}});
    text.replace(text.find("file <"), 6, "file <<<");
    EXPECT_EQ(loadDefinition(text).count, 1u);
    EXPECT_STREQ(library.zoneTable().zones[0].name, "sine");
}

// The set's tune of 0.5 is added to the zone's own: 0.25 gives 0.75 and -1 gives -0.5. The key
// offset is left alone.
TEST_F(SampleSets, TheSetTuneIsAddedToEveryZone) {
    folder.writeFrames("sine.raw", sine(1000, 40));
    const ZoneTable& table =
        loadDefinition(definition({Entry{.keyOffset = "3", .tuneOffset = "0.25"}, Entry{.tuneOffset = "-1"}}, "0.5"));
    ASSERT_EQ(table.count, 2u);
    EXPECT_EQ(table.zones[0].tuneOffset, 0.75f);
    EXPECT_EQ(table.zones[0].keyOffset, 3.0f);
    EXPECT_EQ(table.zones[1].tuneOffset, -0.5f);
}

// The backslash in the catalogue name becomes a slash in the path, and the display name drops the
// folder. An empty bank file is enough to make the set available, but the failed attempt left 57
// as the held set, so it takes a detour over set 0 to load it.
TEST_F(SampleSets, SoundpackSetsLiveInTheirSubFolderAndNeedTheirBank) {
    EXPECT_EQ(std::string(library.setPaths().path(57)), folder.path() + "/sp1/Strings.SF.txt");
    EXPECT_EQ(library.setDisplayName(57), "Strings");
    EXPECT_EQ(library.setDisplayName(0), "Trio");

    library.loadSampleSet(folder.path(), 0);
    library.loadSampleSet(folder.path(), 57);
    EXPECT_EQ(library.heldSampleSet(), 57);
    EXPECT_EQ(library.zoneTable().count, 0u);  // soundpack 1 is not installed
    EXPECT_FALSE(SampleLibrary::sampleSetAvailable(folder.path(), 57));

    folder.write("VeltraneSoundpack1.bnk", "");
    EXPECT_TRUE(SampleLibrary::sampleSetAvailable(folder.path(), 57));
    library.loadSampleSet(folder.path(), 57);  // held already: not tried again
    EXPECT_EQ(library.zoneTable().count, 0u);
    library.loadSampleSet(folder.path(), 0);
    library.loadSampleSet(folder.path(), 57);
    ASSERT_EQ(library.zoneTable().count, 1u);
    EXPECT_EQ(library.zoneTable().zones[0].frameCount, 6000u);  // read from sp1/strings.raw
}

// Set 75 belongs to soundpack 2, whose bank is absent. Its definition and sample do exist, so the
// empty table comes from the bank check alone, and the zones of set 0 must not linger.
TEST_F(SampleSets, ASetOfAMissingSoundpackEmptiesTheTable) {
    folder.write("VeltraneSoundpack1.bnk", "");
    library.loadSampleSet(folder.path(), 0);
    ASSERT_EQ(library.zoneTable().count, 3u);
    library.loadSampleSet(folder.path(), 75);
    EXPECT_EQ(library.heldSampleSet(), 75);
    EXPECT_EQ(library.zoneTable().count, 0u);
}

// The number is recorded as held even though it names nothing. Loading set 0 first proves that old
// zones are dropped. The list leaves out -1, the number a library holds before its first load.
TEST_F(SampleSets, SetNumbersOutside0To120HoldNoZones) {
    for (const int set : {-5, -2, 121, 5000, INT_MIN}) {
        SCOPED_TRACE(set);
        library.loadSampleSet(folder.path(), 0);
        library.loadSampleSet(folder.path(), set);
        EXPECT_EQ(library.heldSampleSet(), set);
        EXPECT_EQ(library.zoneTable().count, 0u);
        EXPECT_EQ(library.setDisplayName(set), "");
        EXPECT_FALSE(SampleLibrary::sampleSetAvailable(folder.path(), set));
    }
}

TEST(SampleSetIndex, AddsATenthAndTruncatesAndNamesNoSetForOddValues) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        int set;
    };
    // 7.95 + 0.1 is cut to 8, and -0.5 + 0.1 = -0.4 is cut to 0, so values slightly below zero
    // still mean set 0. 121 stands for no set. C++ leaves the conversion of NaN or an out-of-range
    // float to int undefined, so those have to be caught before the cast.
    const Case cases[] = {{7.0f, 7},    {7.95f, 8},  {0.0f, 0},  {-0.5f, 0}, {120.0f, 120}, {120.95f, 121},
                          {-2.5f, 121}, {1e9f, 121}, {nan, 121}, {inf, 121}, {-inf, 121}};
    for (const Case& c : cases) EXPECT_EQ(sampleSetIndex(c.value), c.set) << c.value;
}

// Soundpacks 1 to 3 each own two separate runs of numbers, so one boundary per pack is not enough.
// Testing both ends of a run catches a limit that is off by one.
TEST(SoundpackOfSet, RangesGiveTheirSoundpackAndLabel) {
    struct Case {
        int first, last, soundpack;
    };
    const Case cases[] = {{0, 56, 0}, {57, 71, 1}, {72, 81, 2}, {82, 90, 3}, {91, 99, 1}, {100, 110, 2}, {111, 120, 3}};
    for (const Case& c : cases) {
        for (const int set : {c.first, c.last}) {
            EXPECT_EQ(soundpackOfSet(set), c.soundpack) << set;
            EXPECT_EQ(SampleLibrary::soundpackLabel(set),
                      c.soundpack ? "In Soundpack " + std::to_string(c.soundpack) : std::string())
                << set;
        }
    }
    EXPECT_EQ(soundpackOfSet(121), -1);
    EXPECT_EQ(SampleLibrary::soundpackLabel(-1), "");
    // Set 56 needs no soundpack, so it counts as available even where the folder does not exist.
    EXPECT_TRUE(SampleLibrary::sampleSetAvailable("/nonexistent-veltrane-folder", 56));
}

TEST_F(SampleSets, BadDefinitionsGiveFewerZonesNeverACrash) {
    folder.writeFrames("sine.raw", sine(1000, 40));
    folder.write("odd.raw", std::string(2001, '\x01'));
    folder.write("tiny.raw", std::string(4, '\x10'));
    folder.write("empty.raw", "");

    std::vector<Entry> many(130);
    // The padding alone fills the byte limit, so the second definition starts beyond it and adds
    // no zone. The text after it is cut right before the second entry's low key, when its file
    // name has already been given.
    std::string longDefinition = definition({Entry{}}) + std::string(kDefinitionMaxBytes, ' ') + definition({Entry{}});
    std::string cutInsideEntry = definition({Entry{}, Entry{.lowKey = "7"}});
    cutInsideEntry.resize(cutInsideEntry.find("keys <7>"));

    struct Case {
        const char* what;
        std::string text;
        uint32_t zones;
    };
    const Case cases[] = {
        {"more than 128 zones", definition(many), 128},
        {"past 128,000 bytes", longDefinition, 1},
        {"no zone for a file count of 0 or less", definition({Entry{.fileCount = "0"}, Entry{.fileCount = "-3"}}), 0},
        {"a missing token reads as 0", cutInsideEntry, 2},
        {"not a definition at all", std::string("\0\xff<<\0>>><", 10), 0},
        {"no tokens", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(loadDefinition(c.text).count, c.zones);
    }
    EXPECT_EQ(library.zoneTable().zones[0].lowKey, 0u);  // after "no tokens": nothing left behind

    // The entry cut short still creates its zone, with 0 for what is missing.
    const ZoneTable& cut = loadDefinition(cutInsideEntry);
    EXPECT_EQ(cut.zones[1].lowKey, 0u);
    // The missing token is not replaced by the usual 127, so the key range is 0 to 0.
    EXPECT_EQ(cut.zones[1].highKey, 0u);
    EXPECT_NE(cut.zones[1].data, nullptr);
}

// A zone is made from its definition entry, and a bad sample file takes away only its frames. 2001
// bytes give 1000 frames and a play length of 997; 4 bytes give 2 frames, kept in memory but too
// few to play.
TEST_F(SampleSets, BadSampleFilesGiveZonesWithLessOrNoData) {
    folder.write("odd.raw", std::string(2001, '\x01'));
    folder.write("tiny.raw", std::string(4, '\x10'));
    folder.write("empty.raw", "");
    fs::create_directories(fs::path(folder.path()) / "folder.raw");
    // A pipe opened for reading waits for a writer, and none comes here, so the loader has to tell
    // that it is not a regular file beforehand.
    ASSERT_EQ(mkfifo((folder.path() + "/pipe.raw").c_str(), 0600), 0);  // opening it would block
    struct Case {
        std::string file;
        bool data;
        uint32_t frames, playLength;
    };
    const Case cases[] = {
        {"missing", false, 0, 0}, {"odd", true, 1000, 997}, {"tiny", true, 2, 0},
        {"empty", false, 0, 0},   {"folder", false, 0, 0},  {"pipe", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const ZoneTable& table = loadDefinition(definition({Entry{.file1 = c.file, .lowKey = "30"}}));
        ASSERT_EQ(table.count, 1u);  // the zone exists: it still matches notes
        const SampleZone& z = table.zones[0];
        EXPECT_EQ(z.data != nullptr, c.data);
        EXPECT_EQ(z.frameCount, c.frames);
        EXPECT_EQ(z.playLength, c.playLength);
        EXPECT_EQ(z.lowKey, 30u);
    }
}

// Leading blanks and a sign are accepted, and reading stops at the first character that does not
// fit. A whole number too large for int ends at INT_MAX. 1e999 overflows to infinity and becomes 0
// like inf and nan. The set tune of -inf has to be dropped as well, or adding it would make the
// zone's tune infinite.
TEST_F(SampleSets, NumbersReadAsAtoiAndAtofWithNonFiniteRealsAsZero) {
    folder.writeFrames("sine.raw", sine(1000, 40));
    Entry odd{.lowKey = " +12abc",
              .highKey = "99999999999",
              .lowVelocity = "x",
              .highVelocity = "\t-1",
              .gainLeft = "inf",
              .gainRight = "nan",
              .keyOffset = "1e999",
              .tuneOffset = " 2.5e-1semitones"};
    const ZoneTable& table = loadDefinition(definition({odd}, "-inf"));
    ASSERT_EQ(table.count, 1u);
    const SampleZone& z = table.zones[0];
    EXPECT_EQ(z.lowKey, 12u);
    EXPECT_EQ(z.highKey, static_cast<uint32_t>(INT_MAX));
    EXPECT_EQ(z.lowVelocity, 0u);
    EXPECT_EQ(z.highVelocity, 0xffffffffu);  // -1 compares as the largest unsigned value
    EXPECT_EQ(z.gainLeft, 0.0f);
    EXPECT_EQ(z.gainRight, 0.0f);
    EXPECT_EQ(z.keyOffset, 0.0f);
    EXPECT_EQ(z.tuneOffset, 0.25f);
}

TEST_F(SampleSets, LongFileNamesAreCutTo255Characters) {
    const std::string longName(300, 'x');
    const ZoneTable& table = loadDefinition(definition({Entry{.file1 = longName}, Entry{.file1 = longName + "y"}}));
    ASSERT_EQ(table.count, 2u);
    EXPECT_EQ(std::string(table.zones[0].name), std::string(255, 'x'));
    EXPECT_EQ(table.zones[0].data, nullptr);
    // The two names differ only in character 301, so after the cut they are the same and the
    // lookup gives the first zone.
    EXPECT_EQ(library.findZoneByName(std::string(255, 'x')), 0);
}

// The spaces alone fill the limit, which puts <Second> outside the part that is read. A new
// library is used because the fixture's own has already read a full catalogue.
TEST_F(SampleSets, CatalogueBeyond32768BytesIsNotRead) {
    std::string text = "<First>" + std::string(kCatalogueMaxBytes, ' ') + "<Second>";
    folder.write("sf.txt", text);
    SampleLibrary fresh;
    fresh.readCatalogue(folder.path());
    EXPECT_EQ(fresh.setDisplayName(0), "First");
    EXPECT_STREQ(fresh.setPaths().path(1), "");
    EXPECT_EQ(fresh.setDisplayName(1), "");
    EXPECT_EQ(fresh.heldSampleSet(), -1);
    EXPECT_EQ(fresh.zoneTable().count, 0u);
}

// The disk's files, with the catalogue's reads counted.
class CatalogueReadCount final : public LibraryFiles {
public:
    long long sizeOf(const std::string& path) override { return diskFiles().sizeOf(path); }
    bool opens(const std::string& path) override { return diskFiles().opens(path); }
    std::optional<std::vector<unsigned char>> read(const std::string& path, std::size_t maxBytes) override {
        // Compares the file name without its folder, so definition reads pass through uncounted.
        if (fs::path(path).filename() == "sf.txt") ++reads;
        return diskFiles().read(path, maxBytes);
    }
    std::unique_ptr<ByteSource> open(const std::string& path) override { return diskFiles().open(path); }
    bool replace(const std::string& path, const void* data, std::size_t size) override {
        return diskFiles().replace(path, data, size);
    }
    int reads = 0;
};

TEST_F(SampleSets, ALibrarySharingACatalogueLoadsByItWithoutReadingItAgain) {
    // Declared before the libraries because they read through it and it has to outlive them. One
    // read in total shows that the second library took the catalogue from the first.
    CatalogueReadCount files;
    SampleLibrary first(files), second(files);
    first.readCatalogue(folder.path());
    second.shareCatalogue(first);
    second.loadSampleSet(folder.path(), 0);
    EXPECT_EQ(second.zoneTable().count, 3u);
    EXPECT_EQ(second.setDisplayName(57), "Strings");
    first.loadSampleSet(folder.path(), 0);
    ASSERT_EQ(first.zoneTable().count, 3u);
    EXPECT_NE(first.zoneTable().zones[0].data, second.zoneTable().zones[0].data) << "the zones stay each library's own";
    EXPECT_EQ(files.reads, 1);
}

// A catalogue that cannot be opened is no error for the caller: the names stay empty, and a load
// then records its number and holds no zones.
TEST(SampleLibraryWithoutCatalogue, LoadsNothing) {
    SampleLibrary library;
    library.readCatalogue("/nonexistent-veltrane-folder");
    library.loadSampleSet("/nonexistent-veltrane-folder", 3);
    EXPECT_EQ(library.heldSampleSet(), 3);
    EXPECT_EQ(library.zoneTable().count, 0u);
    EXPECT_EQ(library.setDisplayName(3), "");
}

}  // namespace
}  // namespace veltrane::test
