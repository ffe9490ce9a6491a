// The catalogue sf.txt: any text up to the 32,768 bytes read, in any folder.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "library/catalogue.h"
#include "library/path_utils.h"

using namespace veltrane;
using veltrane::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the folder length, so long paths meet the 4095-character limit.
    const std::string folder = "/inst" + std::string(static_cast<std::size_t>(data[0]) * 16, 'f');
    // A copy of exactly the bytes, so a read past them shows.
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string_view text = std::string_view(bytes).substr(0, kCatalogueMaxBytes);

    const bool holdsZero = text.find('\0') != std::string_view::npos;

    static SetPaths& paths = *new SetPaths;
    parseCatalogue(text, folder, paths);
    for (int set = -1; set <= kSampleSetCount; ++set) {
        const char* path = paths.path(set);
        const std::size_t length = ::strnlen(path, kSetPathBytes);
        check(length < kSetPathBytes, "set path not terminated in its block");
        if (set < 0 || set >= kSampleSetCount) {
            check(length == 0, "a path for a set outside 0..120");
            continue;
        }
        const std::string_view p(path, length);
        // A zero byte in an entry ends its path early, as it ends any C string.
        if (!p.empty() && !holdsZero) check(p.ends_with(".SF.txt"), "set path without its ending");
        (void)lastPathComponent(std::string(p));
        (void)folderOf(std::string(p));
    }
    return 0;
}
