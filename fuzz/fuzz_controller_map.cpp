// cm.inf, the MIDI controller map of the installation folder: any length, any words.

#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "library/controller_map.h"
#include "library/library_files.h"

using namespace veltrane;
using veltrane::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MemoryFiles& files = *new MemoryFiles;
    files.clear();
    const std::string folder = "/fuzz/install";
    files.put(folder + "/" + kControllerMapFileName, data, size);

    int32_t map[kControllerMapEntries];
    readControllerMap(folder, map, files);
    const std::size_t whole = size / 4;
    for (std::size_t i = 0; i < kControllerMapEntries; ++i) {
        if (i < whole) {
            int32_t word;
            std::memcpy(&word, data + i * 4, 4);  // x86: the file's own byte order
            check(map[i] == word, "entry not read as written");
        } else {
            check(map[i] == -1, "entry past the file not cleared");
        }
    }

    // What the plug-in writes at destruction reads back the same.
    check(writeControllerMap(folder, map, files), "map not written");
    int32_t again[kControllerMapEntries];
    readControllerMap(folder, again, files);
    check(std::memcmp(map, again, sizeof map) == 0, "map did not read back");
    return 0;
}
