/*
 * These tests pin the exact wording, spacing and width of the system information lines. Most pass
 * version numbers and sizes straight to the text functions; one uses a ScriptedMachine to see when
 * the processor speed is asked for. The software lines share a note that the DOS line sets and the
 * component lines after it carry on or drop, so they have to be built in order.
 */
#include "sysinfo/sysinfo_texts.h"

#include <gtest/gtest.h>

#include "sysinfo/scripted_machine.h"

namespace keepsafe {
namespace {

const std::string Os2 = "   OS/2 Compatibility Box";

// '■' (CP437 254) followed by the rest of an information line.
std::string B(const std::string& rest) {
    // The marker is kept apart from the text because a hex escape takes in every hex digit after
    // it: in "\xFEDOS" the D would become part of the number.
    return "\xFE" + rest;
}

// The display column of a line's last character when written from column 5.
int LastColumn(const std::string& line) {
    // The first byte occupies InformationColumn itself, hence the -1. One byte is one column in
    // CP437.
    return InformationColumn + static_cast<int>(line.size()) - 1;
}

TEST(SysinfoTexts, VersionText) {
    struct {
        // A minor number is padded to two digits, so 2 becomes "02", and a longer one keeps its
        // last two: 255 gives "55" and 100 gives "00".
        int major, minor;
        const char* expected;
    } cases[] = {{5, 0, "5.00"},    {3, 30, "3.30"},  {6, 22, "6.22"},  {4, 2, "4.02"},
                 {20, 10, "20.10"}, {2, 255, "2.55"}, {7, 100, "7.00"}, {1, 0, "1.00"}};
    for (const auto& c : cases)
        EXPECT_EQ(VersionText(c.major, c.minor), c.expected) << c.major << "," << c.minor;
}

TEST(SysinfoTexts, ProcessorTextClauses) {
    struct {
        // Each clause drops out by itself: a speed of 0 removes the MHz part, and a coprocessor of
        // 0 or an unknown 7 removes the math part. An unknown processor type loses its speed even
        // when one is given, as with type 6 at 50 MHz.
        int type, coprocessor;
        std::uint16_t mhz;
        const char* expected;
    } cases[] = {
        {4, 3, 33, "80386 at about 33 MHz with 80387 math support"},
        {1, 0, 0, "8088"},
        {0, 1, 8, "NEC V20 at about 8 MHz with 8087 math support"},
        {3, 2, 0, "80286 with 80287 math support"},
        {2, 0, 12, "80186 at about 12 MHz"},
        {5, 3, 4200, "80486 at about 4200 MHz with 80387 math support"},
        {6, 3, 50, "80?86 with 80387 math support"},
        {-1, 0, 50, "80?86"},
        {4, 7, 20, "80386 at about 20 MHz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProcessorText(c.type, c.coprocessor, c.mhz), c.expected) << c.type << "," << c.coprocessor;
}

TEST(SysinfoTexts, ProcessorLineFitsTheBox) {
    // The marker and label take 21 bytes and the text 48, so the line ends at 5 + 69 - 1 = 73. A
    // five-digit speed adds two columns, giving 75.
    EXPECT_EQ(LastColumn(ProcessorLine(ProcessorText(0, 3, 236))), 73);
    EXPECT_LE(LastColumn(ProcessorLine(ProcessorText(4, 3, 4200))), 77);
    // Even the largest figure the probe can give.
    EXPECT_LE(LastColumn(ProcessorLine(ProcessorText(0, 3, 65535))), 77);
    EXPECT_EQ(ProcessorLine("8088"), B("Processor         : 8088"));
}

TEST(SysinfoTexts, UnknownClassAsksForNoSpeed) {
    test::ScriptedMachine machine;
    machine.processorType = 9;
    machine.coprocessorType = 0;
    EXPECT_EQ(ProbeProcessorText(machine), "80?86");
    // The count shows that the speed probe was not run at all, not merely that its result was left
    // out.
    EXPECT_EQ(machine.mhzCalls, 0);

    machine.processorType = 4;
    machine.coprocessorType = 3;
    machine.mhz = 0;
    EXPECT_EQ(ProbeProcessorText(machine), "80386 with 80387 math support");
    // A known class does ask for the speed, once, and a result of 0 is then left out of the text.
    EXPECT_EQ(machine.mhzCalls, 1);
}

struct SoftwareLines {
    std::string dos, fourDos, desqView, windows;
};
SoftwareLines LinesFor(VersionPair dos, VersionPair fourDos, VersionPair desqView, VersionPair windows) {
    // The starting text must never show up in a line: DosLine has to replace it even when there is
    // nothing to note. The same variable then passes through the calls below in display order.
    std::string note = "left over";
    SoftwareLines lines;
    lines.dos = DosLine(dos, note);
    lines.fourDos = ComponentLine(FourDosLine, fourDos, note);
    lines.desqView = ComponentLine(DesqViewLine, desqView, note);
    lines.windows = ComponentLine(WindowsLine, windows, note);
    return lines;
}

TEST(SysinfoTexts, PlainDosLeavesNoNote) {
    SoftwareLines lines = LinesFor({6, 22}, {}, {}, {});
    EXPECT_EQ(lines.dos, B("DOS version       : 6.22"));
    EXPECT_EQ(lines.fourDos, B("4DOS version      : 4DOS Not loaded"));
    EXPECT_EQ(lines.desqView, B("DesqView          : Desqview Not Loaded"));
    EXPECT_EQ(lines.windows, B("MS Windows        : MS Windows Not Loaded"));
}

TEST(SysinfoTexts, Os2NoteRepeatsUntilAComponentIsFound) {
    // The default pairs are 0,0, meaning not loaded.
    SoftwareLines none = LinesFor({20, 10}, {}, {0, 5}, {});  // major 0 counts as not loaded
    EXPECT_EQ(none.dos, B("DOS version       : 20.10") + Os2);
    EXPECT_EQ(none.fourDos, B("4DOS version      : 4DOS Not loaded") + Os2);
    EXPECT_EQ(none.desqView, B("DesqView          : Desqview Not Loaded") + Os2);
    EXPECT_EQ(none.windows, B("MS Windows        : MS Windows Not Loaded") + Os2);
    // The line is 42 bytes and the note 25, so it ends at 5 + 67 - 1 = 71.
    EXPECT_EQ(LastColumn(none.windows), 71);

    // A component that is found shows its version without the note and also clears it for the
    // lines after it.
    SoftwareLines fourDos = LinesFor({20, 10}, {4, 2}, {}, {});
    EXPECT_EQ(fourDos.fourDos, B("4DOS version      : 4.02"));
    EXPECT_EQ(fourDos.desqView, B("DesqView          : Desqview Not Loaded"));
    EXPECT_EQ(fourDos.windows, B("MS Windows        : MS Windows Not Loaded"));

    // Lines before the found component keep the note. Major 10 brings it on just as 20 does, while
    // 9 does not.
    SoftwareLines windows = LinesFor({10, 0}, {}, {}, {3, 10});
    EXPECT_EQ(windows.desqView, B("DesqView          : Desqview Not Loaded") + Os2);
    EXPECT_EQ(windows.windows, B("MS Windows        : 3.10"));
    EXPECT_EQ(LinesFor({9, 0}, {}, {}, {}).dos, B("DOS version       : 9.00"));
}

TEST(SysinfoTexts, MemoryLines) {
    EXPECT_EQ(BiosMemoryLine(65535), B("Extended memory (BIOS):  65535 Kbytes"));
    EXPECT_EQ(BiosMemoryLine(0), B("Extended memory (BIOS):  0 Kbytes"));
    // The free figure shown is the total, 3072, not the largest block, 1024.
    EXPECT_EQ(XmsLines({3, 0}, {1024, 3072}),
              (std::vector<std::string>{B("Extended memory (XMS) :"), "                Version: 3.00",
                                        "                Free   : 3072 Kbytes"}));
    EXPECT_EQ(XmsLines({0, 95}, {}).size(), 3u);  // a driver is there when either number is not 0
    // Without a driver the memory figures are ignored and no lines are given.
    EXPECT_TRUE(XmsLines({0, 0}, {1024, 3072}).empty());
}

}  // namespace
}  // namespace keepsafe
