#pragma once
// The pages of an archive backup: the status page with its gauge, and the completion page.
#include <string>
#include <vector>

#include "program/program_context.h"

namespace keepsafe {

void ShowStatusPage(ProgramContext& ctx);  // through the ConsoleChannel (channel 1)
void ShowArchiveStatus(ProgramContext& ctx, int row, const std::string& label, const std::string& word,
                       int wordColour);
void AdvanceGauge(ProgramContext& ctx, int column, int length);
void ShowCompletionPage(ProgramContext& ctx);
// The notes of a backup on the rows below the completion page, one line each, as many as the
// screen holds and then "... and N more"; every one of them below a transcript's last page.
void ShowNotes(ProgramContext& ctx, const std::vector<std::string>& notes);
// rows from firstRow down to row 24 (the bottom row stays free, so nothing scrolls the page
// away), each at most the page's width; when there are more than fit, the last row says how many
// more: "... and 12 " + more.
void ShowRowsBelow(Console& console, const std::vector<std::string>& rows, int firstRow,
                   const std::string& more);
// The same for lines that may be longer than the page is wide: each wrapped (PageRows), whole
// lines only, and "... and N " + more counting the lines not shown.
void ShowLinesBelow(Console& console, const std::vector<std::string>& lines, int firstRow,
                    const std::string& more);
// A line in rows of the page's width (WrappedRows): broken at a blank, the rows after the first
// indented by four.
std::vector<std::string> PageRows(const std::string& line);

constexpr std::size_t PageWidth = 80;
constexpr int LastRowBelow = 24;

constexpr int GaugeRow = 20;

}  // namespace keepsafe
