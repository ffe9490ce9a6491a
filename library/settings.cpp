#include "library/settings.h"

#include "platform/os/settings_store.h"

namespace veltrane {

bool readRegistryValue(const std::string& name, std::string& text) {
    text.clear();
    const std::optional<std::string> value = readSetting(name);
    // The registry read fills a 1024-byte buffer: a longer value is a failed read,
    // never a cut one.
    if (!value || value->size() > kRegistryValueMax) return false;
    text = *value;
    return true;
}

std::string readRegistryValue(const std::string& name) {
    std::string text;
    readRegistryValue(name, text);
    return text;
}

bool writeRegistryValue(const std::string& name, const std::string& value) { return writeSetting(name, value); }

}  // namespace veltrane
