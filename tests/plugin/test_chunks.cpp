/*
 * Checks saving and restoring program memory as raw chunks through the host's interface. SetUp()
 * gives the programs distinct contents, so that a record read from or written to the wrong place
 * shows up. The cases then compare byte copies of the program store, taken with store(), with what
 * getChunk returns or setChunk leaves behind. The copies matter, because both the store and the
 * chunk buffer may change with later calls.
 */
#include <cstring>
#include <vector>

#include "support/plugin_fixture.h"

namespace veltrane::testing {
namespace {

// 1024 records of 204 bytes. Both sizes are written out as numbers rather than taken from sizeof,
// so a change in the record's layout, which would break saved banks, fails here.
constexpr std::size_t kBankBytes = 208896;
constexpr std::size_t kRecordBytes = 204;

class Chunks : public PluginFixture {
protected:
    void SetUp() override {
        PluginFixture::SetUp();
        // Every program distinct: its number in each parameter and in its name.
        for (int p = 0; p < kProgramCount; ++p) {
            ProgramRecord& r = plugin->programs()[static_cast<std::size_t>(p)];
            std::snprintf(r.name, sizeof r.name, "P%d", p);
            for (int i = 0; i < kProgramParamCount; ++i) r.params[i] = static_cast<float>(p) + 0.001f * i;
        }
    }
    std::vector<unsigned char> store() {
        const auto* bytes = reinterpret_cast<const unsigned char*>(plugin->programs().data());
        return std::vector<unsigned char>(bytes, bytes + kBankBytes);
    }
    // Copies the data at once, since a later getChunk may reuse the buffer behind the pointer. A
    // failed call comes back as an empty vector.
    std::vector<unsigned char> chunk(bool preset) {
        void* data = nullptr;
        const VstInt32 size = host->getChunk(&data, preset);
        if (size <= 0 || data == nullptr) return {};
        const auto* bytes = static_cast<const unsigned char*>(data);
        return std::vector<unsigned char>(bytes, bytes + size);
    }
};

TEST_F(Chunks, TheBankIsTheWholeStoreAndAProgramItsRecord) {
    EXPECT_EQ(chunk(false), store());
    plugin->setProgram(70);
    // Read after the program change, so both sides see the same store. Record 70 covers bytes
    // 14280 to 14483.
    const std::vector<unsigned char> all = store();
    const std::vector<unsigned char> record(all.begin() + 70 * kRecordBytes, all.begin() + 71 * kRecordBytes);
    EXPECT_EQ(chunk(true), record);
}

TEST_F(Chunks, AShortBankChunkReplacesOnlyItsBytesAndKeepsTheCurrentProgram) {
    plugin->setProgram(130);
    // 1000 bytes are 4 * 204 + 184, so the tail of program 4 and all later programs must keep
    // their old bytes. Program 130 lies beyond them, yet its values are applied again.
    std::vector<unsigned char> before = store();
    std::vector<unsigned char> data(1000, 0xAB);
    EXPECT_EQ(host->setChunk(data.data(), 1000, false), 1000);
    std::vector<unsigned char> expected = before;
    std::memset(expected.data(), 0xAB, 1000);  // programs 0..3 whole, 184 bytes of program 4
    EXPECT_EQ(store(), expected);
    EXPECT_EQ(plugin->currentProgram(), 130);
    EXPECT_EQ(internals(*plugin).liveParams[kSustain], 130.0f + 0.001f * static_cast<float>(kSustain)) << "reapplied";
}

TEST_F(Chunks, AProgramChunkTakesOneRecordAndAppliesIt) {
    plugin->setProgram(9);
    ProgramRecord record{};
    std::snprintf(record.name, sizeof record.name, "Restored");
    record.params[kCutoff] = 0.625f;
    std::vector<unsigned char> data(300, 0xEE);
    std::memcpy(data.data(), &record, sizeof record);
    // The return value is the number of bytes used, 204, not the 300 offered.
    EXPECT_EQ(host->setChunk(data.data(), 300, true), 204);
    EXPECT_STREQ(plugin->programs()[9].name, "Restored");
    EXPECT_EQ(plugin->programs()[10].params[0], 10.0f) << "the bytes past one record are not taken";
    EXPECT_EQ(plugin->currentProgram(), 9);
    EXPECT_EQ(internals(*plugin).liveParams[kCutoff], 0.625f);
}

TEST_F(Chunks, WhatAHostGetsWrongChangesNothing) {
    const std::vector<unsigned char> before = store();
    std::vector<unsigned char> data(64, 0x11);
    for (bool preset : {false, true}) {
        EXPECT_EQ(host->setChunk(nullptr, 500, preset), 0);
        EXPECT_EQ(host->setChunk(data.data(), -5, preset), 0);
        EXPECT_EQ(host->setChunk(data.data(), 0, preset), 0);
        EXPECT_EQ(host->getChunk(nullptr, preset), 0);
    }
    EXPECT_EQ(store(), before);
}

TEST_F(Chunks, TheHostCopiesFromASnapshotThatItMayHandBack) {
    void* data = nullptr;
    ASSERT_EQ(host->getChunk(&data, false), static_cast<VstInt32>(kBankBytes));
    const std::vector<unsigned char> saved = chunk(false);
    // Fetched again because chunk() has called getChunk in between, and the earlier pointer may no
    // longer hold.
    ASSERT_EQ(host->getChunk(&data, false), static_cast<VstInt32>(kBankBytes));
    plugin->setParameter(kCutoff, 0.5f);
    EXPECT_EQ(std::memcmp(data, saved.data(), kBankBytes), 0) << "later edits do not move under the host";
    // The source is the plug-in's own buffer, so it must stay intact while it is read back. The
    // result also undoes the cutoff edit above.
    EXPECT_EQ(host->setChunk(data, static_cast<VstInt32>(kBankBytes), false), static_cast<VstInt32>(kBankBytes));
    EXPECT_EQ(store(), saved);
}

}  // namespace
}  // namespace veltrane::testing
