/*
 * Turns CP437 bytes into UTF-8 by joining the glyph of each byte.
 */
#include "console/cp437.h"

namespace keepsafe {

std::string Cp437ToUtf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (char c : bytes) text += Cp437Glyph(static_cast<unsigned char>(c));
    return text;
}

}  // namespace keepsafe
