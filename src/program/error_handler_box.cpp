#include "program/error_handler_box.h"

#include "console/message_box.h"
#include "console/screen.h"

namespace keepsafe {

namespace {

constexpr std::size_t FailureLineWidth = 79;
constexpr int FailureFirstRow = 7;  // the row below the box
constexpr int FailureLastRow = 24;  // never scroll the box away
constexpr int BoxTextColour = Cyan;

}  // namespace

std::vector<std::string> FailureLines(const std::string& message) {
    std::vector<std::string> lines;
    std::string rest = message;
    while (rest.size() > FailureLineWidth) {
        std::size_t cut = rest.rfind(' ', FailureLineWidth);
        if (cut == std::string::npos || cut == 0) {
            lines.push_back(rest.substr(0, FailureLineWidth));
            rest.erase(0, FailureLineWidth);
        } else {
            lines.push_back(rest.substr(0, cut));
            rest.erase(0, cut + 1);
        }
    }
    if (!rest.empty() || lines.empty())
        lines.push_back(rest);
    return lines;
}

void ErrorHandlerBox(ProgramContext& ctx, const std::string& failure, RunReport report) {
    MessageBoxSpec box;
    box.title = "Error!";
    box.titleColumn = 35;
    box.titleColour = Yellow + Blinking;
    box.line1 = " Abnoral Termination of Program .. Pleasse make";
    box.line2 = " sure alll your paths are correct with no trailing (\\)";
    box.textColour = BoxTextColour;
    MessageBox(ctx.console, ctx.dos, box);

    // The box names no path; the sysop needs to know which operation failed on what.
    SetColour(ctx.console, BoxTextColour);
    int row = FailureFirstRow;
    for (const std::string& line : FailureLines(failure)) {
        if (row > FailureLastRow)
            break;
        MoveCursor(ctx.console, row++, 1);
        WriteLine(ctx.console, line);
    }
    ctx.dos.EndProgram(ExitFailed, std::move(report));
}

}  // namespace keepsafe
