// MaxVoices.txt of the installation folder: any text, numbers of any size.

#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "library/library_files.h"
#include "library/voice_limit.h"

using namespace veltrane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MemoryFiles& files = *new MemoryFiles;
    const std::string folder = "/fuzz/install";
    files.put(folder + "/" + kVoiceLimitFileName, data, size);
    fuzz::check(readVoiceLimit(folder, files) != 0, "a limit of 0 voices");
    return 0;
}
