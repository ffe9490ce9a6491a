#include "library/voice_limit.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "library/path_utils.h"

namespace veltrane {

int readVoiceLimit(const std::string& installFolder) {
    if (installFolder.empty()) return kDefaultVoiceLimit;
    std::FILE* file = std::fopen(joinPath(installFolder, kVoiceLimitFileName).c_str(), "rbe");
    if (file == nullptr) return kDefaultVoiceLimit;
    char text[128];
    const std::size_t got = std::fread(text, 1, 127, file);
    std::fclose(file);
    text[got] = '\0';
    // strtol instead of atoi: the same reading, but an overlong number saturates
    // instead of being undefined.
    long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    return value == 0 ? kDefaultVoiceLimit : static_cast<int>(value);
}

}  // namespace veltrane
