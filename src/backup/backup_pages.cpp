/*
 * Draws what the sysop sees during and after a backup: a status page of panels, the updates
 * written onto it, and a completion page with notes below. ShowStatusPage has to come first,
 * because ShowArchiveStatus and AdvanceGauge write at fixed rows and columns inside its panels and
 * redraw nothing around them. The status page goes out as ANSI sequences through a DosServices
 * channel, while the later functions write through the Console. ShowNotes belongs after
 * ShowCompletionPage, which clears the screen and fills the rows above the notes.
 */
#include "backup/backup_pages.h"

#include <vector>

#include "console/raised_panel.h"
#include "console/screen.h"
#include "console/wrapped_rows.h"

namespace keepsafe {

namespace {

// MoveArchive closes this channel number and opens its source archive under it, so page text must
// not be sent here once a move has begun.
constexpr int ConsoleChannel = 1;
const std::string Esc = "\x1B";

// The three panels of the status page: status words, directory labels, and the gauge.
constexpr int PanelTop = 8, PanelBottom = 17;
constexpr int StatusLeft = 20, StatusRight = 28;
constexpr int DirectoryLeft = 30, DirectoryRight = 64;
constexpr int GaugeTop = 19, GaugeBottom = 21, GaugeLeft = 20, GaugeRight = 64;

constexpr char SquareBullet = '\xFE';  // CP437 254
constexpr char FullBlock = '\xDB';     // CP437 219
constexpr char UpperHalf = '\xDF';     // CP437 223
constexpr char DoubleBar = '\xCD';     // CP437 205

// The gauge's scale: "0" in column 23, the halfway "50" in 40-41, "100" in 59-61.
std::string GaugeScale() {
    return "0" + std::string(16, SquareBullet) + "50" + std::string(17, SquareBullet) + "100";
}

// The emblem of the completion page, drawn as '#' for a full block and '^' for an upper half.
std::string Emblem(const std::string& pattern) {
    // Each mark is swapped for one CP437 byte and blanks stay, so a pattern is as wide as the
    // emblem it draws: "#^#" gives three columns.
    std::string row = pattern;
    for (char& c : row) {
        if (c == '#')
            c = FullBlock;
        else if (c == '^')
            c = UpperHalf;
    }
    return row;
}

// The completion page, rows 1 to 5, in one place.
std::vector<std::string> CompletionRows() {
    return {
        "   " + Emblem("#^# #^^ # # #^^^#") + "  KeepSafe 4.0a  -  the backup of Renegade BBS",
        "    " + Emblem("# # ^^# #^# ^^^#") + "   Written by Norva Software for each BBS sysop",
        "   " + Emblem("^ ^ ^^^ ^ ^ ^^") + std::string(9, ' ') + std::string(40, DoubleBar),
        "",
        "  Your Backup is now complete and we thank you for using Norva Software",
    };
}

}  // namespace

void ShowStatusPage(ProgramContext& ctx) {
    DosServices& dos = ctx.dos;
    const std::string toColumn20 = Esc + "[19C";

    dos.WriteLine(ConsoleChannel, Esc + "[?7h" + Esc + "[1;1H" + Esc + "[40m");
    // The first line ends on row 2; five empty ones bring the cursor to row 7 for the heading, so
    // that the panels start on PanelTop, row 8.
    for (int row = 2; row <= 6; ++row) dos.WriteLine(ConsoleChannel, "");
    dos.WriteLine(ConsoleChannel,
                  Esc + "[0;1;33m" + Esc + "[20C" + "STATUS" + Esc + "[6C" + "Directory Begin Processed");

    // Rows 8-17: the status panel, a black gap in column 29, the directory panel.
    const std::vector<CellRow> statusPanel =
        RaisedPanel({PanelTop, PanelBottom, StatusLeft, StatusRight, {}});
    const std::vector<CellRow> directoryPanel =
        RaisedPanel({PanelTop, PanelBottom, DirectoryLeft, DirectoryRight, {}});
    const PanelCell gap{' ', Black, Black};
    // Both panels share PanelTop and PanelBottom, so they have equally many rows and one index
    // serves both. Each printed row joins columns 20-28, the gap in 29 and columns 30-64.
    for (std::size_t i = 0; i < statusPanel.size(); ++i) {
        CellRow row = statusPanel[i];
        row.push_back(gap);
        row.insert(row.end(), directoryPanel[i].begin(), directoryPanel[i].end());
        dos.WriteLine(ConsoleChannel, toColumn20 + EncodeCells(row));
    }
    dos.WriteLine(ConsoleChannel, "");

    const PanelSpec gauge{
        GaugeTop, GaugeBottom, GaugeLeft, GaugeRight, {{GaugeRow, 23, GaugeScale(), Yellow}}};
    for (const std::string& line : RaisedPanelLines(gauge)) dos.WriteLine(ConsoleChannel, line);
    dos.WriteLine(ConsoleChannel, Esc + "[0m");
}

void ShowArchiveStatus(ProgramContext& ctx, int row, const std::string& label, const std::string& word,
                       int wordColour) {
    Console& console = ctx.console;
    SetColour(console, LightCyan, Blue);
    MoveCursor(console, row, 32);
    WriteLine(console, label);
    MoveCursor(console, row, 23);
    SetColour(console, wordColour, Blue);
    // The word is written last and leaves a blue background, which AdvanceGauge relies on because
    // it sets only the foreground.
    WriteLine(console, word);
}

void AdvanceGauge(ProgramContext& ctx, int column, int length) {
    Console& console = ctx.console;
    SetColour(console, Yellow);  // on the blue that the status line left
    MoveCursor(console, GaugeRow, column);
    // The length must not be negative: the cast would make it a huge count.
    WriteLine(console, std::string(static_cast<std::size_t>(length), FullBlock));
}

void ShowCompletionPage(ProgramContext& ctx) {
    Console& console = ctx.console;
    ClearScreen(console);
    SetColour(console, Yellow);
    for (const std::string& row : CompletionRows()) WriteLine(console, row);
}

std::vector<std::string> PageRows(const std::string& line) {
    constexpr std::size_t Indent = 4;
    return WrappedRows(line, PageWidth, Indent);
}

void ShowRowsBelow(Console& console, const std::vector<std::string>& rows, int firstRow,
                   const std::string& more) {
    const std::size_t room = static_cast<std::size_t>(LastRowBelow - firstRow + 1);
    // One row is kept for the count when not all fit: with room for 5, five rows are all shown,
    // but eight give four and "... and 4". firstRow must not be below LastRowBelow, since a room
    // of 0 would make room - 1 wrap round.
    const std::size_t shown = rows.size() <= room ? rows.size() : room - 1;
    int row = firstRow;
    for (std::size_t i = 0; i < shown; ++i) {
        MoveCursor(console, row++, 1);
        // Rows are cut at PageWidth here, not wrapped; ShowLinesBelow is the one that wraps.
        WriteLine(console, rows[i].substr(0, PageWidth));
    }
    if (shown < rows.size()) {
        MoveCursor(console, row, 1);
        WriteLine(console, "... and " + std::to_string(rows.size() - shown) + " " + more);
    }
}

void ShowLinesBelow(Console& console, const std::vector<std::string>& lines, int firstRow,
                    const std::string& more) {
    const std::size_t room = static_cast<std::size_t>(LastRowBelow - firstRow + 1);
    std::vector<std::vector<std::string>> wrapped;
    std::size_t rowsNeeded = 0;
    for (const std::string& line : lines) {
        wrapped.push_back(PageRows(line));
        rowsNeeded += wrapped.back().size();
    }
    // Whole lines only: as many as leave a row for the count of the others, when not all fit.
    std::size_t shown = 0, used = 0;
    if (rowsNeeded <= room) {
        shown = lines.size();
    } else {
        // With room for 5 and three lines of two rows each, 6 rows are needed, so the limit is 4:
        // two lines are shown and the last row counts 1 more. Lines are taken in order, and the
        // first that does not fit ends the list even if a shorter one follows. If the very first
        // is too long, only the count appears.
        while (shown < lines.size() && used + wrapped[shown].size() <= room - 1)
            used += wrapped[shown++].size();
    }
    int row = firstRow;
    for (std::size_t i = 0; i < shown; ++i) {
        for (const std::string& text : wrapped[i]) {
            MoveCursor(console, row++, 1);
            WriteLine(console, text);
        }
    }
    if (shown < lines.size()) {
        MoveCursor(console, row, 1);
        // The count is of whole lines, not of the screen rows they would have taken.
        WriteLine(console, "... and " + std::to_string(lines.size() - shown) + " " + more);
    }
}

void ShowNotes(ProgramContext& ctx, const std::vector<std::string>& notes) {
    constexpr int FirstRow = 7;  // below the page's last text and an empty row
    // Without notes the completion page keeps its colour and cursor as they were.
    if (notes.empty())
        return;
    SetColour(ctx.console, Yellow);
    ShowLinesBelow(ctx.console, notes, FirstRow, "more");
}

}  // namespace keepsafe
