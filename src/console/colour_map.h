#pragma once
// DOS text colours and ANSI colours differ only in the order of the red and blue bits.
#include <cstdint>

namespace keepsafe {

// ANSI 1 (red) is DOS 4, ANSI 4 (blue) is DOS 1; the bright bit (8) is kept. The mapping is its
// own inverse, so it serves both directions.
constexpr std::uint8_t SwapRedBlue(std::uint8_t colour) {
    return static_cast<std::uint8_t>((colour & 0xFA) | ((colour & 1) << 2) | ((colour & 4) >> 2));
}

}  // namespace keepsafe
