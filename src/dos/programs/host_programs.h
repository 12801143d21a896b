#pragma once
// Where this platform finds an outside program: the place a name gives, else the current
// directory of the current drive, then the host equivalents of PKZIP, PKUNZIP, ARJ and TAPE,
// then PATH.
#include <string>

#include "dos/shell/outside_programs.h"

namespace keepsafe {

class HostPrograms : public OutsidePrograms {
  public:
    // A name with a drive or a directory is looked for there alone. A bare name is looked for
    // case-free in the current directory of the current drive (as typed, then with .BAT, .COM and
    // .EXE), then among the host equivalents, then on PATH (as typed, then lower-cased).
    ProgramLocation Locate(const CommandSession& session, const std::string& name) override;
};

}  // namespace keepsafe
