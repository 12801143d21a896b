#pragma once
// The six archives of a backup and the two archiver methods.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/archive_check.h"
#include "settings/bbs_plan.h"

namespace keepsafe {

// A row of the status page: the archive of one BBS directory, in the order a backup makes them.
struct ArchiveSet {
    const char* ArchiveName;
    BbsEntry Source;
    const char* RowText;  // a blank, CP437 254, the words
    int StatusRow;
    int GaugeColumn;
    int GaugeLength;
};

struct ArchiveMethod {
    const char* Option;
    const char* StatusVerb;
    bool StatusPageFirst;
    std::array<const char*, 6> CommandHead;
    ArchiveFormat Format;  // what its archives must be, to be tested before they replace any
};

extern const std::array<ArchiveSet, 6> ArchiveSets;
extern const ArchiveMethod PkzipMethod;
extern const ArchiveMethod ArjMethod;

constexpr std::int32_t MinFreeBytes = 4000000;

// CommandHead + " >NUL:".
std::string ArchiveCommandLine(const ArchiveMethod& method, std::size_t row);

// The program a command line starts: its first word ("PKZIP" of "PKZIP main.KSA *.*  >NUL:").
std::string ProgramWord(const std::string& commandLine);

}  // namespace keepsafe
