#include "restore/restore_menu.h"

#include <utility>

#include "console/line_editor.h"
#include "console/message_box.h"
#include "console/raised_panel.h"
#include "console/screen.h"
#include "console/title_box.h"
#include "program/run_locks.h"
#include "restore/tape_restore.h"
#include "restore/zip_restore.h"

namespace keepsafe {

namespace {

constexpr char Esc[] = "\x1b";
constexpr char MenuMark = '\xF0';  // the bars round the key of a menu item

std::string MenuItem(char key, const std::string& label) {
    return std::string{MenuMark, key, MenuMark, ' '} + label;
}

// The menu panel: rows 9 to 13, columns 24 to 58. The Arj line is shown but has no key.
PanelSpec MenuPanel() {
    std::vector<PanelText> texts = {
        {10, 28, MenuItem('1', "Zip Compression"), Yellow},
        {11, 28, MenuItem(' ', "Arj Compression"), Yellow},
        {12, 28, MenuItem('T', "Tape Backup"), Yellow},
    };
    return {9, 13, 24, 58, std::move(texts)};
}

// The path prompt: rows 15 to 18, columns 17 to 67; column 46 between the words stays a solid
// blue cell, and the field runs from column 20 to 59.
PanelSpec PromptPanel() {
    std::vector<PanelText> texts = {
        {16, 20, "Enter the full path to the", Yellow},
        {16, 47, "backup files", Yellow},
        {17, 20, "[" + std::string(38, '.') + "]", Yellow},
    };
    return {15, 18, 17, 67, std::move(texts)};
}

// Cursor to row 1 with wrap on and a black background, then down to the row before `row`.
void StartRowsAt(DosServices& dos, int row) {
    dos.WriteLine(1, "\x1b[?7h\x1b[1;1H\x1b[40m");
    for (int r = 2; r < row; ++r) dos.WriteLine(1, "");
}

void WritePanel(DosServices& dos, const PanelSpec& panel) {
    for (const std::string& line : RaisedPanelLines(panel)) dos.WriteLine(1, line);
    dos.WriteLine(1, "\x1b[0m");
}

void ShowMenuPage(DosServices& dos) {
    TitleBox(dos, false);
    StartRowsAt(dos, 9);
    WritePanel(dos, MenuPanel());
}

// The prompt over the menu page. Returns when the typed line is empty (back to the menu); an
// Esc line aborts, anything else is the archive directory and starts the restore.
void PathPrompt(ProgramContext& ctx) {
    StartRowsAt(ctx.dos, 15);
    WritePanel(ctx.dos, PromptPanel());

    // The echo starts on the field's second dot.
    MoveCursor(ctx.console, 17, 22);
    SetColour(ctx.console, Yellow, Blue);
    ctx.args.Arg2 = ReadLine(ctx.console, ctx.dos);
    ctx.args.Arg2AsTyped = ctx.args.Arg2;
    if (ctx.args.Arg2.empty())
        return;
    if (ctx.args.Arg2 == Esc)
        UserAbortBox(ctx);
    ZipRestore(ctx);
}

}  // namespace

void RestoreMenu(ProgramContext& ctx) {
    // One run at a time on this BBS: a second restore, or a backup at work, ends this one at once.
    const RunLocks locks = LockRun(ctx, {});
    // Every key that selects nothing shows the whole page again.
    for (;;) {
        ShowMenuPage(ctx.dos);
        const std::string key = ctx.dos.ReadKey();
        if (key == "1") {
            PathPrompt(ctx);
        } else if (key == Esc) {
            UserAbortBox(ctx);
        } else if (key == "T" || key == "t") {
            TapeRestore(ctx);
        }
    }
}

void UserAbortBox(ProgramContext& ctx) {
    MessageBoxSpec box;
    box.title = "Program aborted by User";
    box.titleColumn = 30;
    box.titleColour = Yellow + Blinking;
    box.line1 = VersionLine();
    box.line2 = PaddedCreditsLine();
    box.textColour = BrightWhite;
    box.clearToBlack = true;
    box.tonesAfterText = false;
    MessageBox(ctx.console, ctx.dos, box);
    ctx.dos.EndProgram();
}

}  // namespace keepsafe
