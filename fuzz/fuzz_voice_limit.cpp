// MaxVoices.txt of the installation folder: any text, numbers of any size.

#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "library/voice_limit.h"

using namespace veltrane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto& scratch = fuzz::ScratchFolder::instance();
    scratch.clear();
    const std::string folder = scratch.folder("install");
    fuzz::writeFile(folder + "/" + kVoiceLimitFileName, data, size);
    fuzz::check(readVoiceLimit(folder) != 0, "a limit of 0 voices");
    return 0;
}
