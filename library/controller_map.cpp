/*
 * Loads and stores the controller map as one small file of fixed-size words. Both directions
 * handle each word byte by byte with shifts, so the file is the same on hosts of either byte
 * order.
 */
#include "library/controller_map.h"

#include "library/path_utils.h"

namespace veltrane {

namespace {
constexpr int kEntryBytes = 4;
}  // namespace

void readControllerMap(const std::string& installFolder, int32_t out[kControllerMapEntries], LibraryFiles& files) {
    for (int i = 0; i < kControllerMapEntries; ++i) out[i] = -1;
    if (installFolder.empty()) return;
    const auto bytes = files.read(joinPath(installFolder, kControllerMapFileName), kControllerMapEntries * kEntryBytes);
    if (!bytes) return;
    // The division drops a partial word at the end: 10 bytes set out[0] and out[1] and leave the
    // rest at -1. The byte limit passed to `read` bounds `entries` to the size of `out`.
    const std::size_t entries = bytes->size() / kEntryBytes;
    for (std::size_t i = 0; i < entries; ++i) {
        const unsigned char* b = bytes->data() + i * kEntryBytes;
        const uint32_t word = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                              static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
        out[i] = static_cast<int32_t>(word);
    }
}

bool writeControllerMap(const std::string& installFolder, const int32_t map[kControllerMapEntries],
                        LibraryFiles& files) {
    if (installFolder.empty()) return false;
    unsigned char bytes[kControllerMapEntries * kEntryBytes];
    for (int i = 0; i < kControllerMapEntries; ++i) {
        const uint32_t word = static_cast<uint32_t>(map[i]);
        // Lowest byte first: 300 becomes 2C 01 00 00, and -1 becomes four FF bytes.
        for (int k = 0; k < kEntryBytes; ++k) bytes[i * kEntryBytes + k] = static_cast<unsigned char>(word >> (8 * k));
    }
    return files.replace(joinPath(installFolder, kControllerMapFileName), bytes, sizeof bytes);
}

}  // namespace veltrane
