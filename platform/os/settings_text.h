#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

// The text of the Linux settings file, apart from the file itself, so that a
// test or a fuzz target can hand it over from memory. One "Name=value" per
// line ("\n", a "\r" before it dropped); a line is read up to its first NUL;
// blanks around the name are dropped; lines without a name and an "=", or
// whose name starts with "#", hold no setting. Names compare without regard to
// ASCII case, and of two lines with the same name the later one counts.

// The value of `name`, or none when no line holds it.
std::optional<std::string> settingInText(std::string_view text, const std::string& name);

// The text with every line of `name` removed, each other line kept as it was
// (ended by "\n"), and "name=value" added at the end.
std::string textWithSetting(std::string_view text, const std::string& name, const std::string& value);

}  // namespace veltrane
