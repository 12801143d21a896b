#include "driver/help_screen.h"

#include <utility>

#include "console/raised_panel.h"
#include "console/title_box.h"

namespace keepsafe {

namespace {

// The help box: rows 8 to 16, the panel from column 2 to 79, columns 1 and 80 solid blue too.
PanelSpec HelpBox() {
    std::vector<PanelText> texts = {
        {9, 5, "KEEPSAFE HELP SCREEN", BrightWhite},
        {10, 5, "Syntax - KeepSafe [-METHOD] [DESTINATION]" + std::string(29, ' '), Yellow},
        {11, 5, "Methods Availible (-M1=Zip)(-M2=ARJ)(-M3=TAPE)", Yellow},
        {12, 5, "[OPTIONS]", BrightWhite},
        {13, 5, "-HELP or -? = Help", Yellow},
        {13, 33, "-U =  Update Backup !!Not Availible yet!!", Yellow},
        {14, 33, "-Restore = Restore Backup", Yellow},
    };
    return {8, 16, 2, 79, std::move(texts)};
}

}  // namespace

void HelpScreen(ProgramContext& ctx) {
    DosServices& dos = ctx.dos;
    TitleBox(dos, true);
    dos.WriteText(1, "\x1b[?7h\x1b[1;1H\x1b[40m");
    for (int i = 0; i < 7; ++i) dos.WriteText(1, "\r\n");

    // Each row is 80 cells wide, so with wrap on it fills its screen row and the next row
    // starts in column 1 below it.
    const PanelCell solidBlue{' ', Blue, Blue};
    for (CellRow row : RaisedPanel(HelpBox())) {
        row.insert(row.begin(), solidBlue);
        row.push_back(solidBlue);
        dos.WriteText(1, EncodeCells(row));
    }
    dos.WriteLine(1, "\x1b[0m");
    dos.Beep();
    dos.EndProgram();
}

}  // namespace keepsafe
