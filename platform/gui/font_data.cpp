#include <cstddef>
#include <cstdint>

#include "platform/gui/embed.h"

// Liberation Sans (SIL Open Font License 1.1), from Debian's fonts-liberation2,
// built into the kit so the editor draws the same text wherever it is installed.
KIT_EMBED_FILE(kit_liberation_sans, KIT_FONT_FILE);

namespace kit {
const std::uint8_t* standardFontData(std::size_t& size) {
    size = static_cast<std::size_t>(kit_liberation_sans_end - kit_liberation_sans_begin);
    return kit_liberation_sans_begin;
}
}  // namespace kit
