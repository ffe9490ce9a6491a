#pragma once

#include <string>

namespace veltrane {

// Which settings the store accepts, the same on every platform so that the
// instrument behaves alike everywhere: a name that is not empty, holds no "=",
// does not start with "#" and neither starts nor ends with a blank, and a name and
// value without a line end or NUL. On Linux those would split a line of the
// settings file and plant a second setting; the registry takes them, but a
// path holding one is not a file the instrument could open.
bool isStorableSetting(const std::string& name, const std::string& value);

}  // namespace veltrane
