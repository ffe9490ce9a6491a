/*
 * Judges a name and value by their characters alone.
 */
#include "platform/os/settings_rules.h"

namespace veltrane {

namespace {

bool holdsLineBreak(const std::string& text) {
    // The length 3 is spelled out because the literal holds a NUL, where the string would
    // otherwise end.
    return text.find_first_of(std::string("\n\r\0", 3)) != std::string::npos;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool isStorableSetting(const std::string& name, const std::string& value) {
    // The test for an empty name comes first, as front() and back() need at least one character.
    return !name.empty() && name.find('=') == std::string::npos && !holdsLineBreak(name) && !holdsLineBreak(value) &&
           !isBlank(name.front()) && !isBlank(name.back()) && name[0] != '#';
}

}  // namespace veltrane
