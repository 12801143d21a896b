/*
 * Passes console bytes to the ANSI driver and the changed display to the terminal, and carries
 * bells and page clears to that terminal through two hooks.
 */
#include "console/console.h"

namespace keepsafe {

Console::Console(Terminal& term) : ansi(display), terminal(term) {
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

void Console::Show() {
    terminal.Show(display);
}

void Console::Repaint() {
    terminal.Repaint(display);
}

void Console::Finish() {
    terminal.Finish(display);
    // A copy, so adding the summary leaves transcriptLines unchanged.
    std::vector<std::string> lines = transcriptLines;
    if (!summaryLine.empty())
        lines.push_back(summaryLine);
    if (!lines.empty())
        terminal.AppendAfterLastPage(lines);
}

}  // namespace keepsafe
