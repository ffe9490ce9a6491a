#include "library/voice_limit.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "library/path_utils.h"

namespace veltrane {

int readVoiceLimit(const std::string& installFolder, LibraryFiles& files) {
    if (installFolder.empty()) return kDefaultVoiceLimit;
    const auto bytes = files.read(joinPath(installFolder, kVoiceLimitFileName), 127);
    if (!bytes) return kDefaultVoiceLimit;
    char text[128];
    std::copy(bytes->begin(), bytes->end(), text);
    text[bytes->size()] = '\0';
    // strtol instead of atoi: the same reading, but an overlong number saturates
    // instead of being undefined.
    long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    return value == 0 ? kDefaultVoiceLimit : static_cast<int>(value);
}

}  // namespace veltrane
