#include "backup/failed_program.h"

namespace keepsafe {

void RefuseFailedProgram(const CommandResult& result, const std::string& program, const std::string& missing,
                         const std::string& failedOperation, const std::string& failedSubject) {
    // A program that is not there did nothing: that is a failed backup, not an "OK".
    if (!result.programFound)
        throw DosFailure(FailureText("Bad command or file name", program, missing));
    if (result.errorLevel == 0)
        return;
    if (result.problem)
        throw DosFailure(*result.problem);
    throw DosFailure(FailureText(failedOperation, failedSubject,
                                 result.errorLevel == 255
                                     ? "it was broken off or ended by a signal"
                                     : "ERRORLEVEL " + std::to_string(result.errorLevel)));
}

}  // namespace keepsafe
