#pragma once
// The one failure type of the DOS layer, and the unwinding that ends the program.
#include <stdexcept>
#include <string>
#include <vector>

namespace keepsafe {

// A failing DOS service. The message names the operation, the path and the system's reason,
// e.g. "Path not found: C:\RG\MSGS (No such file or directory)".
class DosFailure : public std::runtime_error {
  public:
    explicit DosFailure(const std::string& message) : std::runtime_error(message) {}
};

// Builds the message of a failure: "<operation>: <path> (<reason>)", or without the
// parenthesis when the reason is empty.
std::string FailureText(const std::string& operation, const std::string& path, const std::string& reason);

// The exit codes the program keeps to, whatever its screens show: 0 it did what was asked, 1 it
// failed and replaced nothing, 2 its command line or configuration is wrong, 3 a backup is
// complete with notes (files that changed while they were archived, and the like) or a restore is
// done with files kept as they were (unzip answered no), 4 a backup is complete here but its
// off-site copy failed or did not check; 128 + n a run that an ending signal n stopped, once it had
// ended its child and tidied up.
constexpr int ExitDone = 0;
constexpr int ExitFailed = 1;
constexpr int ExitWrongSetup = 2;
constexpr int ExitDoneWithNotes = 3;
constexpr int ExitOffsiteFailed = 4;
constexpr int ExitBySignal(int signal) {
    return 128 + signal;
}

// What a run leaves for the end of a plain-text transcript: the lines below its last page (the
// notes of the completion page, the findings of a check), then its summary line, the transcript's
// very last line. A terminal shows neither.
struct RunReport {
    std::vector<std::string> lines{};
    std::string summary{};
};

// How the program ends: its exit code and the run's report. Thrown by EndProgram, it unwinds to
// the program's entry, which closes the files, restores the terminal, hands the report to the
// transcript and returns the exit code; a run that comes back to the driver returns one. Not
// derived from std::exception, so no catch of a failure can swallow the end of the program.
struct ProgramEnd {
    int exitCode = ExitDone;
    RunReport report{};
};

}  // namespace keepsafe
