#pragma once
// How an outside program a backup rests on (an archiver, the tape program) ended, as a failure of
// the run when it did not do its job.
#include <string>

#include "dos/dos_services.h"

namespace keepsafe {

// Nothing when the program ran and gave ERRORLEVEL 0. Otherwise a DosFailure: "Bad command or file
// name: <program> (<missing>)" when it was not found; what its host equivalent found wrong, when it
// said; else "<failedOperation>: <failedSubject> (ERRORLEVEL n)", 255 read as a break or a signal.
void RefuseFailedProgram(const CommandResult& result, const std::string& program, const std::string& missing,
                         const std::string& failedOperation, const std::string& failedSubject);

}  // namespace keepsafe
