#pragma once
// A tape read back by tar --compare and held against the files it was made of. A file that changed
// after the tape began (its change time says so) or that is gone is kept as tar read it and named in
// a note; any other difference, or a tape that cannot be read back, is a failure.
#include <time.h>

#include <optional>
#include <string>
#include <vector>

#include "host/host_path.h"

namespace keepsafe {

struct TapeReadBack {
    std::string tar;                       // the host path of tar
    std::vector<std::string> environment;  // "NAME=value" each: all tar sees
    HostPath tape;                         // the tape written: the drive, or the temporary file
    HostPath directory;                    // the directory taped
    std::vector<std::string> entries{};    // the names taped, relative to directory
    struct timespec began {};              // when the tape began, by the file system's clock
    std::string drive{};                   // the names are shown under it ("C:"), or under no drive
};

struct TapeComparison {
    int errorLevel = 0;
    std::optional<std::string> failure;  // why the tape does not count; nothing when it does
    std::vector<std::string> notes;      // "changed while taped: C:\RG\CALLERS.LOG (size differs)"
};
TapeComparison CompareTape(const TapeReadBack& readBack);
// Why a tape that tar wrote with code (neither 0 nor 1, "a file changed as it was read") fails.
std::string TarWriteFailure(int code);
// The tape compared and, when it reads back and is a file, its temporary renamed over the tape;
// a temporary that does not count is removed.
TapeComparison ReadBackAndPlace(const TapeReadBack& readBack, const HostPath& tape);
// When the tape began, by the file system's own clock: the change time of the list of names just
// written for tar (this process's clock when it cannot be read), a second early, as change times go
// in the file system's own steps: the safe side.
struct timespec TapeBegan(const HostPath& list);

// A name as tar --quoting-style=escape writes it in its messages in the C locale: '\\' and ':'
// escaped, the C escapes for the control characters, any other byte outside printable ASCII in octal.
std::string TarEscapedName(const std::string& name);

// What tar --compare says of one member: its name as tar writes it and the difference, or false for
// a line that is not one ("tar: Exiting with failure status").
struct TapeDifference {
    std::string escapedName;
    std::string what;
};
bool ReadDifference(std::string line, TapeDifference& difference);

}  // namespace keepsafe
