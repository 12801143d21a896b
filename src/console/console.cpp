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

void Console::Finish(const RunReport& report) {
    terminal.Finish(display);
    std::vector<std::string> lines = report.lines;
    if (!report.summary.empty())
        lines.push_back(report.summary);
    if (!lines.empty())
        terminal.AppendAfterLastPage(lines);
}

}  // namespace keepsafe
