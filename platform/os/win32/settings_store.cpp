#include "platform/os/settings_store.h"

#include <windows.h>

#include <cstring>

#include "platform/os/settings_rules.h"

namespace veltrane {

std::optional<std::string> readSetting(const std::string& name) {
    // An empty name would read the key's default value; a NUL would cut the name.
    if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsRegistryKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return std::nullopt;
    char buffer[kRegistryBufferBytes];
    DWORD size = sizeof buffer;
    // ERROR_MORE_DATA for a value longer than the buffer: not read, never cut.
    const LONG result = ::RegQueryValueExA(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    ::RegCloseKey(key);
    if (result != ERROR_SUCCESS) return std::nullopt;
    // Registry strings need not end with a NUL, and the value's type is not
    // looked at: the text is what the data holds before its first NUL.
    const std::size_t length = ::strnlen(buffer, size < sizeof buffer ? size : sizeof buffer);
    return std::string(buffer, length);
}

bool writeSetting(const std::string& name, const std::string& value) {
    if (!isStorableSetting(name, value) || value.size() >= 0x7fffffff) return false;
    HKEY key = nullptr;
    if (::RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsRegistryKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                          nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const LONG result = ::RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                         static_cast<DWORD>(value.size() + 1));
    ::RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

}  // namespace veltrane
