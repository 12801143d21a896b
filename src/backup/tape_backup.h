#pragma once
// The backup handed to the tape program, and its entry in Sysop.log.
#include <string>
#include <vector>

#include "program/program_context.h"

namespace keepsafe {

extern const char* const TapeBackupCommand;  // "Tape backup \*.* /S "
// The four lines appended to Sysop.log (without their line ends).
std::vector<std::string> SysopLogEntry(const std::string& dateText, const std::string& timeText);
// The fourth of them: "On -", the date, 14 blanks (the next tab stop), the time.
std::string SysopLogDateLine(const std::string& dateText, const std::string& timeText);

// Runs the tape program, appends the log entry, shows the completion page and returns the end the
// program is to make (its exit code, the notes and the summary line); a failure ends in the error
// box.
ProgramEnd RunTapeBackup(ProgramContext& ctx);

}  // namespace keepsafe
