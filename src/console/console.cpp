/*
 * Ties one display to a terminal: console bytes go through the ANSI driver into the display, and
 * Show then sends the result on. The hooks set in the constructor pass bells, and pages about to
 * be cleared, to the terminal.
 */
#include "console/console.h"

namespace keepsafe {

Console::Console(Terminal& term) : ansi(display), terminal(term) {
    // Both hooks capture this, so they hold only while the Console stays at its address.
    ansi.onBell = [this] { terminal.Bell(); };
    display.beforeClear = [this](const Display& page) { terminal.PageEnding(page); };
}

void Console::WriteConsole(std::string_view bytes) {
    ansi.Write(bytes);
    Show();
}

void Console::HandOver() {
    terminal.HandOver(display);
}

void Console::TakeBack() {
    terminal.TakeBack();
}

void Console::ProgramSaid(const std::string& words) {
    std::string line;
    for (const char c : words) {
        if (c == '\n') {
            if (!line.empty())
                programWords.push_back(line);
            line.clear();
        } else if (c != '\r') {
            // No control byte of a program's reaches the terminal as one.
            line += static_cast<unsigned char>(c) < 0x20 && c != '\t' ? '?' : c;
        }
    }
    // Words without a final newline still count as a line: "a\r\n\nb" gives "a" and "b", the empty
    // line dropped.
    if (!line.empty())
        programWords.push_back(line);
}

void Console::Show() {
    terminal.Show(display);
}

void Console::Repaint() {
    terminal.Repaint(display);
}

void Console::Finish(const RunReport& report) {
    terminal.Finish(display);
    if (!programWords.empty())
        terminal.SayAfterLastPage(programWords);
    std::vector<std::string> lines = report.lines;
    if (!report.summary.empty())
        lines.push_back(report.summary);
    if (!lines.empty())
        terminal.AppendAfterLastPage(lines);
}

}  // namespace keepsafe
