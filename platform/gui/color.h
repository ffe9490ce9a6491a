#pragma once

#include <cstdint>

namespace kit {

// An opaque colour. The fourth byte is kept for callers that fill it in, but the
// kit draws every CColor fully opaque: (134, 134, 134, 0) is a solid grey.
struct CColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t unused = 0;
    friend constexpr bool operator==(const CColor&, const CColor&) = default;
};

inline constexpr CColor kBlackCColor{0, 0, 0, 0};
inline constexpr CColor kWhiteCColor{255, 255, 255, 0};
inline constexpr CColor kGreyCColor{127, 127, 127, 0};

}  // namespace kit
