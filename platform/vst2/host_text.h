#pragma once

#include <cstddef>
#include <string_view>

namespace veltrane {

// Copies text into a buffer of `bytes` bytes that the other side owns: at most
// bytes - 1 characters, always followed by a zero. Nothing is written when
// `bytes` is 0 or `dst` is null.
void copyHostText(char* dst, std::string_view text, std::size_t bytes);

// The characters of a text the other side handed over, read no further than
// `maxChars` even when it is not terminated.
std::string_view readHostText(const char* src, std::size_t maxChars);

}  // namespace veltrane
