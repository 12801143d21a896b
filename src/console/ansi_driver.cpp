#include "console/ansi_driver.h"

#include <algorithm>

#include "console/colour_map.h"

namespace keepsafe {

namespace {

constexpr std::uint8_t Esc = 27;
constexpr std::size_t MaxParameterBytes = 64;  // longer sequences are read to their end and ignored
constexpr int MaxParameter = 9999;

// A count parameter: missing or 0 means 1.
int CountOf(const std::vector<int>& numbers, std::size_t index) {
    if (index >= numbers.size() || numbers[index] <= 0)
        return 1;
    return numbers[index];
}

// A position parameter: missing or 0 means 1.
int PositionOf(const std::vector<int>& numbers, std::size_t index) {
    return CountOf(numbers, index);
}

}  // namespace

AnsiDriver::AnsiDriver(Display& display) : display_(display) {}

std::uint8_t AnsiDriver::Foreground() const {
    return static_cast<std::uint8_t>(foreground_ + (bright_ ? 8 : 0));
}

void AnsiDriver::Write(std::string_view bytes) {
    for (char c : bytes) Take(static_cast<std::uint8_t>(c));
}

void AnsiDriver::Take(std::uint8_t byte) {
    switch (state_) {
        case State::Text:
            if (byte == Esc) {
                state_ = State::Escape;
            } else if (!Control(byte)) {
                Put(byte);
            }
            return;
        case State::Escape:
            if (byte == '[') {
                state_ = State::Csi;
                parameters_.clear();
                parametersOverflowed_ = false;
            } else if (byte != Esc && (byte < 0x20 || byte > 0x2F)) {
                // Only CSI sequences are known; other escape sequences (ESC, intermediate bytes,
                // one final byte) are dropped.
                state_ = State::Text;
            }
            return;
        case State::Csi:
            TakeInSequence(byte);
            return;
    }
}

void AnsiDriver::TakeInSequence(std::uint8_t byte) {
    if (byte >= 0x20 && byte <= 0x3F) {
        // Parameter and intermediate bytes.
        if (parameters_.size() < MaxParameterBytes) {
            parameters_ += static_cast<char>(byte);
        } else {
            parametersOverflowed_ = true;
        }
    } else if (byte >= 0x40 && byte <= 0x7E) {
        state_ = State::Text;
        if (!parametersOverflowed_)
            Execute(static_cast<char>(byte));
        display_.cursorRow = std::clamp(display_.cursorRow, 1, DisplayRows);
        display_.cursorColumn = std::clamp(display_.cursorColumn, 1, DisplayColumns);
    } else if (byte == Esc) {
        state_ = State::Escape;  // a new sequence starts; the unfinished one is dropped
    } else if (!Control(byte)) {
        // Not part of any sequence: the sequence is abandoned and the byte shown.
        state_ = State::Text;
        Put(byte);
    }
}

// CR, LF, BEL, BS and TAB act on the cursor; tells whether the byte was one of them.
bool AnsiDriver::Control(std::uint8_t byte) {
    switch (byte) {
        case '\r':  // CR: column 1
            display_.cursorColumn = 1;
            return true;
        case '\n':  // LF: one row down, scrolling at the bottom
            LineFeed();
            return true;
        case 7:  // BEL
            if (onBell)
                onBell();
            return true;
        case 8:  // BS: one column left
            display_.cursorColumn = std::max(1, display_.cursorColumn - 1);
            return true;
        case '\t':  // TAB: blanks to the next tab stop (every 8 columns)
            do {
                Put(' ');
            } while ((display_.cursorColumn - 1) % 8 != 0 && display_.cursorColumn < DisplayColumns);
            return true;
        default:
            return false;
    }
}

void AnsiDriver::Put(std::uint8_t byte) {
    display_.At(display_.cursorRow, display_.cursorColumn) = Cell{byte, Foreground(), background_, blink_};
    if (display_.cursorColumn < DisplayColumns) {
        ++display_.cursorColumn;
    } else if (wrap_) {
        // As ANSI.SYS does: a character in column 80 takes the cursor at once to the next row.
        display_.cursorColumn = 1;
        LineFeed();
    }
}

void AnsiDriver::LineFeed() {
    if (display_.cursorRow >= DisplayRows) {
        display_.ScrollUp(background_);
        display_.cursorRow = DisplayRows;
    } else {
        ++display_.cursorRow;
    }
}

std::vector<int> AnsiDriver::Numbers() const {
    std::vector<int> numbers;
    int value = -1;
    for (char c : parameters_) {
        if (c >= '0' && c <= '9') {
            value = std::min(MaxParameter, (value < 0 ? 0 : value) * 10 + (c - '0'));
        } else if (c == ';') {
            numbers.push_back(value);
            value = -1;
        }
    }
    numbers.push_back(value);
    return numbers;
}

void AnsiDriver::Execute(char final) {
    // A private marker (ESC [? or ESC [=) only goes with the mode sequences.
    const bool isPrivate = !parameters_.empty() && (parameters_[0] == '?' || parameters_[0] == '=');
    const bool hasIntermediate =
        std::any_of(parameters_.begin(), parameters_.end(), [](char c) { return c >= 0x20 && c <= 0x2F; });
    if (hasIntermediate)
        return;
    const std::vector<int> numbers = Numbers();
    if (isPrivate && final != 'h' && final != 'l')
        return;
    switch (final) {
        case 'H':  // CUP: ESC [r;cH, cursor to row r, column c
        case 'f':  // HVP: ESC [r;cf, the same
            display_.cursorRow = PositionOf(numbers, 0);
            display_.cursorColumn = PositionOf(numbers, 1);
            break;
        case 'A':  // CUU: ESC [nA, up n rows, stopping at row 1
            display_.cursorRow = std::max(1, display_.cursorRow - CountOf(numbers, 0));
            break;
        case 'B':  // CUD: ESC [nB, down n rows, stopping at row 25
            display_.cursorRow = std::min(DisplayRows, display_.cursorRow + CountOf(numbers, 0));
            break;
        case 'C':  // CUF: ESC [nC, right n columns, stopping at column 80
            display_.cursorColumn = std::min(DisplayColumns, display_.cursorColumn + CountOf(numbers, 0));
            break;
        case 'D':  // CUB: ESC [nD, left n columns, stopping at column 1
            display_.cursorColumn = std::max(1, display_.cursorColumn - CountOf(numbers, 0));
            break;
        case 'J':  // ED: ESC [2J, clear the display to the background, cursor home
            EraseInDisplay(numbers[0] < 0 ? 0 : numbers[0]);
            break;
        case 'K':  // EL: ESC [K, clear from the cursor to the end of the row
            EraseInLine();
            break;
        case 'm':  // SGR: ESC [p;...m, attributes
            SelectGraphicRendition(numbers);
            break;
        case 'h':  // SM: ESC [?7h, line wrap on
            SetMode(numbers, true);
            break;
        case 'l':  // RM: ESC [?7l, line wrap off
            SetMode(numbers, false);
            break;
        case 's':  // SCP: ESC [s, save the cursor position
            savedRow_ = display_.cursorRow;
            savedColumn_ = display_.cursorColumn;
            break;
        case 'u':  // RCP: ESC [u, back to the saved position
            display_.cursorRow = savedRow_;
            display_.cursorColumn = savedColumn_;
            break;
        default:  // anything else is ignored
            break;
    }
}

void AnsiDriver::EraseInDisplay(int how) {
    const Cell blank{' ', LightGrey, background_, false};
    if (how == 2) {
        display_.Clear(background_);
        display_.cursorRow = 1;
        display_.cursorColumn = 1;
    } else if (how == 0) {  // from the cursor to the end of the display
        EraseInLine();
        for (int row = display_.cursorRow + 1; row <= DisplayRows; ++row) {
            for (int column = 1; column <= DisplayColumns; ++column) display_.At(row, column) = blank;
        }
    } else if (how == 1) {  // from the start of the display to the cursor
        for (int row = 1; row <= display_.cursorRow; ++row) {
            const int last = row == display_.cursorRow ? display_.cursorColumn : DisplayColumns;
            for (int column = 1; column <= last; ++column) display_.At(row, column) = blank;
        }
    }
}

void AnsiDriver::EraseInLine() {
    const Cell blank{' ', LightGrey, background_, false};
    for (int column = display_.cursorColumn; column <= DisplayColumns; ++column) {
        display_.At(display_.cursorRow, column) = blank;
    }
}

void AnsiDriver::SetMode(const std::vector<int>& numbers, bool on) {
    for (int mode : numbers) {
        if (mode == 7)
            wrap_ = on;  // line wrap
    }
}

void AnsiDriver::SelectGraphicRendition(const std::vector<int>& numbers) {
    for (int p : numbers) {
        if (p <= 0) {  // 0 (or nothing): light grey on black, bright and blink off
            foreground_ = LightGrey;
            background_ = Black;
            bright_ = false;
            blink_ = false;
        } else if (p == 1) {
            bright_ = true;
        } else if (p == 5) {
            blink_ = true;
        } else if (p == 22) {
            bright_ = false;
        } else if (p == 25) {
            blink_ = false;
        } else if (p >= 30 && p <= 37) {
            foreground_ = SwapRedBlue(static_cast<std::uint8_t>(p - 30));
        } else if (p == 39) {
            foreground_ = LightGrey;
        } else if (p >= 40 && p <= 47) {
            background_ = SwapRedBlue(static_cast<std::uint8_t>(p - 40));
        } else if (p == 49) {
            background_ = Black;
        }
        // Other parameters are ignored.
    }
}

}  // namespace keepsafe
