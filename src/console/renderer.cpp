/*
 * Paints a display on a terminal by difference: Update compares the visible cells with the copy
 * last sent and builds the bytes for those that differ, and Send writes them. The remembered
 * cells, cursor and attribute have to match the real terminal, so whatever may disturb them marks
 * them as unknown and they are sent afresh. HandOver and TakeBack go around an outside program's
 * run, after which the first changed cell brings a full repaint.
 */
#include "console/renderer.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>

#include "console/colour_map.h"
#include "console/cp437.h"
#include "host/write_all.h"

namespace keepsafe {

namespace {

constexpr const char* HideCursor = "\x1b[?25l";
constexpr const char* ShowCursor = "\x1b[?25h";
constexpr const char* WrapOff = "\x1b[?7l";
constexpr const char* WrapOn = "\x1b[?7h";
constexpr const char* ResetAttributes = "\x1b[0m";
constexpr const char* ClearTerminal = "\x1b[H\x1b[2J";

bool SameAttribute(const Cell& a, const Cell& b) {
    return a.foreground == b.foreground && a.background == b.background && a.blink == b.blink;
}

}  // namespace

// The leading 0 resets the previous attribute, so a blink that was on does not carry over. Yellow
// (14) on blue (1) swaps to 11 and 4, giving 93 and 44: ESC [0;93;44m.
std::string AttributeSgr(const Cell& cell) {
    const std::uint8_t foreground = SwapRedBlue(static_cast<std::uint8_t>(cell.foreground & 15));
    const int foregroundCode = (foreground & 8) ? 90 + (foreground & 7) : 30 + foreground;
    const int backgroundCode = 40 + SwapRedBlue(static_cast<std::uint8_t>(cell.background & 7));
    std::string sgr = "\x1b[0;" + std::to_string(foregroundCode) + ";" + std::to_string(backgroundCode);
    if (cell.blink)
        sgr += ";5";
    return sgr + "m";
}

TerminalRenderer::TerminalRenderer(int fd, TerminalSize fixedSize,
                                   const volatile std::sig_atomic_t* resumeCount)
    : fd_(fd),
      resumeCount_(resumeCount),
      resumeSeen_(resumeCount ? *resumeCount : 0),
      fixedSize_(fixedSize) {}

bool TerminalRenderer::Resumed() const {
    return resumeCount_ != nullptr && *resumeCount_ != resumeSeen_;
}

// A fixed size counts only when both numbers are positive. The result is capped at the display's
// own size: a terminal of 20 x 100 gives 20 x 80.
TerminalSize TerminalRenderer::CurrentSize() const {
    TerminalSize size = fixedSize_;
    if (size.rows <= 0 || size.columns <= 0) {
        struct winsize ws {};
        if (::ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
            size = TerminalSize{ws.ws_row, ws.ws_col};
        } else {
            size = TerminalSize{DisplayRows, DisplayColumns};
        }
    }
    return TerminalSize{std::min(size.rows, DisplayRows), std::min(size.columns, DisplayColumns)};
}

void TerminalRenderer::MoveTo(std::string& out, int row, int column) {
    // Row 0 marks an unknown cursor and matches no real row, so the sequence is then always sent.
    if (row == cursorRow_ && column == cursorColumn_)
        return;
    // CUP: ESC [r;cH
    out += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
    cursorRow_ = row;
    cursorColumn_ = column;
}

void TerminalRenderer::SetAttribute(std::string& out, const Cell& cell) {
    if (attributeKnown_ && SameAttribute(attribute_, cell))
        return;
    out += AttributeSgr(cell);
    attribute_ = cell;
    attributeKnown_ = true;
}

std::string TerminalRenderer::Update(const Display& display) {
    const TerminalSize size = CurrentSize();
    if (Resumed()) {
        // Stopped and continued: the shell has written over the page.
        resumeSeen_ = *resumeCount_;
        painted_ = false;
    }
    // After a size change sent_ no longer describes the terminal: cells outside the old region
    // were never drawn.
    bool full = !painted_ || size.rows != drawnSize_.rows || size.columns != drawnSize_.columns;
    if (painted_ && handedOver_) {
        // The outside program's output stays on the terminal until the display changes.
        bool changed = false;
        for (int r = 0; r < size.rows && !changed; ++r) {
            // Only cells are compared here; a cursor move alone does not replace the program's
            // output.
            for (int c = 0; c < size.columns && !changed; ++c)
                changed = display.At(r + 1, c + 1) != sent_[r][c];
        }
        if (!changed)
            return "";
        full = true;
    }

    std::string out;
    if (full) {
        out += HideCursor;
        // With wrapping off, a glyph in the bottom right corner cannot scroll the page. The
        // attributes are reset before the clear because many terminals erase in the current
        // background.
        out += WrapOff;
        out += ResetAttributes;
        out += ClearTerminal;
        cursorRow_ = 1;
        cursorColumn_ = 1;
        attributeKnown_ = false;
        drawnSize_ = size;
    }
    bool drew = full;
    for (int r = 1; r <= size.rows; ++r) {
        for (int c = 1; c <= size.columns; ++c) {
            const Cell& cell = display.At(r, c);
            Cell& shown = sent_[r - 1][c - 1];
            if (!full && cell == shown)
                continue;
            if (!drew) {
                out += HideCursor;
                drew = true;
            }
            // Sends nothing within a run of changed cells, as the tracked column advances with
            // each glyph; only a gap or a new row costs a sequence.
            MoveTo(out, r, c);
            SetAttribute(out, cell);
            out += Cp437Glyph(cell.character);
            shown = cell;
            // In the last column the terminal's cursor stays put or not, depending on the
            // terminal: it is unknown from there.
            if (c < size.columns) {
                ++cursorColumn_;
            } else {
                cursorRow_ = 0;
            }
        }
    }
    painted_ = true;
    handedOver_ = false;

    // On a terminal smaller than the display the cursor is held at the last visible row or column.
    const int row = std::min(display.cursorRow, size.rows);
    const int column = std::min(display.cursorColumn, size.columns);
    if (drew || row != cursorRow_ || column != cursorColumn_) {
        MoveTo(out, row, column);
        if (drew)
            out += ShowCursor;
    }
    return out;
}

void TerminalRenderer::Show(const Display& display) {
    const std::string out = Update(display);
    if (!out.empty())
        Send(out);
}

void TerminalRenderer::Bell() {
    Send("\a");
}

void TerminalRenderer::HandOver(const Display& display) {
    std::string out = Update(display);
    out += ResetAttributes;
    out += WrapOn;
    out += ShowCursor;
    // The reset went out without SetAttribute, so attribute_ no longer tells what the terminal
    // uses.
    attributeKnown_ = false;
    Send(out);
}

void TerminalRenderer::TakeBack() {
    // The outside program may have written anywhere and moved the cursor.
    handedOver_ = true;
    cursorRow_ = 0;
    attributeKnown_ = false;
}

void TerminalRenderer::Finish(const Display& display) {
    std::string out;
    // When nothing was painted, or an outside program's output is still showing, the page and
    // cursor are left alone and only the terminal's modes are restored.
    if (painted_ && !handedOver_) {
        out = Update(display);
        out += ResetAttributes;
        // The shell's prompt follows at the cursor, below the last page, as DOS's did.
        const int row = std::min(display.cursorRow, drawnSize_.rows);
        const int column = std::min(display.cursorColumn, drawnSize_.columns);
        MoveTo(out, row, column);
        // A cursor at row 10, column 5 ends at the start of row 11; one already in column 1 stays
        // there.
        if (column != 1)
            out += "\r\n";
    } else {
        out += ResetAttributes;
    }
    out += WrapOn;
    out += ShowCursor;
    attributeKnown_ = false;
    Send(out);
}

void TerminalRenderer::SayAfterLastPage(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\r\n";
    Send(out);
}

void TerminalRenderer::Repaint(const Display& display) {
    // This also bypasses the check for an outside program's output, so the page is redrawn even if
    // no cell changed.
    painted_ = false;
    Show(display);
}

void TerminalRenderer::Send(const std::string& bytes) {
    // Only EPIPE and EIO set gone_; after any other failure the next flush tries to write again.
    if (gone_)
        return;
    // A terminal that has hung up is not written to again; nothing is left to show it on.
    if (!WriteAll(fd_, bytes.data(), bytes.size()) && (errno == EPIPE || errno == EIO))
        gone_ = true;
}

}  // namespace keepsafe
