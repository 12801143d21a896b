#pragma once
// The one truth about what the user sees: 25 rows of 80 CP437 cells and one cursor.
#include <cstdint>
#include <functional>
#include <string>

namespace keepsafe {

constexpr int DisplayRows = 25;
constexpr int DisplayColumns = 80;

// Colour numbers of the 16-colour text palette.
enum Colour : std::uint8_t {
    Black = 0,
    Blue = 1,
    Green = 2,
    Cyan = 3,
    Red = 4,
    Magenta = 5,
    Brown = 6,
    LightGrey = 7,
    DarkGrey = 8,
    LightBlue = 9,
    LightGreen = 10,
    LightCyan = 11,
    LightRed = 12,
    LightMagenta = 13,
    Yellow = 14,
    BrightWhite = 15
};
constexpr int Blinking = 16;  // added to a foreground number for the blinking form

struct Cell {
    std::uint8_t character = ' ';         // CP437
    std::uint8_t foreground = LightGrey;  // 0-15
    std::uint8_t background = Black;      // 0-7
    bool blink = false;
    bool operator==(const Cell& o) const {
        return character == o.character && foreground == o.foreground && background == o.background &&
               blink == o.blink;
    }
    bool operator!=(const Cell& o) const { return !(*this == o); }
};

class Display {
  public:
    Display();
    // Rows and columns from 1; out-of-range positions are clamped.
    Cell& At(int row, int column);
    const Cell& At(int row, int column) const;

    int cursorRow = 1;
    int cursorColumn = 1;

    // Fills every cell with a blank in the given background (and light grey on it); calls the
    // beforeClear hook first (the transcript writes the page that is about to go).
    void Clear(std::uint8_t background);
    // Moves every row up by one; the new last row is blanks in the given background.
    void ScrollUp(std::uint8_t background);

    // The characters of one row as CP437 bytes (80 of them), for tests and the transcript.
    std::string RowText(int row) const;
    // The lowest row holding a character other than a blank or a background other than black;
    // 0 when every row is blank on black.
    int LastUsedRow() const;

    std::function<void(const Display&)> beforeClear;

  private:
    Cell cells_[DisplayRows][DisplayColumns];
};

}  // namespace keepsafe
