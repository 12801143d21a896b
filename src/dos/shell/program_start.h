#pragma once
// What the interpreter's two ways of starting an outside program share (RunProgram, which waits
// for it with the terminal handed over, and SpawnProgram, which leaves it running beside others):
// the child's argument vector, environment, directory and standard descriptors, built before the
// fork, and the words for a child that did not reach its program.
#include <optional>
#include <string>
#include <vector>

#include "dos/shell/command_session.h"
#include "dos/shell/program_launcher.h"
#include "dos/shell/redirection_files.h"
#include "host/child_start.h"

namespace keepsafe {

class ProgramStart {
  public:
    ProgramStart(const CommandSession& session, const ProgramRun& run, const RedirectionFiles& files);
    ProgramStart(const ProgramStart&) = delete;
    ProgramStart& operator=(const ProgramStart&) = delete;
    // The child's setup, its standard error on errors (-1: this process's own).
    ChildSetup WithErrors(int errors) const;

    // A fork that failed: a DosFailure naming the program.
    [[noreturn]] void ForkFailed(int error) const;
    // A child that did not reach its program: a directory it could not enter and lack of resources
    // (EAGAIN, ENOMEM, E2BIG) are DosFailures, any other "Bad command or file name". Nothing when
    // it started.
    std::optional<CommandResult> NotStarted(CommandSession& session, const ChildFailure& failure) const;

  private:
    const ProgramRun& run_;
    std::vector<std::string> arguments_;
    std::vector<std::string> environment_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
    std::string directory_;
    ChildSetup setup_;
};

// A program's end, from its wait status: ERRORLEVEL its exit code, 255 when a signal ended it, and
// that signal.
CommandResult ProgramEnded(CommandSession& session, int status);

}  // namespace keepsafe
