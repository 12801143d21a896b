#pragma once
// Where this platform finds an outside program: the place a name gives, else the directory the
// program was started in (the BBS main directory), then the host equivalents of PKZIP, PKUNZIP,
// ARJ and TAPE, then PATH; the first answer for a bare name holds for the whole run, and the
// program file it found is held and run at every command. A host equivalent's own tool (zip,
// unzip, arj, tar) is found the same way, once: on PATH at its first lookup (host_tools.h), held,
// and that very file run at every command; one that changed since is refused.
#include <map>
#include <string>

#include "dos/shell/outside_programs.h"

namespace keepsafe {

class HostPrograms : public OutsidePrograms {
  public:
    // startDirectory: the absolute host directory the program was started in.
    explicit HostPrograms(std::string startDirectory);

    // A name with a drive or a directory is looked for there alone, each time. A bare name is
    // looked for case-free in the start directory (as typed, then with .BAT, .COM and .EXE), then
    // among the host equivalents, then on PATH (as typed, then lower-cased), and what the first
    // lookup found (or that nothing was found) is the answer for that name from then on: a
    // program that turns up later in a BBS directory, or that a restore unpacked, is never run.
    // For a host equivalent the answer is the equivalent; the host tool it runs is held by the
    // session at its own first lookup (HostTool).
    // Never the current directory (during a backup that is each BBS directory in turn), nor on PATH
    // a BBS directory or one under it.
    ProgramLocation Locate(const CommandSession& session, const std::string& name) override;
    const std::string& StartDirectory() const { return startDirectory_; }

  private:
    // A batch file or an executable found, held (its text read, the file open); NotFound when it
    // cannot be held; any other answer as it is.
    static ProgramLocation Held(ProgramLocation found);
    std::string startDirectory_;
    std::map<std::string, ProgramLocation> decided_;  // by the upper-cased name
};

}  // namespace keepsafe
