#include "program/error_handler_box.h"

#include "console/message_box.h"
#include "console/screen.h"
#include "console/wrapped_rows.h"

namespace keepsafe {

namespace {

constexpr std::size_t FailureLineWidth = 79;
constexpr int FailureFirstRow = 7;  // the row below the box
constexpr int FailureLastRow = 24;  // never scroll the box away
constexpr int BoxTextColour = Cyan;

}  // namespace

std::vector<std::string> FailureLines(const std::string& message) {
    return WrappedRows(message, FailureLineWidth);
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
