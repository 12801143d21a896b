#include "sysinfo/logo.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <string_view>

#include "console/cp437.h"

namespace keepsafe {

namespace {

// Attribute sequences of the splash, all on black.
const std::string ToBlue = "\x1b[0;34m";
const std::string ToLightCyan = "\x1b[0;1;36m";
const std::string ToCyan = "\x1b[0;36m";
const std::string ToBrightWhite = "\x1b[0;1;37m";
const std::string Reset = "\x1b[0m";

std::string Right(int columns) {
    return "\x1b[" + std::to_string(columns) + "C";
}

// KEEPSAFE, each letter four columns by three rows, one blank column between letters.
// clang-format off
const char* const WordMark[3] = {
    "╥ ┌┘ ╓─── ╓─── ╓──┐ ╓─── ╓──┐ ╓─── ╓───",
    "╟─┤  ╟──  ╟──  ╟──┘ ╙──┐ ╟──┤ ╟──  ╟── ",
    "╨ ┴┐ ╙─── ╙─── ╨    ───┘ ╨  │ ╨    ╙───",
};
// The small mark: four bars hanging from row 14, each half a row longer than the one before.
const char* const SmallMark[3] = {
    "████ ███ ███ ████",
    "▀▀▀▀ ███ ███ ████",
    "         ▀▀▀ ████",
};
// clang-format on
// The small mark's colour groups, by their first column within the mark.
struct MarkGroup {
    std::size_t first;
    const std::string& colour;
};
const MarkGroup MarkGroups[] = {{0, ToBlue}, {5, ToLightCyan}, {9, ToCyan}, {13, ToBrightWhite}};

// A credits line in colour runs that change in mid-word, symmetric about its middle.
struct Run {
    const std::string& colour;
    const char* text;
};
std::string Runs(std::initializer_list<Run> runs) {
    std::string bytes;
    for (const Run& run : runs) bytes += run.colour + run.text;
    return bytes;
}

std::string MarkRow(int row) {
    const std::string cells = Cp437FromUtf8(SmallMark[row]);
    std::string bytes = Right(4);  // to column 5
    for (std::size_t g = 0; g < std::size(MarkGroups); ++g) {
        const std::size_t end = g + 1 < std::size(MarkGroups) ? MarkGroups[g + 1].first : cells.size();
        bytes += MarkGroups[g].colour + cells.substr(MarkGroups[g].first, end - MarkGroups[g].first);
    }
    return bytes;  // the cursor in column 22, bright white selected
}

std::string Repeat(char c, std::size_t n) {
    return std::string(n, c);
}

}  // namespace

std::string Cp437FromUtf8(const std::string& text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            bytes += text[i++];
            continue;
        }
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        const std::string_view glyph(text.data() + i, std::min(length, text.size() - i));
        char found = '?';
        for (int code = 128; code < 256; ++code)
            if (glyph == Cp437Utf8[code])
                found = static_cast<char>(code);
        bytes += found;
        i += glyph.size();
    }
    return bytes;
}

std::vector<std::string> LogoSplashRows() {
    const std::string singleRule = Repeat('\xC4', 6);  // ─
    const std::string doubleRule = Repeat('\xCD', 8);  // ═
    return {
        // Row 1: wrap on, black background, clear; the line end leaves the cursor on row 2.
        "\x1b[?7h\x1b[40m\x1b[2J\x1b[40m",
        // Rows 2-4: the word-mark in columns 22-60 between rules.
        "\x1b[0;1m" + Right(14) + "\x1b[36m" + singleRule + " " + Cp437FromUtf8(WordMark[0]) + " " +
            singleRule,
        Right(12) + "\x1b[0;34m" + doubleRule + " " + Cp437FromUtf8(WordMark[1]) + " " + doubleRule,
        Right(14) + "\x1b[1;37m" + singleRule + " " + Cp437FromUtf8(WordMark[2]) + " " + singleRule,
        // Row 5 from column 24, row 6 from column 30.
        Right(23) + Runs({{ToBlue, "Keep"},
                          {ToLightCyan, "Safe 4."},
                          {ToBrightWhite, "0a Backup "},
                          {ToLightCyan, "and Res"},
                          {ToBlue, "tore"}}),
        Right(29) + Runs({{ToLightCyan, "for R"}, {ToBrightWhite, "enegad"}, {ToLightCyan, "e BBS"}}),
        "",
        "",
        // Row 9 from column 26.
        Right(25) + Runs({{ToBlue, "Writ"},
                          {ToLightCyan, "ten by"},
                          {ToBrightWhite, " Norv"},
                          {ToLightCyan, "a Soft"},
                          {ToBlue, "ware"}}),
        "",
        // Row 11 from column 22.
        Right(21) +
            Runs({{ToBlue, "Messa"},
                  {ToLightCyan, "ges, fil"},
                  {ToBrightWhite, "es and me"},
                  {ToLightCyan, "nus kept"},
                  {ToBlue, " safe"}}) +
            Reset,
        "",
        "",
        // Rows 14-16: the small mark in columns 5-21, credits from column 23 and 28, the rule.
        "\x1b[?7h\x1b[255D" + MarkRow(0) + " The safe keeper of your Renegade board",
        MarkRow(1) + Right(6) + "Back up early, back up often",
        MarkRow(2) + Right(6) + Repeat('\xCD', 40) + Reset,
    };
}

}  // namespace keepsafe
