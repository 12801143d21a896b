// The CP437 glyph table.
#include "console/cp437.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace keepsafe {
namespace {

// The length of the UTF-8 character at the start of text, or 0 when it is not well formed.
std::size_t Utf8Length(const std::string& text) {
    if (text.empty())
        return 0;
    const auto lead = static_cast<unsigned char>(text[0]);
    // The leading bits give the length: 110 is 6 after the shift, 1110 is 14 and 11110 is 30. For
    // the full block, E2 96 88, E2 >> 4 is 14, so the length is 3. A continuation byte in front
    // matches none of them and gives 0.
    const std::size_t length = lead < 0x80         ? 1
                               : (lead >> 5) == 6  ? 2
                               : (lead >> 4) == 14 ? 3
                               : (lead >> 3) == 30 ? 4
                                                   : 0;
    if (length == 0 || text.size() < length)
        return 0;
    // Each further byte must have 10 as its top two bits.
    for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

TEST(Cp437, EveryByteIsOneWellFormedCharacterAndTheyRoundTrip) {
    std::map<std::string, int> byGlyph;
    for (int byte = 0; byte < 256; ++byte) {
        const std::string glyph = Cp437Glyph(static_cast<unsigned char>(byte));
        EXPECT_EQ(Utf8Length(glyph), glyph.size()) << byte;
        if (byte == 0)
            continue;  // shown as a blank, like byte 32
        // emplace leaves an existing entry alone, so on a clash the map still names the earlier
        // byte.
        EXPECT_TRUE(byGlyph.emplace(glyph, byte).second)
            << byte << " shares its glyph with " << byGlyph[glyph];
    }
    EXPECT_STREQ(Cp437Glyph(0), " ");

    // Byte 0 is left out: its blank would come back as 32.
    std::string all;
    for (int byte = 1; byte < 256; ++byte) all += static_cast<char>(byte);
    const std::string text = Cp437ToUtf8(all);
    std::string back;
    // Walks by whole characters. The assertion stops the test on a length of 0, which would
    // otherwise loop forever.
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = Utf8Length(text.substr(i));
        ASSERT_GT(length, 0u);
        back += static_cast<char>(byGlyph.at(text.substr(i, length)));
        i += length;
    }
    EXPECT_EQ(back, all);
}

TEST(Cp437, GlyphsThePagesUse) {
    const struct {
        unsigned char byte;
        const char* glyph;
    } cases[] = {
        {'A', "A"},      {219, "\u2588"}, {176, "\u2591"}, {201, "\u2554"},  {205, "\u2550"},
        {187, "\u2557"}, {186, "\u2551"}, {200, "\u255a"}, {188, "\u255d"},  {218, "\u250c"},
        {196, "\u2500"}, {191, "\u2510"}, {192, "\u2514"}, {217, "\u2518"},  {179, "\u2502"},
        {1, "\u263a"},   {127, "\u2302"}, {255, "\u00a0"}, {0x1A, "\u2192"}, {254, "\u25a0"},
    };
    // The byte is printed as an int, because a stream would show an unsigned char as a character.
    for (const auto& c : cases) EXPECT_STREQ(Cp437Glyph(c.byte), c.glyph) << int{c.byte};
}

}  // namespace
}  // namespace keepsafe
