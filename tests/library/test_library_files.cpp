// The readers take their files through LibraryFiles: the same bytes in memory
// (as the fuzz targets hand them over) give what they give from the disk.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "library/controller_map.h"
#include "library/library_files.h"
#include "library/sample_set_loader.h"
#include "library/soundpacks.h"
#include "library/voice_limit.h"
#include "platform/os/scratch_env.h"

namespace veltrane::test {
namespace {

namespace fs = std::filesystem;

// The same files written to a temporary folder and held in memory under the same paths.
struct BothPlaces {
    // Stores the bytes twice under one absolute path, so a reader given the same folder finds them
    // in either place.
    void put(const std::string& relative, const std::string& bytes) {
        const fs::path file = fs::path(scratch.path()) / relative;
        fs::create_directories(file.parent_path());
        // The stream is a temporary that is destroyed at the end of this statement, which flushes
        // and closes the file before a reader opens it.
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        memory.put(file.string(), bytes.data(), bytes.size());
    }

    testing::ScratchFolder scratch;
    // Initialised from scratch, so it must stay declared after it: members are built in the order
    // of declaration.
    const std::string folder = scratch.path();
    MemoryFiles memory;
};

// Builds 16-bit samples, low byte first, as a ramp of 50 frames that climbs from -15000 to 14400
// in steps of 600 and then starts again.
std::string sampleBytes(int frames) {
    std::string bytes;
    for (int i = 0; i < frames; ++i) {
        // Going through uint16_t keeps the bit pattern while making the shift below work on a
        // value that is not negative: -15000 becomes 0xC568, written as 0x68, 0xC5.
        const auto v = static_cast<uint16_t>(static_cast<int16_t>((i % 50) * 600 - 15000));
        bytes += static_cast<char>(v & 0xff);
        bytes += static_cast<char>(v >> 8);
    }
    return bytes;
}

TEST(LibraryFiles, ReadersFindInMemoryWhatTheyFindOnDisk) {
    BothPlaces files;
    // Thirteen bytes are three whole entries and one odd byte, so entry 3 must read as -1.
    files.put("cm.inf", std::string("\x05\x00\x00\x00\xff\xff\xff\xff\x2a\x00\x00\x00\x01", 13));
    files.put("MaxVoices.txt", "  +24 voices");
    files.put("sf.txt", "catalogue\n<Sets/Tone>\n");
    files.put(
        "Sets/Tone.SF.txt",
        "<Tone><0>\n<1><tone><0><0><0><0><0><0><0><0><0><0><0><0><0><0><0><0><127><0><127><1><0.5><0><0><0><0><0>\n"
        "<1><tone><1><0><0><0><0><0><0><0><0><0><0><0><0><0><0><0><127><0><127><1><0.5><0><0><0><0><0>\n<<<0>\n");
    files.put("Sets/tone.raw", sampleBytes(6000));
    // The presence checks below compare memory with disk and do not fix the answer for an empty
    // file.
    files.put("VeltraneSoundpack2.bnk", "");

    int32_t fromDisk[kControllerMapEntries], fromMemory[kControllerMapEntries];
    readControllerMap(files.folder, fromDisk);
    readControllerMap(files.folder, fromMemory, files.memory);
    // The disk result is held against literal values first; otherwise two equally wrong reads
    // would pass the comparison that follows.
    EXPECT_EQ(std::vector<int32_t>(fromDisk, fromDisk + 4), (std::vector<int32_t>{5, -1, 42, -1}));
    EXPECT_EQ(std::vector<int32_t>(fromMemory, fromMemory + kControllerMapEntries),
              std::vector<int32_t>(fromDisk, fromDisk + kControllerMapEntries));

    EXPECT_EQ(readVoiceLimit(files.folder), 24);
    EXPECT_EQ(readVoiceLimit(files.folder, files.memory), 24);
    for (int n = 0; n < kSoundpackCount; ++n)
        EXPECT_EQ(soundpackPresent(files.folder, n, files.memory), soundpackPresent(files.folder, n)) << n;

    SampleLibrary disk;
    SampleLibrary memory(files.memory);
    // The catalogue has to be read before the set is loaded, since it is what maps set 0 to
    // Sets/Tone.SF.txt.
    for (SampleLibrary* library : {&disk, &memory}) {
        library->readCatalogue(files.folder);
        library->loadSampleSet(files.folder, 0);
    }
    const ZoneTable& a = disk.zoneTable();
    const ZoneTable& b = memory.zoneTable();
    // These counts are asserted, not just expected, because the loop below indexes both zone
    // arrays by them.
    ASSERT_EQ(a.count, 2u);
    ASSERT_EQ(b.count, a.count);
    for (uint32_t k = 0; k < a.count; ++k) {
        ASSERT_NE(b.zones[k].data, nullptr) << k;
        EXPECT_EQ(b.zones[k].frameCount, a.zones[k].frameCount) << k;
        EXPECT_EQ(b.zones[k].playLength, a.zones[k].playLength) << k;
        // Compares the samples themselves, as the two libraries have separate buffers whose
        // addresses say nothing.
        EXPECT_EQ(std::vector<int16_t>(b.zones[k].data, b.zones[k].data + b.zones[k].frameCount),
                  std::vector<int16_t>(a.zones[k].data, a.zones[k].data + a.zones[k].frameCount))
            << k;
    }
}

TEST(LibraryFiles, MemorySavesReplaceWholeFilesAndMissingOnesStayMissing) {
    MemoryFiles files;
    EXPECT_EQ(files.sizeOf("/a/cm.inf"), -1);
    EXPECT_FALSE(files.opens("/a/cm.inf"));
    EXPECT_EQ(files.read("/a/cm.inf", 10), std::nullopt);
    EXPECT_EQ(files.open("/a/cm.inf"), nullptr);
    EXPECT_FALSE(files.replace("", "x", 1));

    ASSERT_TRUE(files.replace("/a/cm.inf", "a longer map", 12));
    // The second save is shorter than the first, 5 bytes after 12, so a tail left over from the
    // old content would show in the size.
    ASSERT_TRUE(files.replace("/a/cm.inf", "short", 5));
    EXPECT_EQ(files.sizeOf("/a/cm.inf"), 5);
    EXPECT_EQ(files.read("/a/cm.inf", 3), (std::vector<unsigned char>{'s', 'h', 'o'}));
    unsigned char out[8] = {};
    // Asks for 8 bytes of a 5-byte file: the read reports what it delivered, not what was
    // requested.
    EXPECT_EQ(files.open("/a/cm.inf")->read(out, sizeof out), 5u);
}

}  // namespace
}  // namespace veltrane::test
