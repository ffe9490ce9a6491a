/*
 * Checks how SFZ text becomes regions: what a region inherits from the headers above it, which
 * regions are left out and counted, how note names turn into key numbers, and which file and line
 * an error names. The files live in a map by path, and a loader over that map serves the includes,
 * so no test touches the disk. Each test that reads fills Files, calls read, and looks at the
 * instrument, the SkipReport or the error.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "library/import/sfz_reader.h"

namespace veltrane::import {
namespace {

// SFZ files held in memory, by path.
struct Files {
    std::map<std::string, std::string> text;
    SfzFileLoader loader() const {
        // The loader holds a pointer to this object, so the Files must outlive it. An unknown path
        // returns false and leaves out as it was.
        return [this](const std::string& path, std::string& out) {
            const auto it = text.find(path);
            if (it == text.end()) return false;
            out = it->second;
            return true;
        };
    }
};

bool read(const Files& files, SfzInstrument& out, SkipReport& skipped, std::string& error) {
    // at() throws when there is no kit/main.sfz, so each test has to supply that entry.
    return readSfz("kit/main.sfz", files.text.at("kit/main.sfz"), files.loader(), out, skipped, error);
}

TEST(SfzReader, HeadersInheritDownwardAndDefinesAndIncludesApply) {
    Files files;
    files.text["kit/main.sfz"] = R"(// a piano
<control> default_path=samples/
#define $SOFT 40
<global> volume=-6 amp_veltrack=100
<master> tune=10
<group> lovel=1 hivel=$SOFT pan=-50
<region> sample=Piano C4 soft.wav key=c4 /* a block
comment */ <region> sample=Piano E4.wav lokey=62 hikey=65 pitch_keycenter=64 transpose=-1 volume=-3
#include "layers/hard.sfz"
)";
    // The key is the include's path joined to the folder of the file that includes it.
    files.text["kit/layers/hard.sfz"] =
        "<group> lovel=41 hivel=127\n<region> sample=hard.flac lokey=c4 hikey=f#4 pitch_keycenter=61 offset=100 "
        "end=1999 loop_mode=loop_sustain loop_start=500 loop_end=1499 amplitude=50\n";
    SfzInstrument sfz;
    SkipReport skipped;
    std::string error;
    ASSERT_TRUE(read(files, sfz, skipped, error)) << error;
    ASSERT_EQ(sfz.regions.size(), 3u);
    ASSERT_EQ(sfz.samplePaths.size(), 3u);
    // The name runs on over blanks until the next word that is an opcode, here key=c4, and
    // default_path goes in front.
    EXPECT_EQ(sfz.samplePaths[0], "samples/Piano C4 soft.wav");  // blanks in a sample name

    const SourceRegion& soft = sfz.regions[0];
    EXPECT_EQ(soft.lowKey, 60);
    EXPECT_EQ(soft.highKey, 60);
    // key= sets the low key, the high key and the root together.
    EXPECT_EQ(soft.rootKey, 60);
    EXPECT_EQ(soft.highVelocity, 40);  // from the #define
    EXPECT_DOUBLE_EQ(soft.gainDb, -6.0);
    EXPECT_DOUBLE_EQ(soft.tuneCents, 10.0);
    EXPECT_DOUBLE_EQ(soft.pan, -0.5);
    EXPECT_EQ(soft.where, "kit/main.sfz:7");

    const SourceRegion& mid = sfz.regions[1];
    EXPECT_DOUBLE_EQ(mid.gainDb, -3.0);  // the region's volume replaces the global one
    // transpose counts semitones and tune cents, and they add up: -1 semitone is -100, with the
    // master's 10 that makes -90.
    EXPECT_DOUBLE_EQ(mid.tuneCents, -100.0 + 10.0);
    EXPECT_EQ(mid.rootKey, 64);
    EXPECT_EQ(mid.where, "kit/main.sfz:8");

    const SourceRegion& hard = sfz.regions[2];
    EXPECT_EQ(hard.where, "kit/layers/hard.sfz:2");
    EXPECT_EQ(hard.lowVelocity, 41);
    EXPECT_DOUBLE_EQ(hard.pan, 0.0);  // a new group starts from the master's opcodes
    EXPECT_EQ(hard.lowKey, 60);
    EXPECT_EQ(hard.highKey, 66);
    EXPECT_EQ(hard.start, 100);
    // SFZ counts the last frame in, regions count it out, so 1999 becomes 2000, and the loop end
    // 1499 becomes 1500 in the same way.
    EXPECT_EQ(hard.end, 2000);  // end names the last frame played
    EXPECT_EQ(hard.loopMode, LoopMode::sustain);
    EXPECT_EQ(hard.loopStart, 500);
    EXPECT_EQ(hard.loopEnd, 1500);
    // The global volume of -6 still applies in the included file, and an amplitude of 50 percent
    // adds about -6.02 dB, roughly -12.02 dB in all.
    EXPECT_NEAR(hard.gainDb, -6.0 + 20 * std::log10(0.5), 1e-12);

    ASSERT_EQ(sfz.groups.size(), 2u);
    EXPECT_EQ(sfz.groups[0].regions, 2u);
    ASSERT_EQ(skipped.lines().size(), 1u);
    // The opcode is written once, under the global header, but counted for each of the three
    // regions that inherit it.
    EXPECT_EQ(skipped.lines()[0], "opcode amp_veltrack (not played) (3 times)");
}

TEST(SfzReader, RegionsThatDoNotPlayAtNoteOnAreCountedNotKept) {
    Files files;
    // Seven regions, of which two stay: c.wav is first in its round robin, and e.wav answers to
    // the key switch that is on by default.
    files.text["kit/main.sfz"] =
        "<region> sample=a.wav trigger=release\n<region> sample=a.wav trigger=release\n"
        "<region> sample=b.wav seq_length=2 seq_position=2\n<region> sample=c.wav seq_length=2 seq_position=1\n"
        "<region> sample=d.wav sw_last=36 sw_default=37\n<region> sample=e.wav sw_last=37 sw_default=37\n"
        "<region> sample=*sine\n<curve> v000=0\n";
    SfzInstrument sfz;
    SkipReport skipped;
    std::string error;
    ASSERT_TRUE(read(files, sfz, skipped, error)) << error;
    ASSERT_EQ(sfz.regions.size(), 2u);
    // The path is looked up through the region's own index, so the test does not depend on whether
    // skipped regions leave their paths in the list.
    EXPECT_EQ(sfz.samplePaths[static_cast<std::size_t>(sfz.regions[0].sample)], "c.wav");
    EXPECT_EQ(sfz.samplePaths[static_cast<std::size_t>(sfz.regions[1].sample)], "e.wav");
    const std::vector<std::string> lines = skipped.lines();
    // The lines stand in the order in which each reason first came up. The curve header and its
    // opcode count as one.
    const std::vector<std::string> expected = {
        "regions with trigger=release (not played) (2 times)",
        "round-robin regions after the first (not played) (1 time)",
        "regions of key switches other than the default (not played) (1 time)",
        "regions of generated sounds such as *sine (not played) (1 time)",
        "<curve> headers and their opcodes (not played) (1 time)",
    };
    EXPECT_EQ(lines, expected);
}

TEST(SfzNoteNames, LettersAccidentalsAndOctavesFromMinusOne) {
    struct Row {
        const char* text;
        int note;  // -2: not a note
    };
    // c4 is 60 and an octave is 12 keys, so c-1 is 0 and g9 is 60 + 5 * 12 + 7 = 127. g#9 would be
    // 128, outside the MIDI range, and is refused like the plain number 128.
    const Row rows[] = {{"c4", 60}, {"C4", 60},  {"c#4", 61},  {"db4", 61}, {"a4", 69},
                        {"c-1", 0}, {"g9", 127}, {"60", 60},   {"0", 0},    {"g#9", -2},
                        {"h4", -2}, {"c", -2},   {"60.5", -2}, {"128", -2}, {"", -2}};
    for (const Row& row : rows) {
        int note = -2;
        const bool ok = sfzNoteNumber(row.text, note);
        EXPECT_EQ(ok ? note : -2, row.note) << row.text;
    }
}

TEST(SfzBadInput, EveryFaultNamesItsFileAndLine) {
    struct Row {
        const char* name;
        std::map<std::string, std::string> files;
        const char* where;
    };
    std::string many;
    for (int i = 0; i < 10000; ++i) many += "<region> sample=a.wav\n";
    std::string doubling = "#define $A0 xxxxxxxx\n";  // each value twice the one before: 2^17 at $A14
    for (int i = 1; i < 20; ++i)
        doubling +=
            "#define $A" + std::to_string(i) + " $A" + std::to_string(i - 1) + "$A" + std::to_string(i - 1) + "\n";
    // The place is where the fault shows: a cycle is reported at the include that closes it, in
    // b.sfz, and a missing file at the line that asks for it. A line end also closes a sample
    // name, so "key 60" on the next line is not taken as part of it.
    const std::vector<Row> rows = {
        {"include cycle",
         {{"kit/main.sfz", "<region> sample=a.wav\n#include \"b.sfz\"\n"}, {"kit/b.sfz", "\n#include \"main.sfz\"\n"}},
         "kit/b.sfz:2: #include \"main.sfz\" includes itself again"},
        {"missing include", {{"kit/main.sfz", "\n\n#include \"gone.sfz\"\n"}}, "kit/main.sfz:3: cannot read"},
        {"unclosed header", {{"kit/main.sfz", "<region sample=a.wav\n"}}, "kit/main.sfz:1: header without"},
        {"not an opcode", {{"kit/main.sfz", "<region> sample=a.wav\nkey 60\n"}}, "kit/main.sfz:2: expected an opcode"},
        {"not a number", {{"kit/main.sfz", "<region> sample=a.wav volume=loud\n"}}, "kit/main.sfz:1: volume=loud"},
        {"not a note", {{"kit/main.sfz", "<region> sample=a.wav key=x9\n"}}, "kit/main.sfz:1: key=x9"},
        {"unknown loop mode", {{"kit/main.sfz", "<region> sample=a.wav loop_mode=forever\n"}}, "loop_mode=forever"},
        {"10,000 regions", {{"kit/main.sfz", many}}, "kit/main.sfz:4097: more than 4096 regions"},
        {"defines that double", {{"kit/main.sfz", doubling}}, "kit/main.sfz:15: longer than 65536 characters"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Files files;
        files.text = row.files;
        SfzInstrument sfz;
        SkipReport skipped;
        std::string error;
        EXPECT_FALSE(read(files, sfz, skipped, error));
        EXPECT_NE(error.find(row.where), std::string::npos) << error;
        // The message has to fit on one line even when it quotes the faulty text.
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

}  // namespace
}  // namespace veltrane::import
