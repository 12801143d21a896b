#pragma once
// The display on the host terminal: UTF-8 glyphs and SGR colours in the terminal's top-left
// 80 x 25 region, only the cells that changed since the last flush, one write() per flush.
#include <csignal>
#include <string>

#include "console/display.h"
#include "console/terminal.h"

namespace keepsafe {

// Rows and columns of the terminal; 0 means ask the terminal (TIOCGWINSZ, 25 x 80 when it
// cannot tell).
struct TerminalSize {
    int rows = 0;
    int columns = 0;
};

class TerminalRenderer : public Terminal {
  public:
    // resumeCount, when given, is a counter a signal handler raises on every continue after a
    // stop; the first flush after it changed paints the whole display.
    explicit TerminalRenderer(int fd, TerminalSize fixedSize = {},
                              const volatile std::sig_atomic_t* resumeCount = nullptr);

    void Show(const Display& display) override;
    void Bell() override;
    void HandOver(const Display& display) override;
    void TakeBack() override;
    void Finish(const Display& display) override;
    void Repaint(const Display& display) override;
    void SayAfterLastPage(const std::vector<std::string>& lines) override;

  private:
    TerminalSize CurrentSize() const;
    // The escape sequences and glyphs that bring the terminal up to date, or "" when it is.
    std::string Update(const Display& display);
    void MoveTo(std::string& out, int row, int column);
    void SetAttribute(std::string& out, const Cell& cell);
    void Send(const std::string& bytes);
    bool Resumed() const;

    int fd_;
    const volatile std::sig_atomic_t* resumeCount_;
    std::sig_atomic_t resumeSeen_ = 0;
    bool gone_ = false;  // a write failed for good: the terminal has hung up
    TerminalSize fixedSize_;
    TerminalSize drawnSize_;
    Cell sent_[DisplayRows][DisplayColumns];  // what the terminal shows
    bool painted_ = false;                    // sent_ is what the terminal shows
    bool handedOver_ = false;                 // an outside program has had the terminal since the last paint
    // The terminal's cursor and attribute as far as known (row 0: unknown).
    int cursorRow_ = 0;
    int cursorColumn_ = 0;
    bool attributeKnown_ = false;
    Cell attribute_;
};

// The SGR sequence for a cell's colours: DOS colours become ANSI ones by swapping the red and
// blue bits, bright foregrounds are 90-97, blinking is 5.
std::string AttributeSgr(const Cell& cell);

}  // namespace keepsafe
