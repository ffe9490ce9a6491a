// The Standard MIDI File reader: files written byte by byte here, files written
// by abc2midi (another program's idea of the format), and damaged files, which
// must all give an error and never a read outside the bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "test_render_support.h"
#include "tools/render/midi_file.h"

namespace veltrane {
namespace {

using test::SmfWriter;

// One tick at 480 per quarter and 120 bpm, the slack for abc2midi's habit of
// starting notes a tick late.
constexpr double kTickAt120 = 0.5 / 480.0;
// For files whose tick times are known exactly, so it has to cover no more than floating-point
// rounding.
constexpr double kTimeTolerance = 1e-9;

bool parse(const std::vector<uint8_t>& bytes, MidiFile& file, std::string& error) {
    return parseMidiFile(std::span<const uint8_t>(bytes.data(), bytes.size()), file, error);
}

// Copies just the `size` bytes that belong to the message, so comparing the result checks the
// length too, and a two-byte message is not judged by what lies behind it in the array.
std::vector<uint8_t> eventBytes(const MidiFileEvent& e) { return std::vector<uint8_t>(e.bytes, e.bytes + e.size); }

TEST(MidiFileReader, ReadsChannelMessagesWithRunningStatus) {
    const auto bytes = SmfWriter(0, 480)
                           .track()
                           .event(0, {0x91, 60, 100})
                           .event(240, {60, 0})  // running status: note-on velocity 0
                           .event(0, {0xC1, 5})
                           .event(0, {7})  // running status on a one-byte message
                           .event(0, {0xE1, 0x00, 0x40})
                           .event(0, {0xB1, 64, 127})
                           .event(0, {0xA1, 60, 20})
                           .event(0, {0xD1, 30})
                           .endOfTrack(240)
                           .bytes();
    MidiFile file;
    std::string error;
    ASSERT_TRUE(parse(bytes, file, error)) << error;
    EXPECT_EQ(file.format, 0);
    EXPECT_EQ(file.trackCount, 1);
    EXPECT_EQ(file.division, 480);

    // Running status must come out expanded: {60, 0} is expected with its 0x91 in front and {7}
    // with its 0xC1. The note-on of velocity 0 stays a note-on and is not rewritten as a note-off.
    const std::vector<std::vector<uint8_t>> expected = {{0x91, 60, 100}, {0x91, 60, 0},   {0xC1, 5},      {0xC1, 7},
                                                        {0xE1, 0, 0x40}, {0xB1, 64, 127}, {0xA1, 60, 20}, {0xD1, 30}};
    ASSERT_EQ(file.events.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(eventBytes(file.events[i]), expected[i]) << "event " << i;
        EXPECT_EQ(file.events[i].tick, i == 0 ? 0u : 240u) << "event " << i;
    }
    // The file sets no tempo, so the format's default of 120 bpm applies: 240 of 480 ticks is half
    // a quarter, 0.25 s. End of Track comes 240 ticks later, at 0.5 s, and it sets the end of the
    // file although no message sounds there.
    EXPECT_NEAR(file.events[1].seconds, 0.25, kTimeTolerance);
    EXPECT_NEAR(file.endSeconds, 0.5, kTimeTolerance);
}

TEST(MidiFileReader, TempoChangesInTheFirstTrackTimeEveryTrack) {
    // Format 1: tempo map in track 1, notes in track 2. 120 bpm for a beat,
    // then 60 bpm, then 240 bpm from beat 3.
    const auto bytes = SmfWriter(1, 480)
                           .track()
                           .tempo(0, 500000)
                           .tempo(480, 1000000)
                           .tempo(480, 250000)
                           .endOfTrack()
                           .track()
                           .event(0, {0x90, 60, 90})
                           .event(480, {0x90, 62, 90})
                           .event(480, {0x90, 64, 90})
                           .event(480, {0x90, 65, 90})
                           .event(480, {0x90, 67, 90})
                           .endOfTrack()
                           .bytes();
    MidiFile file;
    std::string error;
    ASSERT_TRUE(parse(bytes, file, error)) << error;
    // The notes lie at ticks 0, 480, 960, 1440 and 1920. The first beat lasts 0.5 s and the second
    // 1 s, which gives 1.5 s at tick 960; from there each beat adds 0.25 s.
    const double expected[] = {0.0, 0.5, 1.5, 1.75, 2.0};
    ASSERT_EQ(file.events.size(), 5u);
    for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(file.events[i].seconds, expected[i], kTimeTolerance) << "note " << i;
    ASSERT_EQ(file.tempoChanges.size(), 3u);
    EXPECT_EQ(file.tempoChanges[2].tick, 960u);
    EXPECT_EQ(file.tempoChanges[2].microsecondsPerQuarter, 250000u);
    // The first track ends at tick 960 and the second at 1920, so the end of the file has to come
    // from the longest track.
    EXPECT_NEAR(file.endSeconds, 2.0, kTimeTolerance);
}

TEST(MidiFileReader, TempoInALaterTrackAndTwoAtOneTick) {
    // A tempo event outside the first track still rules every track; of two at
    // one tick the later one counts.
    const auto bytes = SmfWriter(1, 96)
                           .track()
                           .event(0, {0x90, 60, 90})
                           .event(96, {0x90, 62, 90})
                           .endOfTrack()
                           .track()
                           .tempo(0, 2000000)
                           .tempo(0, 1000000)
                           .endOfTrack()
                           .bytes();
    MidiFile file;
    std::string error;
    ASSERT_TRUE(parse(bytes, file, error)) << error;
    ASSERT_EQ(file.events.size(), 2u);
    // Tick 96 is one quarter after the start. The three possible mistakes and the right answer are
    // told apart by the time: 2.0 s if the first tempo counted, 0.5 s if neither did, 1.0 s with
    // the second.
    EXPECT_NEAR(file.events[1].seconds, 1.0, kTimeTolerance);
}

TEST(MidiFileReader, SmpteDivisionCountsTicksPerFrame) {
    struct Case {
        uint8_t rateByte;  // minus the frame rate, as a signed byte
        uint8_t ticksPerFrame;
        uint32_t tick;
        double seconds;
    };
    // Ticks per second are the frame rate times the ticks per frame: 25 * 40 = 1000, so tick 1000
    // falls at 1 s, and 24 * 10 = 240, so tick 120 falls at 0.5 s. Rate 29 means 30000/1001 frames
    // per second, which puts 30 frames at 1.001 s rather than 1 s.
    const Case cases[] = {
        {static_cast<uint8_t>(-25), 40, 1000, 1.0},
        {static_cast<uint8_t>(-24), 10, 120, 0.5},
        {static_cast<uint8_t>(-30), 80, 2400, 1.0},
        {static_cast<uint8_t>(-29), 1, 30, 30.0 * 1001.0 / 30000.0},  // 29.97 drop-frame rate
    };
    for (const Case& c : cases) {
        auto bytes = SmfWriter(0, 0)
                         .track()
                         .tempo(0, 1000000)  // no meaning under SMPTE time
                         .event(c.tick, {0x90, 60, 90})
                         .endOfTrack()
                         .bytes();
        // The division is the last field of the 14-byte header, at bytes 12 and 13. A high byte
        // with its top bit set selects SMPTE time, and the low byte then holds the ticks per
        // frame.
        bytes[12] = c.rateByte;
        bytes[13] = c.ticksPerFrame;
        MidiFile file;
        std::string error;
        ASSERT_TRUE(parse(bytes, file, error)) << error;
        ASSERT_EQ(file.events.size(), 1u);
        EXPECT_NEAR(file.events[0].seconds, c.seconds, 1e-9) << "rate byte " << int(c.rateByte);
    }
}

TEST(MidiFileReader, SkipsMetaSysexAndForeignChunks) {
    auto bytes = SmfWriter(1, 480)
                     .track()
                     .event(0, {0xFF, 0x03, 4, 'l', 'e', 'a', 'd'})
                     .event(0, {0x90, 60, 90})
                     .event(10, {0xF0, 3, 0x7E, 0x7F, 0xF7})
                     .event(0, {0xF7, 2, 0x01, 0x02})
                     .event(10, {0xFF, 0x7F, 0})
                     .event(10, {60, 0})  // running status survives meta and sysex events
                     .endOfTrack()
                     .bytes();
    // A foreign chunk between the header and the track.
    const std::vector<uint8_t> foreign = {'X', 'F', 'I', 'H', 0, 0, 0, 3, 1, 2, 3};
    // Byte 14 is the first one after the header chunk (8 bytes of id and size, 6 of data). The
    // foreign chunk has an odd size of 3 and no pad byte behind it, so a reader that rounded sizes
    // up to even, as RIFF does, would miss the track.
    bytes.insert(bytes.begin() + 14, foreign.begin(), foreign.end());
    MidiFile file;
    std::string error;
    ASSERT_TRUE(parse(bytes, file, error)) << error;
    ASSERT_EQ(file.events.size(), 2u);
    EXPECT_EQ(eventBytes(file.events[1]), (std::vector<uint8_t>{0x90, 60, 0}));
    // The delta times of skipped events still count: 10 before the sysex, 10 before the last meta
    // event and 10 before the note make 30.
    EXPECT_EQ(file.events[1].tick, 30u);
}

TEST(MidiFileReader, MergesTracksInTimeOrderKeepingTrackOrderAtEqualTicks) {
    const auto bytes = SmfWriter(1, 480)
                           .track()
                           .event(0, {0x90, 1, 1})
                           .event(200, {0x90, 3, 1})
                           .endOfTrack()
                           .track()
                           .event(100, {0x91, 2, 1})
                           .event(100, {0x91, 4, 1})
                           .event(100, {0x91, 5, 1})
                           .endOfTrack()
                           .bytes();
    MidiFile file;
    std::string error;
    ASSERT_TRUE(parse(bytes, file, error)) << error;
    ASSERT_EQ(file.events.size(), 5u);
    // The key numbers are the expected positions counted from 1, so this one comparison checks the
    // whole merged order.
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(file.events[i].bytes[1], i + 1) << "position " << i;
    // `track` counts from 0, while the error texts and the comments here count from 1.
    EXPECT_EQ(file.events[2].track, 0);  // tick 200 in both tracks: track 1 first
    EXPECT_EQ(file.events[3].track, 1);
}

TEST(MidiFileReader, AcceptsWhatTheFormatAllowsOrWeCanRepair) {
    // A longer header, a track without End of Track, bytes after End of Track.
    auto longHeader = SmfWriter(0, 480).track().event(0, {0x90, 60, 1}).endOfTrack(480).bytes();
    // Byte 7 is the low byte of the header length, raised from 6 to 8 to match the two bytes
    // inserted below. They go in at 14, behind the six bytes a reader knows, and must be stepped
    // over by the stated length.
    longHeader[7] = 8;
    longHeader.insert(longHeader.begin() + 14, {0xAA, 0xBB});
    // With no End of Track, the end of the file has to come from the last event, at tick 480. The
    // other two files reach the same 0.5 s through an End of Track at that tick.
    const std::vector<uint8_t> noEnd = SmfWriter(0, 480).track().event(480, {0x90, 60, 1}).bytes();
    const std::vector<uint8_t> afterEnd =
        SmfWriter(0, 480).track().event(0, {0x90, 60, 1}).endOfTrack(480).event(5, {0x90, 61, 1}).bytes();

    // `as_const` gives all three pointers the same type. Without it the first would be a pointer
    // to a non-const vector, and the element type of the braced list could not be deduced.
    for (const std::vector<uint8_t>* bytes : {&std::as_const(longHeader), &noEnd, &afterEnd}) {
        MidiFile file;
        std::string error;
        ASSERT_TRUE(parse(*bytes, file, error)) << error;
        // For the third file this shows that note 61, placed after End of Track, is dropped and
        // does not lengthen the piece.
        ASSERT_EQ(file.events.size(), 1u);
        EXPECT_EQ(file.events[0].bytes[1], 60);
        EXPECT_NEAR(file.endSeconds, 0.5, kTimeTolerance);
    }
}

// One damaged file and the complaint it must cause. `name` is printed with a failed check, so that
// the case can be found in the table.
struct BrokenFile {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;  // a fragment of the expected error
};

// Builds the 14-byte header chunk with its numbers high byte first, as MIDI files store them: a
// division of 480 becomes 0x01, 0xE0. The casts keep the low eight bits. The values are not
// checked, since broken headers are made here too.
std::vector<uint8_t> header(uint16_t format, uint16_t tracks, uint16_t division) {
    return {'M',
            'T',
            'h',
            'd',
            0,
            0,
            0,
            6,
            static_cast<uint8_t>(format >> 8),
            static_cast<uint8_t>(format),
            static_cast<uint8_t>(tracks >> 8),
            static_cast<uint8_t>(tracks),
            static_cast<uint8_t>(division >> 8),
            static_cast<uint8_t>(division)};
}

// One track of the given bytes after a format-0 header.
std::vector<uint8_t> withTrack(std::vector<uint8_t> body) {
    // The size is taken from the body, so the chunk itself is sound and any fault lies in the
    // events. No End of Track is added. The body begins at byte 22, after 14 bytes of header and 8
    // of chunk id and size.
    std::vector<uint8_t> out = header(0, 1, 480);
    const auto size = static_cast<uint32_t>(body.size());
    out.insert(out.end(), {'M', 'T', 'r', 'k', static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
                           static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)});
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<BrokenFile> brokenFiles() {
    const std::vector<uint8_t> good = withTrack({0x00, 0x90, 60, 90, 0x00, 0xFF, 0x2F, 0x00});
    // Cases made by `header` alone have no track behind them, so a bad format, count or division
    // must be reported before the missing track is. In the SMPTE cases the high byte is a negative
    // rate: 0xE9 is -23, which is no allowed rate, and 0xE7 is -25, which is allowed but comes
    // with 0 ticks. In delta times and lengths a set top bit promises another byte, so 0x81 or
    // 0x80 at the end is a number cut short.
    std::vector<BrokenFile> cases = {
        {"empty", {}, "not a Standard MIDI File"},
        {"riff", {'R', 'I', 'F', 'F', 0, 0, 0, 4, 'W', 'A', 'V', 'E'}, "not a Standard MIDI File"},
        {"short header", {'M', 'T', 'h', 'd', 0, 0, 0, 5, 0, 0, 0, 1, 1}, "6 are needed"},
        {"header past end", {'M', 'T', 'h', 'd', 0, 0, 0, 100, 0, 0, 0, 1, 1, 0xE0}, "claims 100 bytes"},
        {"format 2", header(2, 1, 480), "format 2"},
        {"no tracks", header(1, 0, 480), "no tracks"},
        {"division 0", header(0, 1, 0), "division is 0"},
        {"smpte 23 fps", header(0, 1, 0xE928), "23 frames per second"},
        {"smpte 0 ticks", header(0, 1, 0xE700), "0 ticks per frame"},
        {"track count lies", header(1, 2, 480), "announces 2 tracks, but the file ends after 0"},
        {"delta too long", withTrack({0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 1}), "longer than four bytes"},
        {"delta at end", withTrack({0x00, 0x90, 60, 1, 0x81}), "delta time runs past the end"},
        {"delta then nothing", withTrack({0x00, 0x90, 60, 1, 0x10}), "ends after a delta time"},
        {"cut channel message", withTrack({0x00, 0x90, 60}), "inside a channel message"},
        {"no running status", withTrack({0x00, 60, 90}), "no status before it"},
        {"status as data", withTrack({0x00, 0x90, 60, 0x90, 0x00}), "where a data byte"},
        {"meta past end", withTrack({0x00, 0xFF, 0x01, 0x20, 'a'}), "meta event claims 32 bytes"},
        {"meta type cut", withTrack({0x00, 0xFF}), "inside a meta event"},
        {"meta length cut", withTrack({0x00, 0xFF, 0x01, 0x80}), "length runs past the end"},
        {"sysex past end", withTrack({0x00, 0xF0, 0x05, 0x01}), "system-exclusive event claims 5 bytes"},
        {"short tempo", withTrack({0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1}), "tempo event holds 2 bytes"},
        {"tempo 0", withTrack({0x00, 0xFF, 0x51, 0x03, 0, 0, 0}), "tempo of 0"},
        {"undefined status", withTrack({0x00, 0xF4}), "0xF4 does not belong"},
        {"real-time status", withTrack({0x00, 0xF8}), "0xF8 does not belong"},
    };
    // A track chunk that claims one byte more than the file holds.
    std::vector<uint8_t> lying = good;
    // Bytes 18 to 21 hold the track size with the low byte last, so this turns 8 into 9 while the
    // body keeps its 8 bytes.
    lying[21] += 1;
    cases.push_back({"track length lies", lying, "claims 9 bytes, but the file holds 8 more"});
    // A foreign chunk whose size runs past the end.
    std::vector<uint8_t> foreign = header(0, 1, 480);
    // The chunk starts right after the header, at byte 14, and claims 2147483647 bytes. Its size
    // must be checked even though its content would be skipped.
    foreign.insert(foreign.end(), {'X', 'X', 'X', 'X', 0x7F, 0xFF, 0xFF, 0xFF});
    cases.push_back({"foreign chunk lies", foreign, "a chunk at byte 14 claims"});
    return cases;
}

TEST(MidiFileReader, RejectsBrokenFilesWithAReason) {
    for (const BrokenFile& c : brokenFiles()) {
        MidiFile file;
        file.format = 99;  // must stay untouched on failure
        std::string error;
        EXPECT_FALSE(parse(c.bytes, file, error)) << c.name;
        // `find` returns `npos` when the text is absent, so this asks that the fragment occurs
        // somewhere in the error. Wording around the fragment may change without breaking the
        // test.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
        // An error must stay on one line.
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.name;
        // None of the cases holds format 99, so a reader that stored header fields before it had
        // finished would show up here.
        EXPECT_EQ(file.format, 99) << c.name;
    }
}

TEST(MidiFileReader, ErrorsNameTheTrackAndByte) {
    // The position reported is where the event starts, not where its status byte is: the delta
    // time is at 38 and 0xF4 follows at 39.
    const auto bytes = SmfWriter(1, 480).track().endOfTrack().track().event(0, {0x90, 60, 1}).event(0, {0xF4}).bytes();
    MidiFile file;
    std::string error;
    ASSERT_FALSE(parse(bytes, file, error));
    // Header 14, track 1 is 8 + 4 bytes, track 2's body starts at 34; the bad event at 38.
    EXPECT_EQ(error, "track 2, byte 38: status byte 0xF4 does not belong in a file");
}

// A file with a bit of everything, for the damage sweeps below.
std::vector<uint8_t> richFile() {
    // The sweeps depend on variety here: tempo, text, sysex, running status ({64, 90} after a
    // note-on) and messages of both lengths. The deltas 960 and 200 are above 127, so each takes
    // two bytes (0x87 0x40 and 0x81 0x48) and can be cut or damaged in the middle.
    return SmfWriter(1, 480)
        .track()
        .tempo(0, 600000)
        .event(0, {0xFF, 0x03, 3, 'a', 'b', 'c'})
        .tempo(960, 400000)
        .endOfTrack()
        .track()
        .event(0, {0xC0, 3})
        .event(0, {0x90, 60, 90})
        .event(120, {64, 90})
        .event(120, {0xF0, 2, 0x10, 0xF7})
        .event(0, {0xE0, 0, 0x50})
        .event(200, {0x80, 60, 0})
        .event(0, {0xB0, 64, 0})
        .endOfTrack(10)
        .bytes();
}

TEST(MidiFileReader, EveryTruncationIsRejected) {
    const std::vector<uint8_t> full = richFile();
    MidiFile file;
    std::string error;
    ASSERT_TRUE(parse(full, file, error)) << error;
    // No shorter length can pass, even one that ends exactly between the tracks. The header
    // announces two tracks and each chunk states its size, so a cut leaves the header short, a
    // track missing or a chunk claiming more than is there.
    for (size_t length = 0; length < full.size(); ++length) {
        // A copy of its own, not a view into `full`: a read past the cut then leaves the buffer,
        // where a sanitizer can notice it, instead of landing on the bytes that were cut off.
        const std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_FALSE(parse(cut, file, error)) << "length " << length;
        EXPECT_FALSE(error.empty()) << "length " << length;
    }
}

TEST(MidiFileReader, DamagedBytesGiveAnErrorOrAnOrderlyFile) {
    // Under the sanitizers this also proves no read strays outside the bytes.
    const std::vector<uint8_t> full = richFile();
    for (size_t at = 0; at < full.size(); ++at) {
        // These are the ends of the two ranges a MIDI byte can fall in: 0x00 and 0x7F have the top
        // bit clear, as data bytes do, and 0x80 and 0xFF have it set, as status bytes and
        // continued lengths do. Where the value equals the byte already there, the file is
        // unchanged and must simply pass the checks below.
        for (uint8_t value : {0x00, 0x7F, 0x80, 0xFF}) {
            std::vector<uint8_t> damaged = full;
            damaged[at] = value;
            MidiFile file;
            std::string error;
            // Both outcomes are allowed, because damage to a key or a velocity still leaves a
            // valid file. A refusal needs a reason, and an accepted file has to keep the rules
            // checked below.
            if (!parse(damaged, file, error)) {
                EXPECT_FALSE(error.empty()) << "byte " << at << " = " << int(value);
                continue;
            }
            for (size_t i = 0; i < file.events.size(); ++i) {
                const MidiFileEvent& e = file.events[i];
                // Channel messages alone may reach `events`. Their status runs from 0x80 to 0xEF,
                // and they are two or three bytes long.
                EXPECT_TRUE(e.bytes[0] >= 0x80 && e.bytes[0] < 0xF0) << "byte " << at;
                EXPECT_TRUE(e.size == 2 || e.size == 3) << "byte " << at;
                EXPECT_TRUE(std::isfinite(e.seconds)) << "byte " << at;
                if (i > 0) {
                    // Times may repeat but not run backwards, whatever the damage did to a delta
                    // time or a tempo.
                    EXPECT_LE(file.events[i - 1].seconds, e.seconds) << "byte " << at;
                }
            }
            // The end may not come before the last event. With no events it must still not be
            // negative.
            EXPECT_GE(file.endSeconds, file.events.empty() ? 0.0 : file.events.back().seconds) << "byte " << at;
        }
    }
}

// ---- Files written by abc2midi ------------------------------------------------

class MidiFileFromAbc2midi : public ::testing::Test {
protected:
    // Writes the tune, runs abc2midi on it and parses what it wrote.
    void convert(const std::string& abc, MidiFile& file) {
        const std::string abcPath = folder_.file("tune.abc");
        const std::string midiPath = folder_.file("tune.mid");
        // A failed ASSERT returns from this function but not from the test that called it, so each
        // caller asks `HasFatalFailure()` right after `convert`. The macro also requires a
        // function that returns void, which is why the result goes out through `file`.
        ASSERT_TRUE(test::writeBytes(abcPath, std::vector<uint8_t>(abc.begin(), abc.end())));
        const test::ProgramRun run = test::runProgram({"abc2midi", abcPath, "-o", midiPath, "-silent", "-NCOM"});
        ASSERT_EQ(run.exitCode, 0) << "abc2midi (Debian package abcmidi) did not run: " << run.err;
        std::string error;
        ASSERT_TRUE(parse(test::readBytes(midiPath), file, error)) << error;
    }

    // Collects the notes that start on one channel, in the order of `file.events`. `channel`
    // counts from 0, so channel 3 of the tune is 2 here. Velocity 0 is left out because it ends a
    // note. The pointers lead into `file.events` and hold as long as that vector is neither
    // changed nor destroyed.
    static std::vector<const MidiFileEvent*> noteOns(const MidiFile& file, int channel) {
        std::vector<const MidiFileEvent*> out;
        for (const MidiFileEvent& e : file.events)
            if (e.bytes[0] == (0x90 | channel) && e.bytes[2] > 0) out.push_back(&e);
        return out;
    }

    // Returns the first event with this status and first data byte, or null if there is none, so
    // callers test the pointer before using it. The status includes the channel: 0xB2 is a
    // controller on channel 3.
    static const MidiFileEvent* find(const MidiFile& file, uint8_t status, uint8_t data1) {
        for (const MidiFileEvent& e : file.events)
            if (e.bytes[0] == status && e.bytes[1] == data1) return &e;
        return nullptr;
    }

    // GoogleTest makes a new fixture object for each test, so tests do not share this member
    // although the file names are the same.
    test::ScratchFolder folder_;
};

TEST_F(MidiFileFromAbc2midi, TwoVoicesWithChordsControllersAndATempoChange) {
    // Voice 1 on channel 1: two notes and a chord at 120 bpm, then four notes at 60 bpm.
    // Voice 2 on channel 3: the pedal down, a bass note per bar, a pitch bend before the second.
    const std::string abc =
        "X:1\n"
        "T:reader test\n"
        "M:4/4\n"
        "L:1/4\n"
        "Q:1/4=120\n"
        "K:C\n"
        "%%MIDI chordattack 0\n"
        "V:1\n"
        "%%MIDI channel 1\n"
        "%%MIDI program 5\n"
        "C E [CEG] z | [Q:1/4=60] G A B c |\n"
        "V:2\n"
        "%%MIDI channel 3\n"
        "%%MIDI control 64 127\n"
        "C,4 |\n"
        "%%MIDI pitchbend 0 80\n"
        "C,4 |\n";
    MidiFile file;
    convert(abc, file);
    // After a failed conversion `file` has nothing useful in it, and the checks below would bury
    // the first error under others.
    if (HasFatalFailure()) return;

    EXPECT_EQ(file.format, 1);
    EXPECT_GE(file.trackCount, 2);
    EXPECT_EQ(file.division, 480);

    struct Note {
        int key;
        double seconds;
    };
    // At 120 bpm a quarter lasts 0.5 s, so the first bar, its rest included, ends at 2.0 s; the
    // four notes at 60 bpm then start 1 s apart. The chord takes three entries at 1.0 s, which
    // rely on its notes keeping the order C, E, G.
    const std::vector<Note> melody = {{60, 0.0}, {64, 0.5}, {60, 1.0}, {64, 1.0}, {67, 1.0},
                                      {67, 2.0}, {69, 3.0}, {71, 4.0}, {72, 5.0}};
    const auto ons = noteOns(file, 0);
    ASSERT_EQ(ons.size(), melody.size());
    for (size_t i = 0; i < melody.size(); ++i) {
        EXPECT_EQ(ons[i]->bytes[1], melody[i].key) << "note " << i;
        // At 60 bpm a tick is twice as long.
        EXPECT_NEAR(ons[i]->seconds, melody[i].seconds, 4 * kTickAt120) << "note " << i;
    }

    const auto bass = noteOns(file, 2);
    ASSERT_EQ(bass.size(), 2u);
    EXPECT_EQ(bass[0]->bytes[1], 48);
    // The bass lasts one bar of four quarters at 120 bpm, so the second note starts at 2.0 s. The
    // tempo change stands in the other voice and takes effect at this same moment.
    EXPECT_NEAR(bass[1]->seconds, 2.0, 4 * kTickAt120);

    const MidiFileEvent* program = find(file, 0xC0, 5);
    ASSERT_NE(program, nullptr);
    EXPECT_LT(program->seconds, 0.01);
    const MidiFileEvent* pedal = find(file, 0xB2, 64);
    ASSERT_NE(pedal, nullptr);
    EXPECT_EQ(pedal->bytes[2], 127);
    // A pitch bend sends its low seven bits first, so the search is for the 0 in "pitchbend 0 80",
    // and the 80 is then found in the last byte.
    const MidiFileEvent* bend = find(file, 0xE2, 0);
    ASSERT_NE(bend, nullptr);
    EXPECT_EQ(bend->bytes[2], 80);
    EXPECT_NEAR(bend->seconds, 2.0, 4 * kTickAt120);

    // Every note-on is matched by a note-off (or a note-on of velocity 0) on its key.
    int balance = 0;
    for (const MidiFileEvent& e : file.events) {
        const int kind = e.bytes[0] & 0xF0;
        if (kind == 0x90 && e.bytes[2] > 0) ++balance;
        if (kind == 0x80 || (kind == 0x90 && e.bytes[2] == 0)) --balance;
    }
    EXPECT_EQ(balance, 0);
    // Two seconds for the first bar and four for the second make 6.0. This is a lower bound, since
    // the file may run on a little after the last note.
    EXPECT_GE(file.endSeconds, 6.0 - 4 * kTickAt120);
}

TEST_F(MidiFileFromAbc2midi, OneVoiceIsFormatZero) {
    MidiFile file;
    convert("X:1\nT:one voice\nM:3/4\nL:1/8\nQ:1/4=90\nK:G\nGABc d2|\n", file);
    if (HasFatalFailure()) return;
    EXPECT_EQ(file.format, 0);
    EXPECT_EQ(file.trackCount, 1);
    const auto ons = noteOns(file, 0);
    ASSERT_EQ(ons.size(), 5u);
    const int keys[] = {67, 69, 71, 72, 74};  // K:G leaves these unaltered
    // A quarter at 90 bpm lasts 2/3 s, so an eighth lasts 1/3 s and the five notes start at 0 to
    // 4/3 s. The last one is twice as long, but nothing starts after it, so the even spacing
    // holds.
    const double eighth = 60.0 / 90.0 / 2.0;
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(ons[i]->bytes[1], keys[i]);
        EXPECT_NEAR(ons[i]->seconds, eighth * static_cast<double>(i), 3 * kTickAt120);
    }
}

TEST_F(MidiFileFromAbc2midi, TheDemoPieceIsWhatItsSourceMakes) {
    // A stale demo.mid after an edit of demo.abc fails here.
    const std::string source = VELTRANE_SOURCE_DIR "/examples/demo.abc";
    const std::string abcText = [&] {
        const auto bytes = test::readBytes(source);
        return std::string(bytes.begin(), bytes.end());
    }();
    // Stops here on a missing or empty source, before abc2midi is given an empty tune.
    ASSERT_FALSE(abcText.empty()) << source;
    MidiFile made;
    convert(abcText, made);
    if (HasFatalFailure()) return;
    MidiFile committed;
    std::string error;
    ASSERT_TRUE(parse(test::readBytes(VELTRANE_SOURCE_DIR "/examples/demo.mid"), committed, error)) << error;

    // Both files go through the reader and are compared as messages and ticks, not byte by byte,
    // so text and other skipped events do not matter. The counts must agree first, because the
    // loop uses one index for both lists.
    ASSERT_EQ(committed.events.size(), made.events.size());
    for (size_t i = 0; i < made.events.size(); ++i) {
        EXPECT_EQ(eventBytes(committed.events[i]), eventBytes(made.events[i])) << "event " << i;
        EXPECT_EQ(committed.events[i].tick, made.events[i].tick) << "event " << i;
    }

    // What the demo is for: chords, a melody, the pedal down and up, a program change, tempo changes.
    std::map<uint64_t, int> chordNotesPerTick;  // channel 2
    int melodyNotes = 0;                        // channel 1
    bool pedalDown = false, pedalUp = false, programChange = false;
    for (const MidiFileEvent& e : committed.events) {
        const int kind = e.bytes[0] & 0xF0;
        if (e.bytes[0] == 0x90 && e.bytes[2] > 0) ++melodyNotes;
        // The count for a tick starts at 0 when the map first meets it, so notes belong to one
        // chord only if they start on exactly the same tick.
        if (e.bytes[0] == 0x91 && e.bytes[2] > 0) ++chordNotesPerTick[e.tick];
        // Controller 64 is the sustain pedal, where values from 64 up mean down and lower ones
        // mean up. The conditional picks which flag to set, and a flag once set stays set.
        if (kind == 0xB0 && e.bytes[1] == 64) (e.bytes[2] >= 64 ? pedalDown : pedalUp) = true;
        if (kind == 0xC0) programChange = true;
    }
    // Three or more notes at one tick count as a chord; one or two do not.
    const auto chords =
        std::count_if(chordNotesPerTick.begin(), chordNotesPerTick.end(), [](const auto& p) { return p.second >= 3; });
    EXPECT_GE(chords, 8);
    EXPECT_GE(melodyNotes, 40);
    EXPECT_TRUE(pedalDown);
    EXPECT_TRUE(pedalUp);
    EXPECT_TRUE(programChange);
    // The event comparison above works in ticks and does not look at tempo, so tempo changes get
    // this check of their own.
    EXPECT_GE(committed.tempoChanges.size(), 2u);
    EXPECT_GT(committed.endSeconds, 30.0);
}

}  // namespace
}  // namespace veltrane
