#pragma once
// The restore of the six ZIP archives, one batch run each, told by the result file.
#include <array>
#include <string>

#include "program/program_context.h"

namespace keepsafe {

struct RestoreStep {
    const char* ArchiveName;
    BbsEntry Target;
    const char* HeadingText;
};
extern const std::array<RestoreStep, 6> RestoreOrder;
extern const std::array<const char*, 27> UnzipBatchLines;

enum class RestoreOutcome { NextStep, NoArchives, Aborted, DiskFull };
RestoreOutcome OutcomeOf(const std::string& word);

// "UNZIP.BAT " + Arg2 + archive + " " + target (the target as the plan names it for a command line)
std::string UnzipCommandLine(const std::string& arg2, const RestoreStep& step, const BbsPlan& plan);

// Removes every ELEVEL.DAT of the current directory (in any letter case) before a batch runs,
// so that a batch that writes no result cannot pass off the previous archive's word as its own.
void RemoveStaleResult(DosServices& dos);

[[noreturn]] void ZipRestore(ProgramContext& ctx);

}  // namespace keepsafe
