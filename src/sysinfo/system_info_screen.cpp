/*
 * Shows the start page from top to bottom in a single pass. The splash, the frame and the titles
 * go out through a DOS channel opened on the console device, and the probed values are then placed
 * inside the frame through the Console, by row and column. The frame therefore has to be written
 * before the first information line.
 */
#include "sysinfo/system_info_screen.h"

#include "console/pause.h"
#include "console/screen.h"
#include "sysinfo/info_frame.h"
#include "sysinfo/logo.h"
#include "sysinfo/probes.h"
#include "sysinfo/sysinfo_texts.h"

namespace keepsafe {

namespace {

// The page's own channel on the console device; it stays open after the page.
constexpr int SystemInfoChannel = 23;

void InformationLine(Console& console, int row, const std::string& text) {
    // Each line sets its own position, so it does not matter where the line before left the
    // cursor.
    MoveCursor(console, row, InformationColumn);
    WriteLine(console, text);
}

}  // namespace

void SystemInfoScreen(ProgramContext& ctx) {
    DosServices& dos = ctx.dos;
    Console& console = ctx.console;
    Machine& machine = ctx.machine;

    dos.OpenOutput("cons:", SystemInfoChannel);
    for (const std::string& row : LogoSplashRows()) dos.WriteLine(SystemInfoChannel, row);
    PauseSeconds(dos, 2, true);

    for (const std::string& bytes : InformationFrameWrites()) dos.WriteText(SystemInfoChannel, bytes);
    for (const std::string& line : TitleLines()) dos.WriteLine(SystemInfoChannel, line);

    const std::string processor = ProbeProcessorText(machine);
    SetColour(console, Yellow, Blue);
    InformationLine(console, ProcessorRow, ProcessorLine(processor));

    // Each probe just before its line, in the order of the rows.
    std::string lineNote;
    // This call fills lineNote, which the next three lines read and may clear; moving it below
    // them would lose the note.
    InformationLine(console, DosRow, DosLine(DosVersion(machine), lineNote));
    InformationLine(console, FourDosLine.row, ComponentLine(FourDosLine, FourDosVersion(machine), lineNote));
    InformationLine(console, DesqViewLine.row,
                    ComponentLine(DesqViewLine, DesqViewVersion(machine), lineNote));
    InformationLine(console, WindowsLine.row, ComponentLine(WindowsLine, WindowsVersion(machine), lineNote));
    InformationLine(console, BiosMemoryRow, BiosMemoryLine(BiosExtendedMemoryKb(machine)));

    const VersionPair xmsVersion = XmsVersion(machine);
    // Asked even when the version is 0.00; XmsLines then drops the answer, the loop runs zero
    // times and rows 8 to 10 stay as the frame left them.
    const XmsFree xmsFree = XmsFreeMemory(machine);
    int row = FirstXmsRow;
    for (const std::string& line : XmsLines(xmsVersion, xmsFree)) InformationLine(console, row++, line);

    PauseSeconds(dos, 4);
}

}  // namespace keepsafe
