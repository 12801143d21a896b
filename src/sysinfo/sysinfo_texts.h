#pragma once
// The texts of the SYSTEMINFO information box: the Processor value, version numbers, the note
// of an OS/2 compatibility box, and the information lines with their labels.
#include <cstdint>
#include <string>
#include <vector>

#include "sysinfo/machine.h"
#include "sysinfo/probes.h"

namespace keepsafe {

// The class name of a processor code; "80?86" for a code without a name.
std::string ProcessorClassName(int processorType);
// Class name, " at about N MHz" for a figure above 0, and the coprocessor clause. For the
// "80?86" class the speed is left out whatever mhz holds.
std::string ProcessorText(int processorType, int coprocessorType, std::uint16_t mhz);
// Asks the machine in order: class, coprocessor, then the speed unless the class has no name.
std::string ProbeProcessorText(Machine& machine);

// "5.00", "3.30", "4.02": the minor number keeps its last two digits.
std::string VersionText(int major, int minor);
std::string VersionText(VersionPair version);

// The lines of rows 3 to 6 and the note they carry along: set by the DOS line, cleared by the
// first of the three component lines that finds its component.
struct ComponentLineSpec {
    int row;
    const char* name;
    const char* notLoadedText;
};
extern const ComponentLineSpec FourDosLine, DesqViewLine, WindowsLine;

std::string ProcessorLine(const std::string& processorText);
std::string DosLine(VersionPair dos, std::string& lineNote);
std::string ComponentLine(const ComponentLineSpec& line, VersionPair found, std::string& lineNote);
std::string BiosMemoryLine(std::uint16_t kilobytes);
// Rows 8 to 10, only with an XMS driver (a version other than 0.00); empty without one.
std::vector<std::string> XmsLines(VersionPair version, XmsFree free);

constexpr int ProcessorRow = 2, DosRow = 3, BiosMemoryRow = 7, FirstXmsRow = 8;
constexpr int InformationColumn = 5;

}  // namespace keepsafe
