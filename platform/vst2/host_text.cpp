/*
 * Bounds text copied to or read from the other side by a length the caller gives.
 */
#include "platform/vst2/host_text.h"

#include <cstring>

namespace veltrane {

void copyHostText(char* dst, std::string_view text, std::size_t bytes) {
    if (dst == nullptr || bytes == 0) return;
    const std::size_t n = text.size() < bytes - 1 ? text.size() : bytes - 1;
    if (n > 0) std::memcpy(dst, text.data(), n);
    dst[n] = '\0';
}

std::string_view readHostText(const char* src, std::size_t maxChars) {
    if (src == nullptr) return {};
    std::size_t n = 0;
    while (n < maxChars && src[n] != '\0') ++n;
    // A view into src, not a copy: valid only while that memory is.
    return {src, n};
}

}  // namespace veltrane
