#pragma once
// The display with its two paths in: the console device (ANSI driver, behind "CONS:") and the
// Screen (direct writes with its own colours). Every output operation ends with the terminal
// brought up to date.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/ansi_driver.h"
#include "console/display.h"
#include "console/terminal.h"
#include "dos/kernel/dos_failure.h"
#include "dos/kernel/host_interfaces.h"

namespace keepsafe {

// The Screen's own state: its colours, changed only by SetColour. The cursor is the display's.
struct ScreenColours {
    std::uint8_t foreground = LightGrey;  // 0-31 (16 added for blinking)
    std::uint8_t background = Black;      // 0-7
};

class Console : public ConsoleDevice, public TerminalHandover {
  public:
    explicit Console(Terminal& terminal);
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    Display display;
    AnsiDriver ansi;
    ScreenColours screen;
    Terminal& terminal;

    // ConsoleDevice: bytes of a "CONS:" channel (and Beep's bell) through the ANSI driver.
    void WriteConsole(std::string_view bytes) override;
    // TerminalHandover, around outside programs.
    void HandOver() override;
    void TakeBack() override;
    bool KeepsProgramWords() const override { return keepProgramWords; }
    void ProgramSaid(const std::string& words) override;
    // Brings the terminal up to date; called by every output operation.
    void Show();
    // The whole display again (after a stop and continue).
    void Repaint();
    // At the end of the program: the terminal as it was, and for a transcript the run's report
    // below its last page: each of its lines, then its summary line, the very last line. A
    // terminal shows neither.
    void Finish(const RunReport& report = {});
    // Set by a run whose pages an outside program must not write over (a backup's status page):
    // what its programs say on standard error is kept in programWords, line by line, and said
    // below the last page, on a terminal too, before the report's lines.
    bool keepProgramWords = false;
    std::vector<std::string> programWords;
};

}  // namespace keepsafe
