/*
 * Builds the wording of the information box as plain strings and leaves cursor, colour and output
 * to the caller. Values such as a version or a processor text are made first and then set behind a
 * label padded to a common width. The DOS line and the component lines share a note that the
 * caller owns and hands from call to call, so they have to be built in row order, DOS first.
 */
#include "sysinfo/sysinfo_texts.h"

#include <iterator>

namespace keepsafe {

namespace {

const std::string Bullet = "\xFE";  // CP437 '■'
const std::string Os2Note = "   OS/2 Compatibility Box";
constexpr std::size_t LabelNameWidth = 18;
// An OS/2 compatibility box reports a DOS major version of 10 or more.
constexpr int LastDosMajor = 9;

std::string Label(const std::string& name) {
    std::string padded = name;
    // Padding only lengthens: without this test resize would cut a name of more than 18
    // characters.
    if (padded.size() < LabelNameWidth)
        padded.resize(LabelNameWidth, ' ');
    return Bullet + padded + ": ";
}

}  // namespace

const ComponentLineSpec FourDosLine{4, "4DOS version", "4DOS Not loaded"};
const ComponentLineSpec DesqViewLine{5, "DesqView", "Desqview Not Loaded"};
const ComponentLineSpec WindowsLine{6, "MS Windows", "MS Windows Not Loaded"};

std::string ProcessorClassName(int processorType) {
    static const char* const names[] = {"NEC V20", "8088", "80186", "80286", "80386", "80486"};
    // Codes 0 to 5 index the table; the test keeps a negative or larger code from reading outside
    // it.
    if (processorType < 0 || processorType >= static_cast<int>(std::size(names)))
        return "80?86";
    return names[processorType];
}

// Codes 4 and 3 with 33 MHz give "80386 at about 33 MHz with 80387 math support"; a coprocessor
// code outside 1 to 3 adds nothing.
std::string ProcessorText(int processorType, int coprocessorType, std::uint16_t mhz) {
    std::string text = ProcessorClassName(processorType);
    if (text != "80?86" && mhz > 0)
        text += " at about " + std::to_string(mhz) + " MHz";
    switch (coprocessorType) {
        case 1:
            text += " with 8087 math support";
            break;
        case 2:
            text += " with 80287 math support";
            break;
        case 3:
            text += " with 80387 math support";
            break;
        default:
            break;
    }
    return text;
}

std::string ProbeProcessorText(Machine& machine) {
    const int processorType = machine.ProcessorType();
    const int coprocessorType = machine.CoprocessorType();
    const bool named = ProcessorClassName(processorType) != "80?86";
    // The 0 stands for a speed that was not measured, and ProcessorText leaves it out.
    return ProcessorText(processorType, coprocessorType, named ? machine.ProcessorMhz() : 0);
}

std::string VersionText(int major, int minor) {
    // The leading zero guarantees two characters, so size() - 2 cannot wrap: 2 gives "02", 30
    // gives "030" and then "30".
    const std::string padded = "0" + std::to_string(minor);
    return std::to_string(major) + "." + padded.substr(padded.size() - 2);
}

std::string VersionText(VersionPair version) {
    return VersionText(version.major, version.minor);
}

std::string ProcessorLine(const std::string& processorText) {
    return Label("Processor") + processorText;
}

std::string DosLine(VersionPair dos, std::string& lineNote) {
    lineNote = dos.major > LastDosMajor ? Os2Note : "";
    return Label("DOS version") + VersionText(dos) + lineNote;
}

std::string ComponentLine(const ComponentLineSpec& line, VersionPair found, std::string& lineNote) {
    // Only the major version tells whether the component is there.
    std::string value = line.notLoadedText;
    // A missing component keeps the note, so its line can read "4DOS Not loaded   OS/2
    // Compatibility Box"; a found one clears it before the line is joined.
    if (found.major != 0) {
        value = VersionText(found);
        lineNote.clear();
    }
    return Label(line.name) + value + lineNote;
}

std::string BiosMemoryLine(std::uint16_t kilobytes) {
    return Bullet + "Extended memory (BIOS):  " + std::to_string(kilobytes) + " Kbytes";
}

std::vector<std::string> XmsLines(VersionPair version, XmsFree free) {
    // Both numbers must be 0: a version 0.50 still gets its three lines, unlike the component
    // lines, which go by the major number alone.
    if (version.major == 0 && version.minor == 0)
        return {};
    return {Bullet + "Extended memory (XMS) :", "                Version: " + VersionText(version),
            "                Free   : " + std::to_string(free.totalKb) + " Kbytes"};
}

}  // namespace keepsafe
