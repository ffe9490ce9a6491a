// The settings text: settings.txt as a user or another program may leave it,
// read for both values, then one value written back into it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/os/settings_store.h"
#include "platform/os/settings_text.h"

using namespace veltrane;
using veltrane::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the bytes, so a read past them shows.
    const std::string text(reinterpret_cast<const char*>(data), size);

    const std::optional<std::string> install = settingInText(text, kInstallPathSetting);
    if (install)
        check(install->find('\n') == std::string::npos && install->find('\0') == std::string::npos,
              "a value holds a line end or a NUL");
    const std::optional<std::string> latest = settingInText(text, kLatestPathSetting);

    // Writing one value keeps every other one and reads back as written.
    // A value of the same shape as the one read, minus what a value cannot hold.
    std::string value = "/y";
    for (char c : latest.value_or(""))
        if (c != '\r' && c != '\n' && c != '\0') value += c;
    const std::string written = textWithSetting(text, kLatestPathSetting, value);
    check(settingInText(written, kLatestPathSetting) == value, "written value did not read back");
    check(settingInText(written, kInstallPathSetting) == install, "another value changed");
    check(textWithSetting(written, kLatestPathSetting, value) == written,
          "writing the same value again changed the text");
    return 0;
}
